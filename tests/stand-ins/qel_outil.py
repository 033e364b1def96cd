"""Stand-in for the assistant's command-line tool `qel` (standard library only).

    qel config set KEY VALUE   dotted keys (model.provider, approvals.mode, …) go into $QEL_HOME/config.yaml,
                               upper-case keys (OPENROUTER_API_KEY, …) into $QEL_HOME/.env (mode 0600);
                               prints "✓ KEY mis à jour" and exits 0
    qel gateway …              handed to passerelle_factice.principal(args) when that module is there

Usage errors (wrong number of words, an unknown subcommand, a key of neither kind) exit 2 with a "usage:" line
on stderr.

Behaviour switches for `config`, read at each call from the environment variable QEL_FACTICE_OUTIL or from the
file $QEL_HOME/outil-factice.json ({"scenarios": [...]}; the file wins), scenarios separated by commas:

    refus[:KEY]        exits 1, stderr "Error: bad value", stdout empty (every key, or only KEY; repeatable)
    refus-echo[:KEY]   as refus, but the message repeats the value it refuses (as careless tools do)
    refus-sortie       exits 1 with only blank lines on stderr and 7 lines on stdout
    avertir            a warning on stderr; still a success
    lent:S             waits S seconds first
    bloque             never ends (the caller's time limit must end it)
    gros:N             writes N bytes on stdout and N on stderr, interleaved, before the work
    code:N             prints one line on each output and exits N
    fond               leaves a `sleep 30` behind that holds both outputs open
    ecriture-lente:S   waits S seconds between reading .env and writing it back (another writer meanwhile is lost)
    tue                kills itself with SIGKILL

Every call is appended as one JSON line to the file named by QEL_FACTICE_OUTIL_TRACE, else
$QEL_HOME/outil-factice.trace: its arguments (the value of a "config set" replaced by its SHA-256), pid and
pgid, the environment variables that the app sets for its children, SigBlk/SigIgn and where stdin comes from.
The value of a "config set" is never written out anywhere but the configuration file.
"""
import hashlib
import importlib.util
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import time

ICI = os.path.dirname(os.path.abspath(__file__))
if ICI not in sys.path:
    sys.path.insert(0, ICI)

# The variables the app fixes for the tool's children.
VARIABLES_TRACEES = ("QEL_HOME", "PATH", "NO_COLOR", "TERM", "PYTHONIOENCODING", "PYTHONUTF8", "QEL_DESKTOP",
                     "QEL_NO_UPDATE_CHECK")

CLE_YAML = re.compile(r"^[a-z_][a-z0-9_]*\.[a-z_][a-z0-9_]*$")
CLE_ENV = re.compile(r"^[A-Z_][A-Z0-9_]*$")
SCALAIRE_NU = re.compile(r"^[A-Za-z0-9_./~-][A-Za-z0-9_./:+@~-]*$")


# --- Environment, switches, trace ---

def dossier_qel():
    v = os.environ.get("QEL_HOME")
    return pathlib.Path(v) if v else pathlib.Path.home() / ".qel"


def scenarios():
    """The switches as a list of (name, argument or None), in order."""
    brut = os.environ.get("QEL_FACTICE_OUTIL", "")
    fichier = dossier_qel() / "outil-factice.json"
    if fichier.exists():
        brut = ",".join(json.loads(fichier.read_text(encoding="utf-8")).get("scenarios", []))
    r = []
    for s in filter(None, (x.strip() for x in brut.split(","))):
        nom, _, arg = s.partition(":")
        r.append((nom, arg or None))
    return r


def scenario(liste, nom):
    """The argument of the first switch of that name ("" when it has none), else None."""
    for n, arg in liste:
        if n == nom:
            return arg or ""
    return None


def masques_signaux():
    r = {}
    try:
        for ligne in pathlib.Path("/proc/self/status").read_text().splitlines():
            cle, _, val = ligne.partition(":")
            if cle in ("SigBlk", "SigIgn"):
                r[cle] = val.strip()
    except OSError:
        pass
    return r


def arguments_traces(args):
    if len(args) >= 4 and args[0] == "config" and args[1] == "set":
        return args[:3] + ["sha256:" + hashlib.sha256(args[3].encode("utf-8", "surrogateescape")).hexdigest()] \
            + args[4:]
    return list(args)


def tracer(**entree):
    chemin = os.environ.get("QEL_FACTICE_OUTIL_TRACE") or str(dossier_qel() / "outil-factice.trace")
    entree.setdefault("pid", os.getpid())
    entree["t"] = round(time.time(), 3)
    try:
        os.makedirs(os.path.dirname(os.path.abspath(chemin)), exist_ok=True)
        with open(chemin, "a", encoding="utf-8") as f:
            f.write(json.dumps(entree, ensure_ascii=False) + "\n")
    except OSError:
        pass


def tracer_appel(args):
    try:
        entree = os.readlink("/proc/self/fd/0")
    except OSError:
        entree = None
    tracer(evenement="appel", argv=arguments_traces(args), pgid=os.getpgid(0),
           env={k: os.environ.get(k) for k in VARIABLES_TRACEES}, entree=entree, **masques_signaux())


# --- config.yaml: a two-level mapping, with a reader for what this tool writes ---

def lire_yaml(chemin):
    """{top: {key: raw scalar text}} in file order; lines of other shapes are dropped."""
    racine = {}
    courant = None
    try:
        texte = chemin.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError):
        return racine
    for ligne in texte.splitlines():
        if not ligne.strip() or ligne.lstrip().startswith("#"):
            continue
        m = re.match(r"^([^\s:#][^:]*):\s*$", ligne)
        if m:
            courant = racine.setdefault(m.group(1), {})
            continue
        m = re.match(r"^\s+([^\s:#][^:]*):\s+(.*)$", ligne)
        if m and courant is not None:
            courant[m.group(1)] = m.group(2)
    return racine


def scalaire(valeur):
    """A plain scalar when it can stand as one (so `off` is written bare), else a double-quoted one."""
    if SCALAIRE_NU.match(valeur) and ": " not in valeur and " #" not in valeur:
        return valeur
    return json.dumps(valeur, ensure_ascii=False)


def ecrire_atomique(chemin, texte, mode=None):
    tmp = chemin.with_name(chemin.name + f".outil-factice.{os.getpid()}")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode if mode is not None else 0o644)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(texte)
    if mode is not None:
        os.chmod(tmp, mode)
    os.replace(tmp, chemin)


def ecrire_yaml(cle, valeur):
    haut, bas = cle.split(".", 1)
    chemin = dossier_qel() / "config.yaml"
    racine = lire_yaml(chemin)
    racine.setdefault(haut, {})[bas] = scalaire(valeur)
    lignes = []
    for h, contenu in racine.items():
        lignes.append(f"{h}:")
        lignes.extend(f"  {k}: {v}" for k, v in contenu.items())
    ecrire_atomique(chemin, "\n".join(lignes) + "\n")


def ecrire_env(cle, valeur):
    """Replaces every line that sets the key (the first keeps its place) or appends one; the file stays 0600."""
    chemin = dossier_qel() / ".env"
    try:
        lignes = chemin.read_text(encoding="utf-8").splitlines()
    except FileNotFoundError:
        lignes = []
    lente = scenario(scenarios(), "ecriture-lente")
    if lente is not None:
        tracer(evenement="env-lu")
        time.sleep(float(lente or 1))
    motif = re.compile(r"^\s*(export\s+)?" + re.escape(cle) + r"\s*=")
    nouvelle = f"{cle}={valeur}"
    sortie, place = [], False
    for l in lignes:
        if motif.match(l):
            if not place:
                sortie.append(nouvelle)
                place = True
            continue
        sortie.append(l)
    if not place:
        sortie.append(nouvelle)
    ecrire_atomique(chemin, "\n".join(sortie) + "\n", 0o600)


# --- Subcommands ---

def usage(message):
    print(f"usage: qel config set KEY VALUE | qel gateway run|restart|stop ({message})", file=sys.stderr)
    return 2


def comportements(liste):
    """Switches that change how the run goes rather than what it does; may end the process."""
    if scenario(liste, "lent") is not None:
        time.sleep(float(scenario(liste, "lent") or 2))
    if scenario(liste, "bloque") is not None:
        while True:
            time.sleep(3600)
    if scenario(liste, "fond") is not None:
        fond = subprocess.Popen(["sleep", "30"], stdin=subprocess.DEVNULL, close_fds=False)
        tracer(evenement="fond", enfant=fond.pid)
    if scenario(liste, "tue") is not None:
        sys.stdout.flush()
        os.kill(os.getpid(), signal.SIGKILL)
    taille = scenario(liste, "gros")
    if taille is not None:
        reste = int(taille or 262144)
        morceau = 4096
        # Alternating writes: a reader that drains only one pipe blocks us on the other.
        while reste > 0:
            n = min(morceau, reste)
            os.write(1, b"o" * (n - 1) + b"\n")
            os.write(2, b"e" * (n - 1) + b"\n")
            reste -= n
    code = scenario(liste, "code")
    if code is not None:
        print(f"sortie {code}")
        print(f"erreur {code}", file=sys.stderr)
        sys.stdout.flush()
        sys.exit(int(code or 1))


def refusee(liste, nom, cle):
    return any(n == nom and (arg is None or arg == cle) for n, arg in liste)


def config(args):
    if len(args) != 4 or args[1] != "set":
        return usage("config set attend exactement une clé et une valeur")
    cle, valeur = args[2], args[3]
    liste = scenarios()
    comportements(liste)
    if refusee(liste, "refus", cle):
        print("Error: bad value", file=sys.stderr)
        return 1
    if refusee(liste, "refus-echo", cle):
        print(f"Error: invalid value '{valeur}' for {cle}", file=sys.stderr)
        return 1
    if scenario(liste, "refus-sortie") is not None:
        print("\n  \n", file=sys.stderr)
        for i in range(1, 8):
            print(f"ligne {i}")
        return 1
    if CLE_YAML.match(cle) or CLE_ENV.match(cle):
        dossier_qel().mkdir(parents=True, exist_ok=True)
    if CLE_YAML.match(cle):
        ecrire_yaml(cle, valeur)
    elif CLE_ENV.match(cle):
        ecrire_env(cle, valeur)
    else:
        return usage(f"clé inconnue : {cle}")
    if scenario(liste, "avertir") is not None:
        print("Warning: configuration reloaded on next start", file=sys.stderr)
    print(f"✓ {cle} mis à jour")
    return 0


def gateway(args):
    if importlib.util.find_spec("passerelle_factice") is None:
        return usage("gateway n’est pas disponible dans ce substitut")
    import passerelle_factice
    return passerelle_factice.principal(args)


def principal(args):
    tracer_appel(args)
    if not args:
        return usage("aucune commande")
    if args[0] == "config":
        return config(args)
    if args[0] == "gateway":
        return gateway(args[1:])
    return usage(f"commande inconnue : {args[0]}")


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))

"""Stand-in for the assistant's gateway, run by the stand-in tool's `gateway` subcommand (standard library only).

    gateway run       serves the API on API_SERVER_HOST:API_SERVER_PORT of $QEL_HOME/.env until SIGINT/SIGTERM
    gateway restart   emulates the user service: ends the service's gateway, starts a new one detached
    gateway stop      emulates the user service: ends the service's gateway

Behaviour switches, read at start from the environment variable QEL_FACTICE_PASSERELLE or from the file
$QEL_HOME/passerelle-factice.json ({"scenarios": [...], "service": "..."}; the file wins), scenarios
separated by commas:

    lent:S            waits S seconds before listening
    jamais-prete      listens, accepts connections and never answers
    sans-cle          /v1/capabilities always answers 401
    statut-OK         /health answers {"status": "OK"}
    version:V         /health also gives "version": V (the text V; "nombre" gives the number 3)
    sante-503         /health answers 503
    capacites:N       /v1/capabilities answers the status N (403, 404, 204…) whatever the key
    sortie:N          prints "arrêt demandé par le scénario" and exits with status N at once
    config-78         prints "configuration invalide" and exits with status 78
    deja              prints that another gateway runs for this home and exits with status 1
    cle-refusee       prints "invalid API_SERVER_KEY" and exits with status 1
    ligne-longue      prints a 300-character line and exits with status 1
    muette            exits with status 1 without writing anything
    efface-journal    removes the file its output goes to, then exits with status 1
    ignore-int        ignores SIGINT;  ignore-term: ignores SIGTERM
    tetu              notes SIGINT and SIGTERM in the trace and goes on
    arret-lent:S      on SIGINT or SIGTERM, waits S seconds before exiting
    meurt:S           exits with status 1 S seconds after its start ("arrêt inattendu")
    tue:S             kills itself with SIGKILL S seconds after its start

Service switches (QEL_FACTICE_SERVICE or "service" in the file): echec (restart and stop exit 1),
muet (restart exits 0 and starts nothing), bloque (restart never ends).

Every start, request (with its Authorization and X-Qel-Session-Key headers), signal and end is appended as one JSON line to the file named by
QEL_FACTICE_TRACE, else $QEL_HOME/passerelle-factice.trace.

Routes: `ROUTES` maps (method, pattern) to a handler; patterns may hold {name} segments. Later endpoints are
added with the `route` decorator; a handler gets (requete, params) and answers through `requete.json(...)`.
"""
import http.server
import json
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import threading
import time


# --- Environment and switches ---

def dossier_qel():
    v = os.environ.get("QEL_HOME")
    return pathlib.Path(v) if v else pathlib.Path.home() / ".qel"


def lire_ligne_env(ligne):
    """The app's .env grammar: (name, value) or None."""
    ligne = ligne.strip()
    if not ligne or ligne.startswith("#"):
        return None
    if ligne.startswith("export "):
        ligne = ligne[7:]
    if "=" not in ligne:
        return None
    nom, valeur = ligne.split("=", 1)
    nom = nom.strip()
    if not nom or not re.fullmatch(r"[A-Za-z0-9_]+", nom):
        return None
    valeur = valeur.strip()
    if len(valeur) >= 2 and valeur[0] == valeur[-1] and valeur[0] in "\"'":
        return nom, valeur[1:-1]
    if " #" in valeur:
        valeur = valeur.split(" #", 1)[0].rstrip()
    return nom, valeur


def lire_env():
    try:
        texte = (dossier_qel() / ".env").read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError):
        return {}
    env = {}
    for ligne in texte.split("\n"):
        paire = lire_ligne_env(ligne)
        if paire:
            env[paire[0]] = paire[1]
    return env


def reglages():
    """(scenarios as {name: argument or None}, service switch)."""
    brut = os.environ.get("QEL_FACTICE_PASSERELLE", "")
    service = os.environ.get("QEL_FACTICE_SERVICE", "")
    fichier = dossier_qel() / "passerelle-factice.json"
    if fichier.exists():
        contenu = json.loads(fichier.read_text(encoding="utf-8"))
        brut = ",".join(contenu.get("scenarios", []))
        service = contenu.get("service", service)
    scenarios = {}
    for s in filter(None, (x.strip() for x in brut.split(","))):
        nom, _, arg = s.partition(":")
        scenarios[nom] = arg or None
    return scenarios, service


def tracer(**entree):
    chemin = os.environ.get("QEL_FACTICE_TRACE") or str(dossier_qel() / "passerelle-factice.trace")
    entree.setdefault("pid", os.getpid())
    entree["t"] = round(time.time(), 3)
    try:
        with open(chemin, "a", encoding="utf-8") as f:
            f.write(json.dumps(entree, ensure_ascii=False) + "\n")
    except OSError:
        pass


def masques_signaux():
    """SigBlk and SigIgn of this process, to prove the app started us with default signals."""
    r = {}
    try:
        for ligne in pathlib.Path("/proc/self/status").read_text().splitlines():
            cle, _, val = ligne.partition(":")
            if cle in ("SigBlk", "SigIgn"):
                r[cle] = val.strip()
    except OSError:
        pass
    return r


# --- Routes ---

ROUTES = []


def route(methode, motif, cle=True):
    """Registers a handler for `methode` on `motif` ("/v1/runs/{run}/events"); `cle`: the Bearer key is required."""
    expr = re.compile("^" + re.sub(r"\\\{(\w+)\\\}", r"(?P<\1>[^/]+)", re.escape(motif)) + "$")

    def enregistrer(f):
        ROUTES.append((methode, expr, cle, f))
        return f
    return enregistrer


@route("GET", "/health", cle=False)
def sante(requete, params):
    scenarios = requete.server.scenarios
    corps = {"status": "OK" if "statut-OK" in scenarios else "ok"}
    if "version" in scenarios:
        corps["version"] = 3 if scenarios["version"] == "nombre" else scenarios["version"]
    requete.json(503 if "sante-503" in scenarios else 200, corps)


# The capability document; later endpoints add their entries here.
CAPACITES = {"object": "capabilities", "endpoints": {}}


@route("GET", "/v1/capabilities")
def capacites(requete, params):
    if "sans-cle" in requete.server.scenarios:
        requete.refus()
        return
    if "capacites" in requete.server.scenarios:
        requete.json(int(requete.server.scenarios["capacites"]), {})
        return
    requete.json(200, CAPACITES)


class Requete(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def json(self, statut, corps):
        donnees = b"" if statut == 204 else json.dumps(corps, ensure_ascii=False).encode()
        self.send_response(statut)
        if statut != 204:
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(donnees)))
        self.end_headers()
        self.wfile.write(donnees)

    def refus(self):
        self.json(401, {"error": {"code": "unauthorized", "message": "clé refusée"}})

    def cle_valide(self):
        attendu = self.server.cle
        return bool(attendu) and self.headers.get("Authorization", "") == "Bearer " + attendu

    def traiter(self, methode):
        if "jamais-prete" in self.server.scenarios:
            time.sleep(3600)
            return
        chemin = self.path.split("?", 1)[0]
        for m, expr, cle, f in ROUTES:
            trouve = expr.match(chemin)
            if m == methode and trouve:
                autorise = self.cle_valide()
                tracer(evenement="requete", methode=methode, chemin=chemin, cle_valide=autorise,
                       autorisation=self.headers.get("Authorization"),
                       cle_session=self.headers.get("X-Qel-Session-Key"))
                if cle and not autorise:
                    self.refus()
                    return
                f(self, trouve.groupdict())
                return
        tracer(evenement="requete", methode=methode, chemin=chemin, inconnue=True)
        self.json(404, {"error": {"code": "not_found", "message": "route inconnue"}})

    def do_GET(self):
        self.traiter("GET")

    def do_POST(self):
        self.traiter("POST")

    def do_PATCH(self):
        self.traiter("PATCH")

    def do_DELETE(self):
        self.traiter("DELETE")


class Serveur(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


# --- gateway run ---

def executer(scenarios):
    env = lire_env()
    tracer(evenement="demarrage", pgid=os.getpgid(0), argv=sys.argv, **masques_signaux())
    for nom, code, texte in (("config-78", 78, "configuration invalide"),
                             ("deja", 1, "Gateway already running for this QEL_HOME (use --replace)"),
                             ("cle-refusee", 1, "invalid API_SERVER_KEY"),
                             ("ligne-longue", 1, "x" * 300)):
        if nom in scenarios:
            print(texte, flush=True)
            return code
    if "sortie" in scenarios:
        print("arrêt demandé par le scénario", flush=True)
        return int(scenarios["sortie"] or 1)
    if "muette" in scenarios:
        return 1
    if "efface-journal" in scenarios:
        try:
            os.unlink(os.readlink("/proc/self/fd/1"))
        except OSError:
            pass
        return 1
    for nom in ("meurt", "tue"):
        if nom in scenarios:
            threading.Thread(target=mourir, args=(nom, float(scenarios[nom] or 1)), daemon=True).start()
    if env.get("API_SERVER_ENABLED", "").lower() not in ("1", "on", "yes", "true"):
        print("API disabled", flush=True)
        return 1

    arret = threading.Event()
    signal_recu = []

    def sur_signal(sig, _):
        tracer(evenement="signal", signal=sig)
        if "tetu" in scenarios:
            return
        signal_recu.append(sig)
        arret.set()

    for sig, nom in ((signal.SIGINT, "ignore-int"), (signal.SIGTERM, "ignore-term")):
        signal.signal(sig, signal.SIG_IGN if nom in scenarios else sur_signal)

    if "lent" in scenarios:
        if arret.wait(float(scenarios["lent"] or 5)):
            return 0

    hote = env.get("API_SERVER_HOST", "127.0.0.1")
    port = int(env.get("API_SERVER_PORT", "8642") or 8642)
    Serveur.address_family = socket.AF_INET6 if ":" in hote else socket.AF_INET
    try:
        serveur = Serveur((hote, port), Requete)
    except OSError as e:
        print(f"OSError: [Errno {e.errno}] {e.strerror}", flush=True)
        return 1
    serveur.scenarios = scenarios
    serveur.cle = env.get("API_SERVER_KEY", "")
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    print(f"Passerelle Qel prête sur http://{hote}:{port}", flush=True)
    print("journal : passerelle factice démarrée", file=sys.stderr, flush=True)

    while not arret.wait(0.05):
        pass
    if "arret-lent" in scenarios:
        time.sleep(float(scenarios["arret-lent"] or 2))
    serveur.shutdown()
    print("arrêt", flush=True)
    tracer(evenement="fin", signal=signal_recu[0] if signal_recu else None)
    return 0


def mourir(comment, apres):
    time.sleep(apres)
    tracer(evenement="mort", comment=comment)
    if comment == "tue":
        os.kill(os.getpid(), signal.SIGKILL)
    print("arrêt inattendu", flush=True)
    os._exit(1)


# --- gateway restart / stop: the user service ---

def fichier_service():
    return dossier_qel() / ".factice-service.pid"


def arreter_service():
    try:
        pid = int(fichier_service().read_text().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except OSError:
            return
        time.sleep(0.05)


def redemarrer_service(service):
    if service == "echec":
        print("Failed to restart qel-gateway.service", file=sys.stderr)
        return 1
    if service == "bloque":
        time.sleep(3600)
        return 1
    arreter_service()
    if service == "muet":
        return 0
    journal = open(dossier_qel() / "factice-service.log", "ab")
    enfant = subprocess.Popen([sys.executable, os.path.abspath(sys.argv[0]), "gateway", "run"],
                              stdin=subprocess.DEVNULL, stdout=journal, stderr=journal,
                              start_new_session=True, close_fds=True)
    fichier_service().write_text(str(enfant.pid))
    tracer(evenement="service-redemarre", enfant=enfant.pid)
    return 0


def principal(args):
    """Entry of the stand-in tool's `gateway` subcommand; `args` are the words after "gateway"."""
    action = args[0] if args else "run"
    scenarios, service = reglages()
    if action == "run":
        return executer(scenarios)
    if action == "restart":
        return redemarrer_service(service)
    if action == "stop":
        tracer(evenement="service-arrete")
        if service == "echec":
            return 1
        arreter_service()
        return 0
    print(f"usage: qel gateway run|restart|stop (reçu {args})", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))

"""End-to-end harness: the real `qel-desktop` in a private desktop session, driven through WebDriver.

What it gives a test (standard library only; run with /usr/bin/python3):

- `Bureau(gestionnaire=False)`: a private desktop. Its own Xvfb on a free display (`-displayfd`, 1280×1024×24),
  its own session bus (`dbus-daemon --session`, the daemon `dbus-run-session` runs, here on a socket in a
  temporary folder so that several processes can share it) and, with `gestionnaire=True`, openbox (needed for
  minimize, activation, frames and closing with Alt+F4). `bureau.env` holds DISPLAY and
  DBUS_SESSION_BUS_ADDRESS; `bureau.xdotool(...)`, `bureau.xprop(...)`, `bureau.capture_x(nom)` work on it.
  Use it as a context manager: everything it started is stopped at the end.
- `Profil()`: an isolated HOME with its XDG folders (nothing of the real user's is reachable), plus the
  addresses of the project site, the reports and the updates pointed at a closed loopback port, so that no
  command can reach the network.
- `Application(bureau, profil, automatisation=True, env=None, args=())`: one `build/qel-desktop` process.
  With `automatisation`, it runs with QEL_DESKTOP_AUTOMATISATION=1 and WEBKIT_INSPECTOR_SERVER on a free
  loopback port (WebDriver's attach mode). Its standard output and error go to files under
  `build/artefacts/<test>/` (`app.stdout()`, `app.stderr()`). `attendre_fenetre()` waits for its X window
  named "Qel"; `signaler(sig)`, `attendre_fin()`, `pid`, `enfants()` (the WebKit processes it started).
- `Pilote(app)`: WebKitWebDriver attached to the application (`--target=127.0.0.1:<port>`), with a W3C session
  (`Session`): `executer(script, *args)`, `executer_async(script, *args)` (the last argument of the script is
  the callback), `trouver(css)`, `cliquer(element)`, `saisir(element, texte)`, `titre()`, `url()`,
  `aller(url)`, `delais(script=ms, page=ms)`, `capture(nom)` (PNG under build/artefacts/), `fermer()`.
  `Pilote.lancement(bureau, profil)` uses launch mode instead: the driver starts the executable itself
  (capabilities "webkitgtk:browserOptions" {"binary", "args"}); closing that session ends the application
  (`pilote.marque` finds its processes with `processus_marques`).
- Helpers on a session: `attendre_page(session)` (our page loaded, its hub present), `appeler(session, nom,
  args)` -> {"ok": value} | {"erreur": text} through window.webkit.messageHandlers.qel.postMessage (an
  `octets=[...]` argument sends an ArrayBuffer instead of an object; a raw-bytes answer comes back as
  {"octets": [...]}), `ecouter(session, nom)` then `evenements(session, nom)` to capture events.
- Processes: `processus()` (every process: pid, ppid, nom, argv, etat), `processus_marques(marque)` (those whose
  environment carries an Application's `marque`, which a restarted process and WebKit's children inherit),
  `masques_signaux(pid)` (SigBlk, SigIgn, SigCgt).

Environment: WebKit needs no variable under Xvfb, even as root, and the harness sets none of its own. The
harness sets NO_AT_BRIDGE=1 and GSETTINGS_BACKEND=memory (no accessibility or settings services needed).
Screenshots: WebKit answers a WebDriver screenshot only after the view's next paint, and a still page painted
without composited layers (as the app paints) makes none; `Session.capture_png` keeps a one-pixel, all but
transparent mark changing at every frame until the answer comes. Take screenshots through it.
Screenshots land in `build/artefacts/<test>/` (or under $QEL_ARTEFACTS), which CI keeps.

A typical test:

    with Bureau() as bureau, Profil() as profil:
        app = Application(bureau, profil)
        with Pilote(app) as session:
            attendre_page(session)
            assert appeler(session, "etat_qel")["ok"]["versionApp"] == "0.1.5"
"""
import base64
import contextlib
import json
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import weakref

# Also imported from outside pytest (scripts, tests/outils): the shared helpers are found from here.
_STAND_INS = str(pathlib.Path(__file__).resolve().parents[1] / "stand-ins")
if _STAND_INS not in sys.path:
    sys.path.insert(0, _STAND_INS)

from sondes import masques_signaux, port_libre, sonder, terminer as arreter  # noqa: E402,F401

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("QEL_BUILD", SOURCES / "build"))
BINAIRE = BUILD / "qel-desktop"
ARTEFACTS = pathlib.Path(os.environ.get("QEL_ARTEFACTS", BUILD / "artefacts"))
WEBDRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
ORIGINE = "app://localhost"


# What a failing test shows of itself (conftest.py): the applications and sessions it has open.
APPLICATIONS_OUVERTES = weakref.WeakSet()
SESSIONS_OUVERTES = weakref.WeakSet()


class ErreurHarnais(Exception):
    """The desktop, the application or the driver did not do what was expected in time."""


# The shortest deadline of a wait for a condition. A wait ends as soon as its condition holds, so a deadline only
# bounds a failure: on a 2-core machine busy with other work, a page, a window manager or an engine answer can take
# tens of seconds that a quiet machine never shows.
PLANCHER_ATTENTE = 120.0


def attendre(condition, delai=20.0, pas=0.05, message="condition"):
    """Calls `condition` until it returns a true value (returned) or the deadline has passed: `delai` seconds,
    raised to PLANCHER_ATTENTE. A condition is a reading: an engine error that WebDriver calls passing ("unknown
    error") counts as "not yet" and the condition is read again."""
    delai = max(delai, PLANCHER_ATTENTE)
    vu = {"erreur": None}

    def lire():
        try:
            return condition()
        except ErreurWebDriver as e:
            if not e.passagere():
                raise
            vu["erreur"] = e
            print(f"harnais : {e} pendant l’attente « {message} », relue", file=sys.stderr)
            return None

    valeur = sonder(lire, delai, pas)
    if not valeur:
        derniere = f" (dernière erreur : {vu['erreur']})" if vu["erreur"] else ""
        raise ErreurHarnais(f"délai dépassé ({delai} s) : {message}{derniere}{_etat_des_pages()}")
    return valeur


def _etat_des_pages():
    """What the open pages show when a wait fails: a screenshot kept as echec-N.png and the start of their text."""
    vus = []
    for n, session in enumerate(list(SESSIONS_OUVERTES)):
        try:
            chemin = dossier_artefacts() / f"echec-{n}.png"
            chemin.write_bytes(session.capture_png(delai=10))
            texte = session._requete("POST", session._s("/execute/sync"),
                                     {"script": "return document.body ? document.body.innerText : '';", "args": []},
                                     delai=10)
            vus.append(f"\n--- page {n} ({chemin.name}) :\n{str(texte)[:1500]}")
        except Exception as e:  # the page itself may be what failed
            vus.append(f"\n--- page {n} : illisible ({e})")
    return "".join(vus)


def nom_test():
    """The current pytest test, as a folder name."""
    courant = os.environ.get("PYTEST_CURRENT_TEST", "hors-test").split(" ")[0]
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", courant.replace("::", "-"))


def dossier_artefacts():
    d = ARTEFACTS / nom_test()
    d.mkdir(parents=True, exist_ok=True)
    return d


class Bureau:
    """A private X display and session bus, optionally with a window manager."""

    def __init__(self, gestionnaire=False, ecran="1280x1024x24"):
        self._dossier = tempfile.TemporaryDirectory(prefix="qel-bureau-", ignore_cleanup_errors=True)
        self.dossier = pathlib.Path(self._dossier.name)
        self._procs = []
        # Parallel servers choosing a display at the same instant can collide on its lock: the loser exits, and
        # a new one picks the next free number.
        for essai in range(5):
            lecture, ecriture = os.pipe()
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(ecriture), "-screen", "0", ecran, "-nolisten", "tcp", "-noreset"],
                pass_fds=(ecriture,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(ecriture)
            try:
                numero = self._lire_ligne(lecture, "Xvfb")
                break
            except ErreurHarnais:
                os.close(lecture)
                arreter(self.xvfb)
                if essai == 4:
                    raise
                time.sleep(0.2 + random.random())
        self._procs.append(self.xvfb)
        self.display = f":{numero}"
        bus = self.dossier / "bus"
        # The services the bus starts (the accessibility bus's launcher among them) put their sockets under the
        # runtime folder, else under the home's cache: one of their own, or parallel desktops would share them.
        execution = self.dossier / "execution"
        execution.mkdir(mode=0o700)
        self.dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"],
            env={**os.environ, "XDG_RUNTIME_DIR": str(execution)},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._procs.append(self.dbus)
        attendre(bus.exists, 10, message="bus de session")
        self.env = {"DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={bus}"}
        self.openbox = None
        if gestionnaire:
            self.openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self._env_outils(),
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._procs.append(self.openbox)
            attendre(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"),
                     10, message="openbox")

    @staticmethod
    def _lire_ligne(fd, quoi):
        donnees = b""
        fin = time.monotonic() + 15
        while not donnees.endswith(b"\n"):
            if time.monotonic() > fin:
                raise ErreurHarnais(f"{quoi} ne démarre pas")
            morceau = os.read(fd, 64)
            if not morceau:
                raise ErreurHarnais(f"{quoi} s’est arrêté")
            donnees += morceau
        os.close(fd)
        return donnees.decode().strip()

    def _env_outils(self):
        env = dict(os.environ)
        env.update(self.env)
        return env

    def outil(self, *args, verifier=True, delai=60):
        r = subprocess.run(list(args), env=self._env_outils(), capture_output=True, text=True, timeout=delai)
        if verifier and r.returncode != 0:
            raise ErreurHarnais(f"{' '.join(args)} : {r.stderr.strip()}")
        return r.stdout

    def xdotool(self, *args, verifier=True):
        return self.outil("xdotool", *args, verifier=verifier)

    def xprop(self, *args):
        return self.outil("xprop", *args, verifier=False)

    def fenetres(self, titre="Qel"):
        """X windows whose name is exactly `titre` (mapped or not)."""
        sortie = self.xdotool("search", "--name", f"^{re.escape(titre)}$", verifier=False)
        return [int(l) for l in sortie.split()]

    def geometrie(self, fenetre):
        """{"X", "Y", "WIDTH", "HEIGHT"} of a window's inner area (inside the frame), in root coordinates."""
        sortie = self.outil("xwininfo", "-id", str(fenetre))
        cles = {"Absolute upper-left X": "X", "Absolute upper-left Y": "Y", "Width": "WIDTH", "Height": "HEIGHT"}
        champs = (l.strip().split(":", 1) for l in sortie.splitlines() if ":" in l)
        return {cles[k.strip()]: int(v) for k, v in champs if k.strip() in cles}

    def capture_x(self, nom, fenetre="root"):
        """A PNG of the whole screen (or of one window) taken by the X server, under build/artefacts/."""
        chemin = dossier_artefacts() / f"{nom}.png"
        self.outil("import", "-window", str(fenetre), str(chemin))
        return chemin

    def pixel(self, chemin, x, y):
        """The colour of one pixel of a PNG, as "#RRGGBB"."""
        sortie = subprocess.run(["/usr/bin/convert", str(chemin), "-format", f"%[hex:p{{{x},{y}}}]", "info:-"],
                                capture_output=True, text=True, check=True).stdout.strip()
        return "#" + sortie[:6].upper()

    def fermer(self):
        for p in reversed(self._procs):
            arreter(p)
        self._dossier.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


class Profil:
    """An isolated HOME: its own XDG folders, and every outside address on a closed loopback port."""

    def __init__(self, home=None):
        self._dossier = None
        if home is None:
            self._dossier = tempfile.TemporaryDirectory(prefix="qel-profil-", ignore_cleanup_errors=True)
            home = self._dossier.name
        self.home = pathlib.Path(home)
        self.config = self.home / ".config"
        self.donnees = self.home / ".local/share"
        self.cache = self.home / ".cache"
        self.execution = self.home / ".run"
        for d in (self.config, self.donnees, self.cache, self.execution, self.home / "tmp"):
            d.mkdir(parents=True, exist_ok=True)
        self.execution.chmod(0o700)
        ferme = f"127.0.0.1:{port_libre()}"
        self.env = {
            "HOME": str(self.home),
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.donnees),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.execution),
            "TMPDIR": str(self.home / "tmp"),
            "QEL_DESKTOP_BASE_URL": f"http://{ferme}",
            "QEL_DESKTOP_RAPPORTS_URL": f"http://{ferme}/api/rapports",
            "QEL_DESKTOP_MAJ_URL": f"https://{ferme}/desktop/latest.json",
            "QEL_NO_UPDATE": "1",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
        }

    @property
    def fichier_geometrie(self):
        return self.config / "fr.mervale.qel" / ".window-state.json"

    def fermer(self):
        if self._dossier:
            self._dossier.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


class Application:
    """One qel-desktop process on a desktop, with a profile."""

    def __init__(self, bureau, profil, automatisation=True, env=None, args=(), binaire=None, lancer=True):
        self.bureau, self.profil = bureau, profil
        self.binaire = pathlib.Path(binaire or BINAIRE)
        self.args = list(args)
        self.marque = f"{os.getpid()}-{time.monotonic_ns()}"
        self.env = dict(profil.env)
        self.env.update(bureau.env)
        self.env["QEL_E2E_MARQUE"] = self.marque
        self.port_inspecteur = None
        if automatisation:
            self.port_inspecteur = port_libre()
            self.env["QEL_DESKTOP_AUTOMATISATION"] = "1"
            self.env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.port_inspecteur}"
        self.env.update({k: str(v) for k, v in (env or {}).items() if v is not None})
        for k, v in (env or {}).items():
            if v is None:
                self.env.pop(k, None)
        self.proc = None
        self._sorties = None
        if lancer:
            self.lancer()

    def lancer(self):
        d = dossier_artefacts()
        n = len(list(d.glob("app*.stderr")))
        self._sorties = (d / f"app{n}.stdout", d / f"app{n}.stderr")
        with open(self._sorties[0], "wb") as so, open(self._sorties[1], "wb") as se:
            self.proc = subprocess.Popen([str(self.binaire), *self.args], env=self.env, cwd=str(self.profil.home),
                                         stdin=subprocess.DEVNULL, stdout=so, stderr=se)
        APPLICATIONS_OUVERTES.add(self)
        return self

    @property
    def pid(self):
        return self.proc.pid

    def stdout(self):
        return self._sorties[0].read_text(errors="replace")

    def stderr(self):
        return self._sorties[1].read_text(errors="replace")

    def attendre_fenetre(self, titre="Qel", delai=30):
        """The X window of this process named `titre`, once it is mapped."""
        def trouver():
            if self.proc.poll() is not None:
                raise ErreurHarnais(f"l’application s’est arrêtée ({self.proc.returncode}) : {self.stderr()[-2000:]}")
            for f in self.bureau.fenetres(titre):
                etat = self.bureau.outil("xwininfo", "-id", str(f), verifier=False)
                if "IsViewable" in etat:
                    return f
            return None
        return attendre(trouver, delai, 0.1, "fenêtre de l’application")

    def signaler(self, sig):
        self.proc.send_signal(sig)

    def attendre_fin(self, delai=180):
        """The exit status, within `delai` seconds raised to PLANCHER_ATTENTE."""
        return self.proc.wait(max(delai, PLANCHER_ATTENTE))

    def enfants(self):
        """The processes this one started (WebKit's web and network processes, an opened link's handler…)."""
        return [p for p in processus() if p["ppid"] == self.pid]

    def fermer(self):
        arreter(self.proc, 10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


def processus():
    """Every process of the machine: pid, ppid, nom, argv."""
    liste = []
    for d in pathlib.Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            stat = (d / "stat").read_text()
            argv = (d / "cmdline").read_bytes().split(b"\0")[:-1]
        except OSError:
            continue
        fin_nom = stat.rfind(")")
        champs = stat[fin_nom + 2:].split()
        liste.append({"pid": int(d.name), "ppid": int(champs[1]), "etat": champs[0],
                      "nom": stat[stat.find("(") + 1:fin_nom], "argv": [a.decode(errors="replace") for a in argv]})
    return liste


def processus_marques(marque):
    """Live processes (not zombies) whose environment carries QEL_E2E_MARQUE=`marque`."""
    trouves = []
    for p in processus():
        if p["etat"] == "Z":
            continue
        try:
            env = pathlib.Path(f"/proc/{p['pid']}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"QEL_E2E_MARQUE={marque}".encode() in env:
            trouves.append(p)
    return trouves


class ErreurWebDriver(Exception):
    def __init__(self, statut, valeur):
        super().__init__(f"WebDriver {statut} : {valeur}")
        self.statut, self.valeur = statut, valeur

    def passagere(self):
        """WebKitWebDriver's catch-all answer (500 "unknown error"), which a busy engine gives for a message it
        did not answer in time; every other error says something about the request and is final."""
        return self.statut == 500 and isinstance(self.valeur, dict) and self.valeur.get("error") == "unknown error"


# A 1×1 px mark at the top left alternates at every frame between 1/255 and 2/255 of opacity, until arreter() or
# two minutes: whenever the screenshot's request reaches the page, a paint follows. (Colours are kept in 8 bits:
# a smaller step changes nothing, and then nothing is painted.) A screenshot shows the mark as at most two levels
# of one pixel.
_REPEINDRE = """
window.__qelRepeindre?.arreter();
const marque = document.createElement('div');
marque.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;'
  + 'z-index:2147483647;background:rgba(0,0,0,0.004)';
document.documentElement.append(marque);
const fin = performance.now() + 120000;
let actif = true, pair = false;
const image = () => {
  if (!actif || performance.now() > fin) return marque.remove();
  pair = !pair;
  marque.style.background = pair ? 'rgba(0,0,0,0.008)' : 'rgba(0,0,0,0.004)';
  requestAnimationFrame(image);
};
requestAnimationFrame(image);
window.__qelRepeindre = { arreter() { actif = false; } };
"""

# A script's limit in the engine, and the HTTP call's above it: a script that waits on the page (a command's answer,
# a few frames) may be slow on a busy machine, and only a failing one ever reaches these.
DELAI_SCRIPT_MS = 240_000
DELAI_HTTP = 300


class Session:
    """A W3C WebDriver session (standard library HTTP)."""

    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, base, capacites=None, delai=60):
        self.base = base
        r = self._requete("POST", "/session", {"capabilities": {"alwaysMatch": capacites or {}}}, delai)
        self.id = r["sessionId"]
        self.capacites = r.get("capabilities", {})
        SESSIONS_OUVERTES.add(self)
        self._requete("POST", f"/session/{self.id}/timeouts", {"script": DELAI_SCRIPT_MS, "implicit": 0})

    # Requests that change nothing in the page, which the protocol lets a client send again: reading the title,
    # the address or a screenshot, finding an element, setting the timeouts.
    @staticmethod
    def _rejouable(methode, chemin):
        return methode == "GET" or chemin.endswith(("/element", "/elements", "/timeouts"))

    def _requete(self, methode, chemin, corps=None, delai=DELAI_HTTP):
        essais = 3 if self._rejouable(methode, chemin) else 1
        for essai in range(1, essais + 1):
            try:
                return self._envoyer(methode, chemin, corps, delai)
            except ErreurWebDriver as e:
                if essai == essais or not e.passagere():
                    raise
                print(f"harnais : {methode} {chemin} : {e} ; requête renvoyée ({essai + 1}/{essais})", file=sys.stderr)

    def _envoyer(self, methode, chemin, corps, delai):
        donnees = json.dumps(corps).encode() if corps is not None else None
        req = urllib.request.Request(self.base + chemin, data=donnees, method=methode,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=delai) as rep:
                reponse = json.loads(rep.read() or b"{}")
        except urllib.error.HTTPError as e:
            contenu = e.read()
            try:
                valeur = json.loads(contenu).get("value")
            except ValueError:
                valeur = contenu.decode(errors="replace")
            raise ErreurWebDriver(e.code, valeur) from None
        return reponse.get("value") if "sessionId" not in reponse else reponse

    def _s(self, chemin):
        return f"/session/{self.id}{chemin}"

    def executer(self, script, *args):
        return self._requete("POST", self._s("/execute/sync"), {"script": script, "args": list(args)})

    def executer_async(self, script, *args, delai=DELAI_HTTP):
        """`delai` (s) bounds the HTTP call: set it above the session's script timeout when that is longer."""
        return self._requete("POST", self._s("/execute/async"), {"script": script, "args": list(args)}, delai)

    def delais(self, script=None, page=None):
        """WebDriver timeouts, in milliseconds (a refused navigation waits for the page-load one)."""
        corps = {k: v for k, v in (("script", script), ("pageLoad", page)) if v is not None}
        self._requete("POST", self._s("/timeouts"), corps)

    def titre(self):
        return self._requete("GET", self._s("/title"))

    def url(self):
        return self._requete("GET", self._s("/url"))

    def aller(self, url):
        return self._requete("POST", self._s("/url"), {"url": url})

    def trouver(self, css):
        return self._requete("POST", self._s("/element"), {"using": "css selector", "value": css})[self.ELEMENT]

    def cliquer(self, element):
        self._requete("POST", self._s(f"/element/{element}/click"), {})

    def saisir(self, element, texte):
        self._requete("POST", self._s(f"/element/{element}/value"), {"text": texte})

    def capture_png(self, delai=DELAI_HTTP):
        """The web view's PNG as it is painted now (see the module's text: a mark keeps the view painting until
        the screenshot's answer; it stops by itself after two minutes if the page is left without a word)."""
        self._requete("POST", self._s("/execute/sync"), {"script": _REPEINDRE, "args": []}, delai)
        try:
            return base64.b64decode(self._requete("GET", self._s("/screenshot"), delai=delai))
        finally:
            with contextlib.suppress(ErreurWebDriver, OSError):
                self._requete("POST", self._s("/execute/sync"),
                              {"script": "window.__qelRepeindre?.arreter();", "args": []}, delai)

    def capture(self, nom):
        """A PNG of the web view, under build/artefacts/<test>/."""
        chemin = dossier_artefacts() / f"{nom}.png"
        chemin.write_bytes(self.capture_png())
        return chemin

    def fermer(self):
        SESSIONS_OUVERTES.discard(self)
        with contextlib.suppress(Exception):
            self._requete("DELETE", self._s(""), delai=30)


class Pilote:
    """WebKitWebDriver, attached to an application started with automation, or launching one itself."""

    def __init__(self, app=None, capacites=None, env=None):
        """`app`: an Application (attach mode), or the inspector port of one that this harness did not start
        itself (a restarted process, for instance); None for launch mode."""
        self.port = port_libre()
        cmd = [WEBDRIVER, f"--port={self.port}", "--host=127.0.0.1"]
        if app is not None:
            port = app if isinstance(app, int) else app.port_inspecteur
            cmd.append(f"--target=127.0.0.1:{port}")
        self._journal = open(dossier_artefacts() / f"webdriver-{self.port}.log", "wb")
        self.proc = subprocess.Popen(cmd, env=env or os.environ.copy(), stdin=subprocess.DEVNULL,
                                     stdout=self._journal, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        try:
            attendre(self._pret, 15, 0.05, "WebKitWebDriver")
            if app is not None:
                # The application starts its inspector server only once its web context exists: until then the
                # driver refuses at once and the request is sent again. A request that got through may take long
                # on a busy machine, and it is waited for until the deadline: the application accepts a single
                # automation session, so a request sent again behind it would be refused for good.
                fin = time.monotonic() + 90
                self.session = attendre(lambda: self._essayer_session(capacites, app, fin), 90, 0.2,
                                        "session WebDriver")
            else:
                self.session = Session(self.base, capacites)
        except BaseException:
            self.fermer()
            raise

    def _pret(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=1) as r:
                return json.loads(r.read())["value"]["ready"]
        except (OSError, ValueError, KeyError):
            return False

    def _essayer_session(self, capacites, app, fin):
        if not isinstance(app, int) and app.proc.poll() is not None:
            raise ErreurHarnais(f"l’application s’est arrêtée ({app.proc.returncode}) : {app.stderr()[-2000:]}")
        try:
            return Session(self.base, capacites, delai=max(1.0, fin - time.monotonic()))
        except (ErreurWebDriver, OSError):
            return None

    @classmethod
    def lancement(cls, bureau, profil, args=()):
        """Launch mode: the driver starts build/qel-desktop itself in the profile's environment."""
        env = dict(os.environ)
        env.update(profil.env)
        env.update(bureau.env)
        env["QEL_DESKTOP_AUTOMATISATION"] = "1"
        marque = f"{os.getpid()}-{time.monotonic_ns()}"
        env["QEL_E2E_MARQUE"] = marque
        capacites = {"webkitgtk:browserOptions": {"binary": str(BINAIRE), "args": list(args)}}
        pilote = cls(None, capacites, env)
        pilote.marque = marque
        return pilote

    def fermer(self):
        if self.session:
            self.session.fermer()
        arreter(self.proc)
        self._journal.close()

    def __enter__(self):
        return self.session

    def __exit__(self, *exc):
        self.fermer()


def attendre_page(session, delai=90):
    """Waits until our page is loaded and the native hub is in place (the deadline only bounds a failure: on a
    machine running every test at once, the first load has been seen to take half a minute)."""
    script = ("return location.href.startsWith(arguments[0]) && document.readyState === 'complete' && "
              "!!window.__QEL_IPC__ && !!(window.webkit && window.webkit.messageHandlers.qel);")
    pret = attendre(lambda: session.executer(script, ORIGINE), delai, 0.1, "page de l’application")
    session.executer(_SUIVI_FOCUS)
    return pret


# Watches, in every page a test opens, for a focus lost after a key: once the last thing the user did was a key
# press (a trusted keydown; a mouse press or a click sent by a script ends it), a focus that stays on the page's body
# for half a second and three drawn frames is noted with the key and what had the focus before. That lets a screen
# move the focus in its effects after drawing, however slow the machine draws; a drop that lasts is what a keyboard
# user meets.
_SUIVI_FOCUS = """
if (window.__qelFocus) return;
const suivi = window.__qelFocus = {arme: false, touche: null, avant: null, depuis: null, images: 0, imagesDepuis: 0,
                                   perdus: [], compte: false};
// Frames are counted only while a loss is watched: a loop for ever would keep the page drawing at the display's
// pace, which the app at rest does not, and every wait a test or a bench measures would take it on.
const compter = () => {
  suivi.images++;
  suivi.compte = suivi.depuis !== null;
  if (suivi.compte) requestAnimationFrame(compter);
};
const decrire = (n) => n && n.nodeType === 1
  ? `${n.tagName.toLowerCase()} « ${(n.getAttribute('aria-label') || n.textContent || '').trim().slice(0, 60)} »`
  : String(n);
addEventListener('keydown', (e) => { if (e.isTrusted) { suivi.arme = true; suivi.touche = e.key; } }, true);
addEventListener('mousedown', (e) => { if (e.isTrusted) suivi.arme = false; }, true);
addEventListener('click', (e) => { if (!e.isTrusted) suivi.arme = false; }, true);
addEventListener('focusin', (e) => { suivi.avant = decrire(e.target); }, true);
setInterval(() => {
  const a = document.activeElement;
  if (!suivi.arme || (a && a !== document.body)) { suivi.depuis = null; return; }
  const t = performance.now();
  if (suivi.depuis === null) {
    suivi.depuis = t;
    suivi.imagesDepuis = suivi.images;
    if (!suivi.compte) {
      suivi.compte = true;
      requestAnimationFrame(compter);
    }
    return;
  }
  if (t - suivi.depuis < 500 || suivi.images - suivi.imagesDepuis < 3) return;
  suivi.perdus.push(`après la touche « ${suivi.touche} », le focus est tombé sur <body> (avant : ${suivi.avant})`);
  suivi.arme = false;
  suivi.depuis = null;
}, 50);
"""


def focus_perdus(session):
    """The focus losses after a key noted since the last call (see _SUIVI_FOCUS), emptied as they are read."""
    return session.executer("const f = window.__qelFocus; return f ? f.perdus.splice(0) : [];")


def verifier_focus(session):
    """Fails when a key action let the focus fall to the page's body since the last check."""
    perdus = focus_perdus(session)
    assert not perdus, "focus perdu au clavier :\n" + "\n".join(perdus)


_APPEL = """
const [nom, args, octets, fini] = arguments;
const arg = octets === null ? args : new Uint8Array(octets).buffer;
window.webkit.messageHandlers.qel.postMessage({cmd: nom, args: arg}).then(
  (v) => fini(v instanceof ArrayBuffer ? {octets: Array.from(new Uint8Array(v))} : {ok: v === undefined ? null : v}),
  (e) => fini({erreur: e instanceof Error ? e.message : String(e)}));
"""


def appeler(session, nom, args=None, octets=None):
    """One call through the page's command channel: {"ok": value}, {"octets": [...]} or {"erreur": text}."""
    return session.executer_async(_APPEL, nom, args, None if octets is None else list(octets))


def ecouter(session, nom):
    """Starts collecting the events `nom` in the page (read them with `evenements`)."""
    return session.executer("""
const nom = arguments[0];
window.__qelRecus = window.__qelRecus || {};
window.__qelRecus[nom] = [];
return window.__QEL_IPC__.listen(nom, (e) => window.__qelRecus[nom].push(e));
""", nom)


def evenements(session, nom):
    """The event records collected for `nom`, in arrival order ({event, id, payload})."""
    return session.executer("return (window.__qelRecus || {})[arguments[0]] || [];", nom)

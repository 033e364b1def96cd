"""Drives the headless `qel-pilote` for integration tests: one JSON object per line each way."""
import base64
import json
import os
import pathlib
import queue
import resource
import subprocess
import tempfile
import threading
import time

BUILD = pathlib.Path(os.environ.get("QEL_BUILD", pathlib.Path(__file__).resolve().parents[2] / "build"))
SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).resolve().parents[2]))


# The shortest deadline of a wait for an answer or an event. A wait ends as soon as what it waits for comes, so a
# deadline only bounds a failure, and a busy 2-core machine can take tens of seconds for what a quiet one does at
# once.
PLANCHER_ATTENTE = 90

class ErreurCommande(Exception):
    """A command answered with an error text."""


def environnement_isole(home, **extra):
    """An environment with a private HOME and XDG folders, nothing inherited that could reach the user's files."""
    home = pathlib.Path(home)
    env = {
        "HOME": str(home),
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_RUNTIME_DIR": os.environ.get("XDG_RUNTIME_DIR", str(home / ".run")),
        "TMPDIR": str(home / "tmp"),
    }
    (home / "tmp").mkdir(parents=True, exist_ok=True)
    # The sanitizer build's settings reach the driver, so that its reports land where the tests look.
    for k in ("DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    env.update({k: str(v) for k, v in extra.items() if v is not None})
    return env


class Pilote:
    """One running qel-pilote. Use as a context manager; `fermer()` ends the input and waits for the exit."""

    def __init__(self, home=None, env=None, binaire=None, limite_memoire=None):
        self._dossier = None
        if home is None:
            self._dossier = tempfile.TemporaryDirectory(prefix="qel-pilote-")
            home = self._dossier.name
        self.home = pathlib.Path(home)
        self.env = env if env is not None else environnement_isole(self.home)
        if os.environ.get("QEL_RAPPORTS_SANITIZERS"):
            # AddressSanitizer reserves terabytes of address space for its shadow memory: under it an
            # address-space limit would only stop the driver from starting. The test's outcome is still checked.
            limite_memoire = None
        self.proc = subprocess.Popen(
            [str(binaire or BUILD / "qel-pilote")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.env, cwd=str(self.home),
            preexec_fn=(lambda: resource.setrlimit(resource.RLIMIT_AS, (limite_memoire, limite_memoire)))
            if limite_memoire else None,
        )
        self._reponses = {}
        self._cond = threading.Condition()
        self.evenements = queue.Queue()
        self.tous_evenements = []
        self._id = 0
        self._lecteur = threading.Thread(target=self._lire, daemon=True)
        self._lecteur.start()
        self.stderr = b""

    def _lire(self):
        for ligne in self.proc.stdout:
            m = json.loads(ligne)
            if "evenement" in m:
                with self._cond:
                    self.tous_evenements.append(m)
                self.evenements.put(m)
            else:
                with self._cond:
                    self._reponses[json.dumps(m["id"])] = m
                    self._cond.notify_all()

    def envoyer(self, commande, args=None, octets=None):
        """Sends a call without waiting; returns its id."""
        self._id += 1
        m = {"id": self._id, "commande": commande}
        if args is not None:
            m["args"] = args
        if octets is not None:
            m["octets"] = base64.b64encode(octets).decode()
        self.proc.stdin.write((json.dumps(m, ensure_ascii=False) + "\n").encode())
        self.proc.stdin.flush()
        return self._id

    def envoyer_ligne(self, ligne):
        """Sends one line as it is (what json.dumps cannot write, or would not)."""
        self.proc.stdin.write(ligne.encode() + b"\n")
        self.proc.stdin.flush()

    def reponse(self, ident, delai=60):
        """The raw answer record of a call: {"ok": …}, {"erreur": …} or {"octets": …}. The deadline is `delai`
        seconds, raised to PLANCHER_ATTENTE."""
        fin = time.monotonic() + max(delai, PLANCHER_ATTENTE)
        cle = json.dumps(ident)
        with self._cond:
            while cle not in self._reponses:
                reste = fin - time.monotonic()
                if reste <= 0 or self.proc.poll() is not None and cle not in self._reponses:
                    raise TimeoutError(f"pas de réponse à {ident}")
                self._cond.wait(min(reste, 0.2))
            return self._reponses.pop(cle)

    def appeler(self, commande, args=None, delai=60):
        """The result of a command; raises ErreurCommande with the error text."""
        r = self.reponse(self.envoyer(commande, args), delai)
        if "erreur" in r:
            raise ErreurCommande(r["erreur"])
        if "octets" in r:
            return base64.b64decode(r["octets"])
        return r["ok"]

    def erreur(self, commande, args=None, delai=60):
        """The error text of a command that must fail."""
        r = self.reponse(self.envoyer(commande, args), delai)
        assert "erreur" in r, f"{commande} devait échouer : {r}"
        return r["erreur"]

    def evenement(self, nom, delai=30, condition=None):
        """The next event of that name (and matching the condition), skipping the others; within `delai` seconds,
        raised to PLANCHER_ATTENTE."""
        fin = time.monotonic() + max(delai, PLANCHER_ATTENTE)
        while True:
            reste = fin - time.monotonic()
            if reste <= 0:
                raise TimeoutError(f"pas d'événement {nom}")
            try:
                m = self.evenements.get(timeout=reste)
            except queue.Empty:
                continue
            if m["evenement"] == nom and (condition is None or condition(m["charge"])):
                return m["charge"]

    def vider_evenements(self):
        while not self.evenements.empty():
            self.evenements.get_nowait()

    def fermer(self, delai=120):
        """Ends the input: the driver waits for its calls, runs the exit handler and exits."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        code = self.proc.wait(timeout=delai)
        self.stderr = self.proc.stderr.read()
        return code

    def tuer(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            if self.proc.poll() is None:
                self.fermer()
        except Exception:
            self.tuer()
        finally:
            if self._dossier:
                self._dossier.cleanup()

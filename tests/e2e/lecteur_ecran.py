"""What a screen reader gets from the real window, on the accessibility bus of a private desktop (harness.Bureau):
the events that tell it of new content (ecoute_atspi.py) and the accessible tree (arbre_atspi.py), both read by
/usr/bin/python3 with gi.repository.Atspi in processes of their own.

- `bus_accessibilite(env)`: whether the desktop's accessibility bus answers (its launcher is started by this call).
- `ENV_ACCESSIBLE`: what the application's environment needs for its accessibility bridge (the harness turns it off).
- `Ecoute(env)`: the event stream, gathered by a thread; `dit(texte)`, `dits(filtre)`, `fermer()`.
- `arbre(env, pid)`: the application's accessible tree as a list of nodes (see arbre_atspi.py).
"""
import json
import os
import queue
import subprocess
import threading

from harness import attendre

ICI = os.path.dirname(__file__)
ENV_ACCESSIBLE = {"NO_AT_BRIDGE": None, "GTK_A11Y": None}


def bus_accessibilite(env):
    """Whether the accessibility bus of the desktop `env` names is up: asked of its launcher (started by the session
    bus on this first call), its address answers."""
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                        "--method", "org.a11y.Bus.GetAddress"], env={**os.environ, **env}, capture_output=True,
                       text=True, timeout=60)
    return r.returncode == 0 and "unix:" in r.stdout


class Ecoute:
    """The listener's JSON lines, gathered by a thread."""

    def __init__(self, env):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(ICI, "ecoute_atspi.py")],
                                     env={**os.environ, **env}, stdout=subprocess.PIPE, text=True)
        self.lignes = queue.Queue()
        self.vues = []
        threading.Thread(target=self._lire, daemon=True).start()
        attendre(lambda: self._prendre() or any(v.get("pret") for v in self.vues), 30, message="écoute AT-SPI")

    def _lire(self):
        for ligne in self.proc.stdout:
            try:
                self.lignes.put(json.loads(ligne))
            except ValueError:
                pass

    def _prendre(self):
        while True:
            try:
                self.vues.append(self.lignes.get_nowait())
            except queue.Empty:
                return False

    def dits(self, filtre=lambda v: True):
        """The events heard so far that `filtre` keeps."""
        self._prendre()
        return [v for v in self.vues if "type" in v and filtre(v)]

    def dit(self, texte):
        return any(texte in (v.get("texte") or "") for v in self.dits())

    def fermer(self):
        self.proc.kill()
        self.proc.wait()


def arbre(env, pid):
    """The accessible tree of the application of process `pid`, in document order."""
    r = subprocess.run(["/usr/bin/python3", os.path.join(ICI, "arbre_atspi.py"), str(pid)], env={**os.environ, **env},
                       capture_output=True, text=True, timeout=120)
    noeuds = json.loads(r.stdout)
    if isinstance(noeuds, dict):
        raise AssertionError(noeuds["erreur"])
    return noeuds

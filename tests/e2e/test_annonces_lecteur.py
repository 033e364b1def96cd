"""What a screen reader is told, read from the desktop's AT-SPI event stream (gi.repository.Atspi, run by
/usr/bin/python3 in ecoute_atspi.py) while the real window runs with its accessibility bridge: an approval that comes
while the user types in the composer, and Qel's state as it changes, are told as added content. Text replaced in
place in a live region makes no event in WebKitGTK, so a page that only replaced it would stay silent here."""
import json
import os
import queue
import subprocess
import threading
import time

import pytest

from accessibilite import ENTREE
from harness import Bureau, attendre
from parcours_outils import application, attendre_pastille, profil_isole, remplir, terminer_parcours, touche
from passerelle_outils import lever_barriere

ECOUTE = os.path.join(os.path.dirname(__file__), "ecoute_atspi.py")

TACHE = {"etapes": [
    {"evenement": {"event": "message.delta", "delta": "Je regarde."}},
    {"barriere": "avant-accord"},
    {"accord": {"command": "rm -rf ~/Bureau/tmp", "description": "recursive delete"}},
    {"evenement": {"event": "message.delta", "delta": "C’est rangé."}},
    {"fin": "completed"},
]}


class Ecoute:
    """The listener's JSON lines, gathered by a thread."""

    def __init__(self, env):
        self.proc = subprocess.Popen(["/usr/bin/python3", ECOUTE], env=env, stdout=subprocess.PIPE,
                                     text=True)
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

    def dit(self, texte):
        self._prendre()
        return any(texte in (v.get("texte") or "") for v in self.vues)

    def fermer(self):
        self.proc.kill()
        self.proc.wait()


def bus_accessibilite(env):
    """Whether the accessibility bus of the desktop `env` names is up: asked of its launcher (started by the session
    bus on this first call), its address answers."""
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                        "--method", "org.a11y.Bus.GetAddress"], env={**os.environ, **env}, capture_output=True,
                       text=True, timeout=60)
    return r.returncode == 0 and "unix:" in r.stdout


@pytest.mark.skipif(not os.path.exists("/usr/libexec/at-spi-bus-launcher"), reason="at-spi2-core manque")
def test_accord_et_etat_annonces_en_tapant():
    with Bureau() as bureau, profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [TACHE]}), encoding="utf-8")
        env = {"NO_AT_BRIDGE": None, "GTK_A11Y": None}
        # The desktop's accessibility bus is brought up, and answers, before the window starts: its processes then
        # find it at their start, rather than racing its activation on a loaded machine.
        attendre(lambda: bus_accessibilite(bureau.env), 60, message="bus d’accessibilité")
        with application(bureau, profil, env) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            ecoute = Ecoute({**os.environ, **bureau.env})
            try:
                remplir(s, ".compositeur textarea", "Range mon bureau")
                touche(s, ENTREE)
                attendre(lambda: ecoute.dit("Au travail"), 60, message=f"« Au travail » annoncé ; vu : {ecoute.vues[-20:]}")
                # The user types the next request while the approval comes.
                remplir(s, ".compositeur textarea", "Et ensuite")
                debut = len(ecoute.vues)
                lever_barriere(profil.home, "avant-accord")
                attendre(lambda: ecoute.dit("Votre accord est attendu\u00a0: rm -rf ~/Bureau/tmp"), 60,
                         message=f"l’accord annoncé ; vu : {ecoute.vues[debut:][-20:]}")
                assert s.executer("return document.activeElement.getAttribute('aria-label');") == "Votre demande"
            finally:
                ecoute.fermer()

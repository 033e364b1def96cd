"""How the process ends: a termination signal ends it with status 0 after the exit event; a restart leaves
exactly one new process (same arguments, same folder, owning the single-instance name); without a display it
says so and fails; an internal error goes through the crash path."""
import ctypes
import os
import pathlib
import select
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

from harness import (BUILD, Application, Bureau, Pilote, Profil, appeler, attendre, attendre_page,
                     processus_marques)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "outils"))
from lancement import signaler_apres  # noqa: E402

TRACE_SORTIE = "qel-desktop : événement de sortie traité"


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_signal_de_fin(sig):
    with Bureau() as bureau, Profil() as profil:
        with Application(bureau, profil) as app:
            app.attendre_fenetre()
            app.signaler(sig)
            assert app.attendre_fin(60) == 0
            assert app.stderr().count(TRACE_SORTIE) == 1
            # Then the runtime stopped, every thread of it joined, before the process ended.
            assert "occupait encore" not in app.stderr()


class BusMuet:
    """A session bus that takes connections and never answers: the app waits on it inside its start, long before
    its window, while the test signals it."""

    def __init__(self, dossier):
        self.adresse = f"unix:path={dossier}/bus-muet"
        self.serveur = socket.socket(socket.AF_UNIX)
        self.serveur.bind(f"{dossier}/bus-muet")
        self.serveur.listen(8)
        self.connexions = []
        self.ferme = False
        self.fil = threading.Thread(target=self._accepter, daemon=True)
        self.fil.start()

    def _accepter(self):
        while True:
            try:
                self.connexions.append(self.serveur.accept()[0])
            except OSError:
                return

    def fermer(self):
        """Every connection closed, and no new one taken: the app then goes on without a bus. Closing the socket
        alone does not wake the accept() another thread is blocked in, which would go on taking the app's next
        connection and leave it waiting on a bus that never answers: shutting it down does, and the connections
        are closed once that thread has ended."""
        if self.ferme:
            return
        self.ferme = True
        try:
            self.serveur.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.fil.join(30)
        assert not self.fil.is_alive(), "le bus muet accepte encore"
        self.serveur.close()
        for c in self.connexions:
            c.close()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_signal_pendant_le_demarrage(sig):
    # The signal comes while the app is still starting, before it has set anything up: it ends it cleanly with
    # status 0, never by the signal's default action, and leaves nothing behind.
    with Bureau() as bureau, Profil() as profil:
        bus = BusMuet(profil.execution)
        try:
            with Application(bureau, profil, env={"DBUS_SESSION_BUS_ADDRESS": bus.adresse}) as app:
                attendre(lambda: bus.connexions or app.proc.poll() is not None, 60, message="connexion au bus")
                app.signaler(sig)
                bus.fermer()
                assert app.attendre_fin(60) == 0
                assert app.stderr().count(TRACE_SORTIE) == 1
            assert not (profil.donnees / "fr.mervale.qel").exists()
        finally:
            bus.fermer()


SIGNAL_PRECOCE = BUILD / "tests/outils/signal-precoce.so"


@pytest.mark.parametrize("attente_ms", [0, 1, 2, 5, 10])
def test_signal_des_le_chargement(attente_ms):
    # SIGTERM from the first library initialiser the loader runs, or a few milliseconds later, before main or while
    # it begins: held until the watcher takes it, it ends the app with status 0. One held from before main ends it
    # before anything was set up.
    if not SIGNAL_PRECOCE.exists():
        pytest.skip("l’outil de signal précoce n’est construit qu’avec les outils de test")
    with Bureau() as bureau:
        for _ in range(2):
            with Profil() as profil:
                env = {"LD_PRELOAD": SIGNAL_PRECOCE, "QEL_ESSAI_SIGNAL_PRECOCE": attente_ms * 1000}
                with Application(bureau, profil, env=env) as app:
                    assert app.attendre_fin(60) == 0, app.stderr()
                if attente_ms == 0:
                    assert not (profil.donnees / "fr.mervale.qel").exists()


@pytest.mark.parametrize("attente_ms", [0, 10])
def test_signal_des_le_lancement(attente_ms):
    # SIGTERM as soon as the window's program is started, or while its loader maps its many libraries: the
    # launcher held it, and the app ends with status 0 (tests/outils/lancement.py).
    with Bureau() as bureau:
        for _ in range(2):
            with Profil() as profil:
                with Application(bureau, profil) as app:
                    signaler_apres(app.proc, app.binaire, attente_ms)
                    assert app.attendre_fin(60) == 0, app.stderr()


def applications(marque):
    """The qel-desktop processes (not their WebKit children) started with this mark."""
    return [p for p in processus_marques(marque) if p["nom"] == "qel-desktop"]


def proprietaire_du_nom(bureau):
    sortie = bureau.outil("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          "fr.mervale.qel.SingleInstance", verifier=False)
    return int(sortie.strip()[len("(uint32 "):-2]) if sortie.startswith("(uint32") else None


def une_seule_relance(bureau, app, ancien_pid):
    """Waits for the one process that replaces `ancien_pid`, checks it stays alone, and returns its pid."""
    nouveaux = attendre(lambda: [p for p in applications(app.marque) if p["pid"] != ancien_pid], 30,
                        message="nouveau processus")
    attendre(lambda: not any(p["pid"] == ancien_pid for p in applications(app.marque)), 30,
             message="fin de l’ancien processus")
    pid = nouveaux[0]["pid"]
    attendre(lambda: proprietaire_du_nom(bureau) == pid, 30, message="nom du bus repris")
    attendre(lambda: bureau.outil("xdotool", "search", "--pid", str(pid), "--name", "^Qel$", verifier=False).strip(),
             30, message="fenêtre du nouveau processus")
    time.sleep(2)
    restants = applications(app.marque)
    assert [p["pid"] for p in restants] == [pid], restants
    assert restants[0]["argv"][1:] == app.args
    assert os.readlink(f"/proc/{pid}/cwd") == str(app.profil.home)
    return pid


def reaper(pid, delai=180):
    """Waits for a process re-parented to this one (the harness is a subreaper here): its pidfd turns readable when
    it ends."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return None
    try:
        if not select.select([fd], [], [], delai)[0]:
            raise AssertionError(f"le processus {pid} ne s’arrête pas")
    finally:
        os.close(fd)
    try:
        _, statut = os.waitpid(pid, 0)
    except ChildProcessError:
        return None
    return os.waitstatus_to_exitcode(statut)


def test_redemarrage():
    # Processes whose parent ends come back to this one, which can then wait for them.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    with Bureau() as bureau, Profil() as profil:
        app = Application(bureau, profil, args=["--un", "deux"])
        try:
            app.attendre_fenetre()
            with Pilote(app) as session:
                attendre_page(session)
                session.executer("localStorage.setItem('qel-e2e', 'gardé');")
                # From the page, on the main thread: at once, without the exit event.
                session.executer("setTimeout(() => window.webkit.messageHandlers.qel.postMessage("
                                 "{cmd: 'redemarrer_app', args: null}).catch(() => {}), 200);")
            assert app.attendre_fin(60) == 0
            assert TRACE_SORTIE not in app.stderr()
            pid = une_seule_relance(bureau, app, app.pid)

            # The page's local storage outlived the process; then a restart asked from another thread, which
            # ends the event loop first. The new process inherited the inspector's address.
            with Pilote(app.port_inspecteur) as session:
                attendre_page(session)
                assert session.executer("return localStorage.getItem('qel-e2e');") == "gardé"
                # Fired after the script has returned: its answer would race with the end of the process.
                session.executer("setTimeout(() => window.webkit.messageHandlers.qel.postMessage("
                                 "{cmd: 'test|redemarrer', args: null}).catch(() => {}), 200);")
            assert reaper(pid) == 0
            pid = une_seule_relance(bureau, app, pid)
            assert app.stderr().count(TRACE_SORTIE) == 1
            os.kill(pid, signal.SIGTERM)
            assert reaper(pid) == 0
        finally:
            for p in applications(app.marque):
                os.kill(p["pid"], signal.SIGKILL)
                reaper(p["pid"])
            app.fermer()


def test_sans_affichage():
    with Bureau() as bureau, Profil() as profil:
        app = Application(bureau, profil, automatisation=False, env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        assert app.attendre_fin(30) != 0
        assert "Qel Doveroz n’a pas pu démarrer" in app.stderr()
        app = Application(bureau, profil, automatisation=False, env={"DISPLAY": ":9999"})
        assert app.attendre_fin(30) != 0
        assert "Qel Doveroz n’a pas pu démarrer : impossible d’ouvrir l’affichage « :9999 »" in app.stderr()


def page_peinte(bureau, fenetre):
    """Whether the window shows more than its background colour."""
    capture = bureau.capture_x("fenetre", fenetre)
    couleurs = subprocess.run(["/usr/bin/convert", str(capture), "-format", "%k", "info:-"],
                              capture_output=True, text=True, check=True).stdout.strip()
    return int(couleurs) > 1


def test_erreur_interne():
    with Bureau() as bureau, Profil() as profil:
        app = Application(bureau, profil, env={"QEL_DESKTOP_PANIQUE_TEST": "1"})
        assert app.attendre_fin(60) == -signal.SIGABRT
        assert "Qel Doveroz : panique : panique de test demandée" in app.stderr()
        assert TRACE_SORTIE not in app.stderr()
        # Without the automation switch the same variable does nothing. The forced error would come from the
        # first idle turn of the main loop after start-up; the page painting in the window needs many turns
        # waiting on the web process, so once it shows, the error is past.
        with Application(bureau, profil, automatisation=False, env={"QEL_DESKTOP_PANIQUE_TEST": "1"}) as autre:
            fenetre = autre.attendre_fenetre()
            attendre(lambda: page_peinte(bureau, fenetre), 60, 0.2, "page peinte dans la fenêtre")
            assert autre.proc.poll() is None


def test_page_rechargee_apres_plantage_du_processus_web():
    """When the web process dies, the window loads its page again instead of staying blank."""
    with Bureau() as bureau, Profil() as profil:
        with Application(bureau, profil) as app:
            app.attendre_fenetre()
            with Pilote(app) as session:
                attendre_page(session)
                web = [p for p in app.enfants() if p["nom"].startswith("WebKitWebProces")]
                assert len(web) == 1
                os.kill(web[0]["pid"], signal.SIGKILL)
                attendre(lambda: [p for p in app.enfants() if p["nom"].startswith("WebKitWebProces")
                                  and p["pid"] != web[0]["pid"] and p["etat"] != "Z"], 30, message="nouveau processus web")
            with Pilote(app) as session:
                attendre_page(session)
                assert appeler(session, "etat_qel")["ok"]["versionApp"] == "0.1.5"
            assert "le processus de la page s’est arrêté, rechargement" in app.stderr()
            assert app.proc.poll() is None

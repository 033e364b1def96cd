"""One instance per session: a second launch hands over to the running one (whose window comes forward) and
ends with status 0 without a window of its own; the single-instance interface answers on the bus."""
import time

from harness import Application, Bureau, Profil, attendre

NOM = "fr.mervale.qel.SingleInstance"
CHEMIN = "/fr/mervale/qel/SingleInstance"


def etat_net(bureau, fenetre):
    return bureau.xprop("-id", str(fenetre), "_NET_WM_STATE")


def test_seconde_instance():
    with Bureau(gestionnaire=True) as bureau, Profil() as profil:
        with Application(bureau, profil, automatisation=False) as premiere:
            fenetre = premiere.attendre_fenetre()

            introspection = bureau.outil("gdbus", "introspect", "--session", "--dest", NOM, "--object-path", CHEMIN)
            assert "interface org.SingleInstance.DBus" in introspection
            assert "ExecuteCallback(in  as argv," in introspection

            # Minimized, then launched again: the first window comes back and gets the focus.
            bureau.xdotool("windowminimize", "--sync", str(fenetre))
            attendre(lambda: "_NET_WM_STATE_HIDDEN" in etat_net(bureau, fenetre), 10, message="fenêtre réduite")
            debut = time.monotonic()
            seconde = Application(bureau, profil, automatisation=False, args=["--inutile", "x"])
            assert seconde.attendre_fin(30) == 0
            assert time.monotonic() - debut < 15
            attendre(lambda: "_NET_WM_STATE_HIDDEN" not in etat_net(bureau, fenetre), 10, message="fenêtre rendue")
            attendre(lambda: bureau.xdotool("getactivewindow").strip() == str(fenetre), 10, message="focus")
            assert bureau.fenetres() == [fenetre]
            assert "Qel Doveroz" not in seconde.stderr()

            # The method answers any caller on the session bus, and brings the window forward again.
            bureau.xdotool("windowminimize", "--sync", str(fenetre))
            attendre(lambda: "_NET_WM_STATE_HIDDEN" in etat_net(bureau, fenetre), 10)
            sortie = bureau.outil("gdbus", "call", "--session", "--dest", NOM, "--object-path", CHEMIN, "--method",
                                  "org.SingleInstance.DBus.ExecuteCallback", "['qel-desktop', 'é']", "/tmp")
            assert sortie.strip() == "()"
            attendre(lambda: "_NET_WM_STATE_HIDDEN" not in etat_net(bureau, fenetre), 10)

            # The second launch ran no setup: it is not the bus name's owner, and the first one still is.
            proprietaire = bureau.outil("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                        "--object-path", "/org/freedesktop/DBus", "--method",
                                        "org.freedesktop.DBus.GetConnectionUnixProcessID", NOM)
            assert proprietaire.strip() == f"(uint32 {premiere.pid},)"
            assert premiere.proc.poll() is None


def test_sans_bus_de_session():
    """Without a session bus the program runs without the check."""
    with Bureau() as bureau, Profil() as profil:
        with Application(bureau, profil, automatisation=False,
                         env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nulle/part/bus"}) as app:
            app.attendre_fenetre()
            assert app.proc.poll() is None
            app.signaler(15)
            assert app.attendre_fin(60) == 0

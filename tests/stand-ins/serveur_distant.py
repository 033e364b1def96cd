"""A server elsewhere, for the tests of the remote connection: the desktop's keyring (gnome-keyring in a private
D-Bus session, inspected with secret-tool) and the stand-in gateway playing the server's, on 127.0.0.1 with a home
of its own. Used by the driver's tests and by the real window's."""
import contextlib
import os
import pathlib
import subprocess
import sys

from passerelle_outils import ecrire_env_passerelle, port_ouvert, scenarios_passerelle, traces_passerelle, tuer_groupe
from sondes import port_libre, sonder, terminer  # noqa: F401 (port_libre: also for the tests)

FACTICE = pathlib.Path(__file__).resolve().parent / "passerelle_factice.py"
CLE = "cle-du-serveur-distant-0123456789"
NOM_SERVEUR = "Serveur d’essai"


def charge_appairage(port, **autres):
    """What the server's pairing command prints for the stand-in gateway listening on `port`."""
    return {"cle": CLE, "port": port, "empreintes": [], "version": "0.3.1", "nom": NOM_SERVEUR, **autres}


class Trousseau:
    """A private D-Bus session with gnome-keyring's Secret Service, its login collection unlocked without a
    prompt. The daemon owns the name before anyone asks for it, so that the bus never starts a second one."""

    def __init__(self, racine):
        self.racine = pathlib.Path(racine)
        run = self.racine / "run"
        run.mkdir(mode=0o700, parents=True)
        self.adresse = f"unix:path={run}/bus"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.racine),
                    "XDG_RUNTIME_DIR": str(run), "XDG_DATA_HOME": str(self.racine / "data"),
                    "DBUS_SESSION_BUS_ADDRESS": self.adresse}
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + self.adresse],
                                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.trousseau = None
        try:
            assert sonder(lambda: (run / "bus").exists(), 10), "le bus de session ne démarre pas"
            self.trousseau = subprocess.Popen(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env=self.env,
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.trousseau.stdin.write(b"mot-de-passe-du-trousseau")
            self.trousseau.stdin.close()
            assert sonder(self._service_present, 20), "le trousseau ne répond pas sur le bus"
        except BaseException:
            self.fermer()
            raise

    def _service_present(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"], env=self.env, capture_output=True, text=True)
        return "boolean true" in r.stdout

    def lire(self, compte):
        r = subprocess.run(["secret-tool", "lookup", "service", "fr.mervale.qel", "username", compte],
                           env=self.env, capture_output=True, text=True, timeout=20)
        return r.stdout if r.returncode == 0 else None

    def ecrire(self, compte, secret):
        subprocess.run(["secret-tool", "store", "--label=essai", "service", "fr.mervale.qel", "username", compte],
                       env=self.env, input=secret, text=True, check=True, timeout=20)

    def fermer(self):
        for p in (self.trousseau, self.bus):
            terminer(p)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


class Serveur:
    """The stand-in gateway as a remote server: a home of its own, on 127.0.0.1 at a free port."""

    def __init__(self, racine, *scenarios, port=None):
        self.home = pathlib.Path(racine)
        self.port = port or port_libre()
        ecrire_env_passerelle(self.home, CLE, port=self.port)
        scenarios_passerelle(self.home, *scenarios)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "QEL_HOME": str(self.home / ".qel"), "LANG": "C.UTF-8"}
        self.proc = subprocess.Popen([sys.executable, str(FACTICE), "run"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        if not sonder(lambda: port_ouvert(self.port), 20):
            self.arreter()
            raise AssertionError("la passerelle du serveur ne répond pas")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def requetes(self, chemin=None):
        return [t for t in traces_passerelle(self.home, "requete") if chemin is None or t["chemin"] == chemin]

    def arreter(self):
        tuer_groupe(self.proc.pid)
        self.proc.wait()


@contextlib.contextmanager
def serveur(racine, *scenarios, port=None):
    s = Serveur(racine, *scenarios, port=port)
    try:
        yield s
    finally:
        s.arreter()

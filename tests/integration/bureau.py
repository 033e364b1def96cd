"""A private session bus and recording stand-ins for the desktop's services (notifications, file manager,
default handler), for tests of what the program hands to the desktop."""
import json
import os
import pathlib
import subprocess
import sys

from sondes import sonder, terminer

STAND_INS = pathlib.Path(__file__).resolve().parents[1] / "stand-ins"
PYTHON = "/usr/bin/python3"

CONFIG_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dossier}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class BusPrive:
    """A session bus of its own with no service activation: only the stand-ins a test starts answer on it."""

    def __init__(self, dossier):
        self.dossier = pathlib.Path(dossier)
        self.dossier.mkdir(parents=True, exist_ok=True)
        config = self.dossier / "bus.conf"
        config.write_text(CONFIG_BUS.format(dossier=self.dossier))
        self.proc = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.adresse = self.proc.stdout.readline().strip()
        assert self.adresse, "dbus-daemon n'a pas donné d'adresse"
        self.services = []

    def lancer_services(self, journal, notifications=False, balisage=False, gestionnaire=False, invoquer=None):
        """Starts the stand-in services on this bus; they record into `journal` (JSON lines)."""
        commande = [PYTHON, str(STAND_INS / "bureau_factice.py"), "--journal", str(journal)]
        if notifications:
            commande.append("--notifications")
        if balisage:
            commande.append("--balisage")
        if gestionnaire:
            commande.append("--gestionnaire")
        if invoquer:
            commande += ["--invoquer", invoquer]
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.adresse)
        p = subprocess.Popen(commande, stdout=subprocess.PIPE, env=env, text=True)
        assert p.stdout.readline().strip() == "pret"
        self.services.append(p)
        return p

    def fermer(self):
        for p in self.services + [self.proc]:
            terminer(p)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


def installer_gestionnaire_par_defaut(home, journal):
    """Makes a recorder the default handler of web links and folders in the XDG folders under `home`
    (XDG_DATA_HOME = home/.local/share, XDG_CONFIG_HOME = home/.config)."""
    home = pathlib.Path(home)
    applications = home / ".local/share/applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "enregistreur-qel.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Enregistreur\nNoDisplay=true\n"
        f"Exec={PYTHON} {STAND_INS / 'enregistreur_ouverture.py'} {journal} %u\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n")
    config = home / ".config"
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\n"
        "x-scheme-handler/http=enregistreur-qel.desktop\n"
        "x-scheme-handler/https=enregistreur-qel.desktop\n"
        "inode/directory=enregistreur-qel.desktop\n")


def lignes(journal, n, delai=15):
    """The first `n` records of a JSON-lines journal, waiting for them (the handlers run on their own)."""
    journal = pathlib.Path(journal)
    contenu = []

    def assez():
        contenu[:] = journal.read_text(encoding="utf-8").splitlines() if journal.exists() else []
        return len(contenu) >= n
    sonder(assez, delai)
    return [json.loads(l) for l in contenu]

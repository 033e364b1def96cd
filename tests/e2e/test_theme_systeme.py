"""The desktop's light or dark preference (desktop portal, "color-scheme") reaches the page's
prefers-color-scheme at start and follows changes without a reload."""
import os
import subprocess

import pytest

from harness import SOURCES, Application, Bureau, Pilote, Profil, arreter, attendre, attendre_page

PORTAIL = SOURCES / "tests" / "stand-ins" / "portail_couleurs.py"
SOMBRE = "return matchMedia('(prefers-color-scheme: dark)').matches && window.__pasRechargee === true;"
CLAIR = "return !matchMedia('(prefers-color-scheme: dark)').matches && window.__pasRechargee === true;"


def changer(bureau, valeur):
    bureau.outil("gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                 "/org/freedesktop/portal/desktop", "--method", "fr.mervale.essai.Portail.Changer", str(valeur))


@pytest.mark.parametrize("ancien", [False, True], ids=["ReadOne", "Read"])
def test_theme_du_systeme(ancien):
    with Bureau() as bureau, Profil() as profil:
        env = dict(os.environ)
        env.update(bureau.env)
        portail = subprocess.Popen(["/usr/bin/python3", str(PORTAIL), "--valeur", "1"]
                                   + (["--sans-readone"] if ancien else []),
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            assert portail.stdout.readline().strip() == "pret"
            with Application(bureau, profil) as app, Pilote(app) as session:
                attendre_page(session)
                session.executer("window.__pasRechargee = true;")
                attendre(lambda: session.executer(SOMBRE), 10, message="thème sombre au démarrage")
                changer(bureau, 2)
                attendre(lambda: session.executer(CLAIR), 10, message="thème clair")
                changer(bureau, 1)
                attendre(lambda: session.executer(SOMBRE), 10, message="de nouveau sombre")
                changer(bureau, 0)
                attendre(lambda: session.executer(CLAIR), 10, message="sans préférence : clair")
        finally:
            arreter(portail)

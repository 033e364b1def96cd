"""What the page can be shown when something fails: a French sentence that says what to do when there is something
to do, never the system's, the bus's or the HTTP library's English, and a value from outside quoted short, whatever
its length. Through qel-pilote, with planted records, the stand-in gateway, a silent project site and no session
bus."""
import re

import pytest

from pilote import Pilote, environnement_isole
from site_projet import SiteProjet
from test_conversations import Passerelle

APP = ".local/share/fr.mervale.qel"
# A value of 10 MB from the page, with a character of each kind that must not come back.
GROS = "é\u202e\x1b" + "x" * (10 << 20)
COURT = "é" + "x" * 79 + "…"


def cas(home):
    app = home / APP
    return [
        # Records that cannot be written: a folder planted in their place.
        ("ecrire_reglages", {"reglages": {"theme": "clair"}},
         f"Impossible d’enregistrer {app}/reglages.json (un dossier porte ce nom). Déplacez-le ou supprimez-le, "
         "puis réessayez."),
        ("utiliser_qel_local", {},
         f"Impossible d’enregistrer {app}/serveur.json (un dossier porte ce nom). Déplacez-le ou supprimez-le, "
         "puis réessayez."),
        # No session bus: GLib's "Cannot autolaunch D-Bus without X11 $DISPLAY".
        ("notifier", {"titre": "t", "corps": "c"},
         "La notification n’a pas pu être affichée : ce bureau n’a pas de bus de session."),
        # libcurl's "URL using bad/illegal format or missing URL" and "Timeout was reached".
        ("arreter_tache", {"runId": GROS}, "Qel ne répond pas sur cet ordinateur (adresse mal formée ou trop longue)."),
        ("envoyer_rapport", None, "Le site de Qel est injoignable : délai dépassé. Réessayez plus tard."),
        # A value from outside, echoed whole before.
        ("ouvrir", {"quoi": GROS, "cible": None}, "Ouverture inconnue : " + COURT),
        ("ecrire_mode_accords", {"mode": GROS}, "Mode d’accord inconnu : " + COURT),
        ("repondre_accord", {"runId": "r", "choix": GROS, "requestId": None}, "Choix d’accord inconnu : " + COURT),
        # The driver's own contract for arguments keeps its form; the value in it is quoted short too.
        ("exporter_conversation", {"sessionId": "s", "format": GROS},
         "invalid args `format` for command `exporter_conversation`: unknown variant `" + COURT +
         "`, expected `markdown` or `json`"),
        ("lire_journal", {"limite": GROS},
         re.compile(r"invalid args `limite` for command `lire_journal`: invalid type: string \"éx{79}…\", .*")),
    ]


def test_textes_d_erreur_francais_et_bornes(tmp_path):
    home = tmp_path / "home"
    g = Passerelle(home)
    try:
        with SiteProjet() as site:
            site.reponses_rapports = ["silence"]
            for record in ("reglages.json", "serveur.json"):
                (home / APP / record).mkdir(parents=True)
            env = environnement_isole(home, DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp_path}/aucun-bus",
                                      QEL_DESKTOP_RAPPORTS_URL=site.url + "/api/rapports/",
                                      QEL_DESKTOP_TEST_DELAIS="rapports_totale=1500", no_proxy="127.0.0.1")
            with Pilote(home, env) as p:
                rapport = p.appeler("preparer_rapport", {"etape": "autre", "message": "m"})
                for commande, args, attendu in cas(home):
                    texte = p.erreur(commande, {"rapport": rapport} if args is None else args, delai=120)
                    if isinstance(attendu, str):
                        assert texte == attendu, commande
                    else:
                        assert attendu.fullmatch(texte), (commande, texte[:300])
                    assert len(texte) < 400, commande
    finally:
        g.arreter()

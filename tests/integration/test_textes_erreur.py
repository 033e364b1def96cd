"""What the page can be shown when something fails: a French sentence that says what to do when there is something
to do, never the system's, the bus's or the HTTP library's English, and a value from outside quoted short, whatever
its length. Through qel-pilote, with planted records, the stand-in gateway, a silent project site, no session bus,
and a data folder on a small disk that is read-only or full."""
import json
import os
import re
import socket
import subprocess
import threading

import pytest

from installation import installer_outil
from passerelle_outils import PasserelleFactice, arreter_passerelles, traces_passerelle
from pilote import Pilote, environnement_isole
from serveur_distant import CLE, serveur
from site_projet import SiteProjet
from test_conversations import Passerelle

APP = ".local/share/fr.mervale.qel"
# A value of 10 MB from the page, with a character of each kind that must not come back.
GROS = "é\u202e\x1b" + "x" * (10 << 20)
COURT = "é\ufffd\ufffd" + "x" * 77 + "…"


def cas(home, port_ssh):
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
        # libssh's "Receiving banner: too large banner", from a server that is no SSH server.
        ("connecter_serveur", {"params": {"adresse": f"moi@127.0.0.1:{port_ssh}"}},
         f"Impossible de joindre moi@127.0.0.1:{port_ssh} en SSH : le serveur ne répond pas comme un serveur SSH "
         "(vérifiez le port)."),
        # A value from outside, echoed whole before.
        ("ouvrir", {"quoi": GROS, "cible": None}, "Ouverture inconnue : " + COURT),
        ("ecrire_mode_accords", {"mode": GROS}, "Mode d’accord inconnu : " + COURT),
        ("repondre_accord", {"runId": "r", "choix": GROS, "requestId": None}, "Choix d’accord inconnu : " + COURT),
        # The driver's own contract for arguments keeps its form; the value in it is quoted short too.
        ("exporter_conversation", {"sessionId": "s", "format": GROS},
         "invalid args `format` for command `exporter_conversation`: unknown variant `" + COURT +
         "`, expected `markdown` or `json`"),
        ("lire_journal", {"limite": GROS},
         re.compile(r"invalid args `limite` for command `lire_journal`: invalid type: string "
                    r"\"é\ufffd\ufffdx{77}…\", .*")),
    ]


def bavard():
    """A port that answers every connection with a megabyte without a line end, as no SSH server does."""
    serveur = socket.socket()
    serveur.bind(("127.0.0.1", 0))
    serveur.listen(8)

    def servir():
        while True:
            try:
                connexion, _ = serveur.accept()
            except OSError:
                return
            with connexion:
                try:
                    connexion.sendall(b"x" * (1 << 20))
                except OSError:
                    pass
    threading.Thread(target=servir, daemon=True).start()
    return serveur


def test_textes_d_erreur_francais_et_bornes(tmp_path):
    home = tmp_path / "home"
    g = Passerelle(home)
    ssh = bavard()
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
                for commande, args, attendu in cas(home, ssh.getsockname()[1]):
                    texte = p.erreur(commande, {"rapport": rapport} if args is None else args, delai=120)
                    if isinstance(attendu, str):
                        assert texte == attendu, commande
                    else:
                        assert attendu.fullmatch(texte), (commande, texte[:300])
                    assert len(texte) < 400, commande
    finally:
        ssh.close()
        g.arreter()


def test_reponses_illisibles_ou_enormes_de_la_passerelle(tmp_path):
    """A reply that should be JSON and is not is said in French with a short excerpt of what came, never the
    parser's English; an error body of 50 MB is quoted as a short, clean excerpt, not hundreds of characters of
    filler."""
    g = PasserelleFactice(tmp_path, "cle-de-test-0123456789")
    chemin = "/api/sessions/s/messages"
    try:
        with Pilote(tmp_path, environnement_isole(tmp_path, QEL_DESKTOP_TEST_DELAIS="surveillance=600000")) as p:
            for corps, attendu in [
                ('{"object": "list", "data": [{"role": "user", "content": tru',
                 "Réponse illisible de Qel (ce n’est pas du JSON : « {\"object\": \"list\", \"data\": "
                 "[{\"role\": \"user\", \"content\": tru »)."),
                ("<html>\n<body>\x1b[1mService\tindisponible</body></html>" + " " * 500 + "x" * 500,
                 "Réponse illisible de Qel (ce n’est pas du JSON : « <html> <body>[1mService indisponible</body>"
                 "</html> xxx… »)."),
                ("", "Réponse illisible de Qel (réponse vide)."),
            ]:
                g.regler(reponses=[{"chemin": chemin, "statut": 200, "corps": corps}])
                assert p.erreur("lire_conversation", {"sessionId": "s"}) == attendu, corps[:40]
            g.regler(reponses=[{"chemin": chemin, "statut": 500, "corps": "=", "fois_corps": 50 << 20}])
            assert p.erreur("lire_conversation", {"sessionId": "s"}) == "Qel a répondu 500 : ===…"
    finally:
        g.arreter()


def serveur_brut(reponse):
    """A port that takes every connection, then sends `reponse` and closes it, or, when None, never says a word."""
    ecoute = socket.socket()
    ecoute.bind(("127.0.0.1", 0))
    ecoute.listen(8)
    tenues = []

    def servir():
        while True:
            try:
                connexion, _ = ecoute.accept()
            except OSError:
                return
            if reponse is None:
                tenues.append(connexion)
                continue
            with connexion:
                try:
                    connexion.recv(65536)
                    connexion.sendall(reponse)
                except OSError:
                    pass
    threading.Thread(target=servir, daemon=True).start()
    return ecoute


def test_adresse_directe_qui_repond_mal(tmp_path):
    """An address without SSH whose "/health" answers too much, a broken reply, or nothing at all though it takes
    the connection: each is said as what the server did, never as an SSH failure nor as a network one."""
    home = tmp_path / "bureau"
    env = environnement_isole(home, QEL_DESKTOP_TEST_DELAIS="surveillance=600000,distant_totale=1500")
    casse = serveur_brut(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"status\":")
    muet = serveur_brut(None)
    try:
        with serveur(tmp_path / "serveur") as s, Pilote(home, env) as p:
            (s.home / ".qel" / "passerelle-factice.json").write_text(json.dumps(
                {"scenarios": [], "reponses": [{"chemin": "/health", "statut": 200, "corps": "[",
                                                "fois_corps": 2 << 20}]}))
            cas = [
                (s.url, "Le serveur répond, mais pas comme l’API de Qel (réponse trop volumineuse) : vérifiez "
                        "l’adresse et le port de l’API de Qel."),
                (f"http://127.0.0.1:{casse.getsockname()[1]}",
                 "Le serveur répond, mais pas comme l’API de Qel (réponse incomplète) : vérifiez l’adresse et le port "
                 "de l’API de Qel."),
                (f"http://127.0.0.1:{muet.getsockname()[1]}",
                 "Le serveur accepte la connexion mais ne répond pas (délai dépassé) : vérifiez l’adresse et le port "
                 "de l’API de Qel."),
            ]
            for url, attendu in cas:
                assert p.erreur("connecter_serveur_direct", {"url": url, "cle": CLE}) == attendu, url
    finally:
        casse.close()
        muet.close()


@pytest.mark.parametrize("disque", ["lecture seule", "plein"])
def test_dossier_de_donnees_en_lecture_seule_ou_plein(tmp_path, disque):
    # The data folder on a small disk of its own, read-only or full (as root, permission bits would prove nothing):
    # each write says which file and why, the gateway is not started into a log it cannot write, and the app
    # exits cleanly.
    if os.environ.get("QEL_ESSAI_MONTAGES_PRIVES") != "1":
        pytest.skip("un système de fichiers de test ne se monte que dans l’espace de noms du test, en root")
    home = tmp_path / "home"
    app = home / APP
    app.mkdir(parents=True)
    installer_outil(home)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(app)], check=True)
    try:
        if disque == "lecture seule":
            subprocess.run(["mount", "-o", "remount,ro", str(app)], check=True)
            raison = "(le disque est en lecture seule)."
        else:
            with pytest.raises(OSError), open(app / "plein", "wb") as f:
                f.write(b"x" * (1 << 20))
            raison = "(le disque est plein). Libérez de la place, puis réessayez."
        with Pilote(home, environnement_isole(home, QEL_DESKTOP_TEST_DELAIS="surveillance=600000")) as p:
            assert p.erreur("ecrire_reglages", {"reglages": {"theme": "clair"}}) == \
                f"Impossible d’enregistrer {app}/reglages.json {raison}"
            attendu = (f"Impossible d’ouvrir {app}/passerelle.log (le disque est en lecture seule)."
                       if disque == "lecture seule" else
                       f"Le disque de {app} est plein : la passerelle ne pourrait pas y écrire son journal. "
                       "Libérez de la place, puis réessayez.")
            assert p.erreur("demarrer_passerelle", delai=120) == attendu
            assert p.appeler("etat_qel")["passerelle"]["message"] == attendu
            assert not traces_passerelle(home, "demarrage")
            assert p.fermer() == 0
    finally:
        arreter_passerelles(home)
        subprocess.run(["umount", "-l", str(app)], check=False)

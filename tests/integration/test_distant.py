"""A gateway on a server elsewhere, reached at a direct address, through the headless driver: the connection
command, the record serveur.json, the key in the desktop's keyring (gnome-keyring in a private D-Bus session,
inspected with secret-tool), the reconnection at start-up and on demand, the watcher's probe, and the return to
the local assistant. The "server" is the stand-in gateway on 127.0.0.1 with a home of its own."""
import contextlib
import json
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile

import pytest

from installation import installer_outil
from passerelle_outils import arreter_passerelles, ecrire_env_passerelle, passerelle_vivante
from pilote import Pilote, environnement_isole
from serveur_distant import CLE, Trousseau, port_libre, serveur
from sondes import sonder

SANS_SURVEILLANCE = "surveillance=600000"
CLE_ABSENTE = "La clé du serveur n’est plus disponible : appairez-le de nouveau (Réglages › Qel)."
DEFAUT = ('{\n  "mode": "local",\n  "ssh": null,\n  "port_api": null,\n  "url": null,\n  "version": null,\n'
          '  "empreintes": [],\n  "nom": null\n}\n')

pytestmark = pytest.mark.skipif(not shutil.which("gnome-keyring-daemon") or not shutil.which("secret-tool"),
                                reason="gnome-keyring et secret-tool manquent (scripts/dependances.sh)")


def nom_poste():
    court = socket.gethostname().split(".")[0][:48]
    nom = "".join(c.lower() if c.isascii() and (c.isalnum() or c == "-") else "-" for c in court)
    return "desktop:" + (nom or "poste")


@pytest.fixture
def racine():
    with tempfile.TemporaryDirectory(prefix="qel-distant-") as d:
        yield pathlib.Path(d)


@pytest.fixture
def trousseau(racine):
    with Trousseau(racine / "trousseau") as t:
        yield t


class Bureau:
    """The desktop's side: its home, its data folder, and drivers on the test's session bus."""

    def __init__(self, racine, bus):
        self.home = racine / "bureau"
        self.home.mkdir()
        self.app = self.home / ".local/share/fr.mervale.qel"
        self.bus = bus

    @property
    def serveur_json(self):
        return self.app / "serveur.json"

    def pilote(self, delais=SANS_SURVEILLANCE, bus=None):
        return Pilote(self.home, environnement_isole(self.home, QEL_DESKTOP_TEST_DELAIS=delais,
                                                     DBUS_SESSION_BUS_ADDRESS=bus or self.bus))


@pytest.fixture
def bureau(racine, trousseau):
    b = Bureau(racine, trousseau.adresse)
    try:
        yield b
    finally:
        arreter_passerelles(b.home)


def etats(p):
    return [m["charge"] for m in p.tous_evenements if m["evenement"] == "qel://etat"]


def texte_direct(url, version=None):
    return ('{\n  "mode": "direct",\n  "ssh": null,\n  "port_api": null,\n  "url": ' + json.dumps(url) +
            ',\n  "version": ' + json.dumps(version) + ',\n  "empreintes": [],\n  "nom": null\n}\n')


def test_connexion_directe(racine, trousseau, bureau):
    """The managed local gateway runs until a direct connection succeeds; then the record, the keyring, the
    snapshot and the server's log all show the new server."""
    installer_outil(bureau.home)
    ecrire_env_passerelle(bureau.home, "cle-locale-0123456789abcdef")
    with serveur(racine / "serveur", "version:0.3.1") as s, bureau.pilote() as p:
        p.appeler("demarrer_passerelle")
        assert sonder(lambda: passerelle_vivante(bureau.home), 60)

        refus = p.erreur("connecter_serveur_direct", {"url": s.url, "cle": "une-autre-cle-de-seize"})
        assert refus == "Le serveur refuse la clé de l’API : appairez-le de nouveau (qel appairer)."
        assert passerelle_vivante(bureau.home) and not bureau.serveur_json.exists()

        p.vider_evenements()
        issue = p.appeler("connecter_serveur_direct", {"url": f"  {s.url}/ ", "cle": f"  {CLE} "})
        assert list(issue) == ["etape", "etat"] and issue["etape"] == "connecte"
        etat = issue["etat"]
        assert etat["passerelle"]["statut"] == "prete"
        assert etat["connexion"] == {"mode": "direct", "libelle": s.url, "nom": None, "versionServeur": "0.3.1",
                                     "trousseau": True}
        assert p.evenement("qel://etat") == etat
        assert passerelle_vivante(bureau.home) is None

        assert bureau.serveur_json.read_text(encoding="utf-8") == texte_direct(s.url, "0.3.1")
        assert trousseau.lire("api:" + s.url) == CLE
        # The trace writes a header carrying exactly the key as "Bearer <cle>".
        capacites = s.requetes("/v1/capabilities")[-1]["entetes"]
        assert capacites["Authorization"] == "Bearer <cle>"
        assert capacites["X-Qel-Session-Key"] == nom_poste()
        sante = s.requetes("/health")[-1]["entetes"]
        assert "Authorization" not in sante and "X-Qel-Session-Key" not in sante

        # A conversation command now goes to the server.
        lance = p.appeler("envoyer_message", {"sessionId": None, "texte": "Bonjour"})
        assert lance["runId"]
        run = s.requetes("/v1/runs")[-1]
        assert run["methode"] == "POST" and run["entetes"]["Authorization"] == "Bearer <cle>"
        assert run["entetes"]["X-Qel-Session-Key"] == nom_poste()


def test_refus(racine, bureau):
    """Each refusal with its text; none of them writes the record or the keyring, or tells the page anything."""
    with serveur(racine / "serveur") as s, bureau.pilote() as p:
        ferme = port_libre()
        en_clair = ("En http, la clé circulerait en clair sur Internet : utilisez https, ou une adresse privée "
                    "(VPN, Tailscale : 10.x, 172.16–31.x, 192.168.x, 100.64–127.x).")
        cas = [
            ({"url": f"127.0.0.1:{s.port}"}, "Indiquez une adresse complète, par exemple http://10.0.0.1:8642."),
            ({"url": s.url.replace("http", "HTTP")}, "Adresse non prise en charge : HTTP:// (http ou https)."),
            ({"url": f"ftp://127.0.0.1:{s.port}"}, "Adresse non prise en charge : ftp:// (http ou https)."),
            ({"url": f"http://[::ffff:127.0.0.1]:{s.port}"}, en_clair),
            ({"url": f"http://[fd00::1]@127.0.0.1:{s.port}"},
             "L’adresse ne peut pas contenir d’identifiants avant « @ » : indiquez seulement le serveur et son "
             "port, par exemple http://10.0.0.1:8642."),
            ({"cle": " " + CLE[:15] + " "}, "La clé de l’API est trop courte (16 caractères au moins)."),
            ({"cle": CLE[:10] + "\r\nX-Autre: 1"},
             "La clé de l’API contient un saut de ligne ou un autre caractère de contrôle : recopiez-la sans rien "
             "d’autre."),
            ({"url": f"http://127.0.0.1:{ferme}"},
             "L’API de Qel ne répond pas sur le serveur : connexion refusée. Lancez « qel appairer » sur le serveur, "
             "puis réessayez."),
            ({"cle": "cle-fausse-mais-assez-longue"},
             "Le serveur refuse la clé de l’API : appairez-le de nouveau (qel appairer)."),
        ]
        for args, texte in cas:
            assert p.erreur("connecter_serveur_direct", {"url": s.url, "cle": CLE, **args}) == texte, args
        # Nothing was sent to the server for a refused address or key.
        assert len(s.requetes("/health")) == 1

    statuts = [
        ("capacites:403", "Le serveur refuse la clé de l’API : appairez-le de nouveau (qel appairer)."),
        ("capacites:404",
         "Qel, sur le serveur, est trop ancien pour Qel Doveroz : mettez-le à jour (0.2 ou plus récent)."),
        ("capacites:204", "L’API de Qel sur le serveur répond 204."),
        ("sante-503", "L’API de Qel sur le serveur répond 503 : est-elle bien démarrée (qel appairer) ?"),
    ]
    with bureau.pilote() as p:
        for scenario, texte in statuts:
            with serveur(racine / scenario.replace(":", "-"), scenario) as s:
                assert p.erreur("connecter_serveur_direct", {"url": s.url, "cle": CLE}) == texte, scenario
        assert etats(p) == []
    assert not bureau.serveur_json.exists()


def test_reconnexion_au_demarrage(racine, trousseau, bureau):
    """A fresh driver with the record and the key reconnects on its own: the page sees the connection cleared,
    then ready. A stopped server shows in the watcher's probe, and "Se reconnecter" brings it back."""
    with serveur(racine / "serveur", "version:0.3.1") as s:
        url = f"http://localhost:{s.port}"
        bureau.app.mkdir(parents=True)
        bureau.serveur_json.write_text(texte_direct(url, "0.2.9"), encoding="utf-8")
        trousseau.ecrire("api:" + url, CLE)
        with bureau.pilote(delais="surveillance=150") as p:
            attente = p.evenement("qel://etat")
            assert attente["passerelle"]["statut"] == "demarrage" and attente["passerelle"]["message"] is None
            prete = p.evenement("qel://etat")
            assert prete["passerelle"]["statut"] == "prete"
            assert prete["connexion"]["versionServeur"] == "0.3.1" and prete["connexion"]["libelle"] == url
            assert s.requetes("/v1/capabilities")[-1]["entetes"]["Authorization"] == "Bearer <cle>"

            s.arreter()
            panne = p.evenement("qel://etat", delai=20, condition=lambda e: e["passerelle"]["statut"] == "erreur")
            assert panne["passerelle"]["message"].startswith("Le serveur Qel ne répond pas (")
            assert panne["passerelle"]["message"].endswith(
                "). La connexion se rétablit toute seule ; sinon, Réglages › Qel › Se reconnecter.")

            with serveur(racine / "serveur", "version:0.3.1", port=s.port):
                assert p.appeler("reconnecter_serveur")["passerelle"]["statut"] == "prete"


def test_sans_trousseau(racine, trousseau, bureau):
    """Without a keyring the connection holds for the run from the in-memory copy; the next start has no key."""
    mort = f"unix:path={racine}/aucun-bus"
    with serveur(racine / "serveur") as s:
        with bureau.pilote(bus=mort) as p:
            etat = p.appeler("connecter_serveur_direct", {"url": s.url, "cle": CLE})["etat"]
            assert etat["passerelle"]["statut"] == "prete" and etat["connexion"]["trousseau"] is False
            assert p.appeler("reconnecter_serveur")["passerelle"]["statut"] == "prete"
        assert trousseau.lire("api:" + s.url) is None
        with bureau.pilote(bus=mort) as p:
            p.evenement("qel://etat")
            echec = p.evenement("qel://etat")
            assert echec["passerelle"] == {"statut": "erreur", "port": echec["passerelle"]["port"],
                                           "gereeParApp": False, "message": CLE_ABSENTE}
            assert echec["connexion"]["trousseau"] is True
            assert p.erreur("reconnecter_serveur") == CLE_ABSENTE


@contextlib.contextmanager
def lecture_seule(dossier):
    """A folder nobody can write in, root included (an immutable folder when the test runs as root)."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", str(dossier)], check=True)
        try:
            yield
        finally:
            subprocess.run(["chattr", "-i", str(dossier)], check=True)
    else:
        dossier.chmod(0o555)
        try:
            yield
        finally:
            dossier.chmod(0o755)


def test_retour_au_local(racine, trousseau, bureau):
    with serveur(racine / "serveur") as s, bureau.pilote() as p:
        p.appeler("connecter_serveur_direct", {"url": s.url, "cle": CLE})
        assert trousseau.lire("api:" + s.url) == CLE

        # A folder that cannot be written: the error, nothing deleted, nothing told to the page.
        avant = len(etats(p))
        with lecture_seule(bureau.app):
            texte = p.erreur("utiliser_qel_local")
        assert texte and len(etats(p)) == avant
        assert bureau.serveur_json.read_text(encoding="utf-8") == texte_direct(s.url)
        assert trousseau.lire("api:" + s.url) == CLE

        etat = p.appeler("utiliser_qel_local")
        assert etat["connexion"] == {"mode": "local", "libelle": None, "nom": None, "versionServeur": None,
                                     "trousseau": True}
        assert p.evenement("qel://etat", condition=lambda e: e["connexion"]["mode"] == "local") == etat
        assert bureau.serveur_json.read_text(encoding="utf-8") == DEFAUT
        assert trousseau.lire("api:" + s.url) is None

        # From the local assistant: the record is written again, the keyring is left alone.
        trousseau.ecrire("api:", "jamais-ecrite-par-l-application")
        bureau.serveur_json.write_text("pas du json", encoding="utf-8")
        assert p.appeler("utiliser_qel_local")["connexion"]["mode"] == "local"
        assert bureau.serveur_json.read_text(encoding="utf-8") == DEFAUT
        assert trousseau.lire("api:") == "jamais-ecrite-par-l-application"
        assert p.erreur("reconnecter_serveur") == "Qel tourne sur cet ordinateur."

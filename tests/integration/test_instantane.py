"""The status snapshot `etat_qel`: the fresh one byte for byte, then the variants of fixture homes."""
import json
import pathlib
import socket
import tempfile

import pytest

from installation import installer_outil
from pilote import Pilote, environnement_isole
from serveur_distant import CLE, Trousseau

FRAIS = ('{"plateforme":"linux","versionApp":"0.1.5","installe":false,"installationIncomplete":null,'
         '"versionQel":null,"lanceur":null,"qelHome":"~/.qel","configure":false,"modele":null,"modeAccords":null,'
         '"passerelle":{"statut":"arretee","port":8642,"gereeParApp":false,"message":null},"premierLancement":true,'
         '"installationPossible":true,"raisonInstallationImpossible":null,"rapportsAutomatiques":null,'
         '"connexion":{"mode":"local","libelle":null,"nom":null,"versionServeur":null,"trousseau":true},'
         '"copieAbimee":null,"generation":1}')


@pytest.fixture
def home():
    with tempfile.TemporaryDirectory(prefix="qel-etat-") as d:
        yield pathlib.Path(d)


def instantane(home, **env):
    # The watcher never runs, and a probe of a server that never answers stays pending for the whole test.
    delais = "surveillance=600000,distant_connexion=600000,distant_totale=600000"
    with Pilote(home, environnement_isole(home, QEL_DESKTOP_TEST_DELAIS=delais, **env)) as p:
        return p.appeler("etat_qel")


def ecrire(chemin, texte):
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_text(texte)


def test_instantane_frais_octet_pour_octet(home):
    etat = instantane(home)
    assert json.dumps(etat, ensure_ascii=False, separators=(",", ":")) == FRAIS
    assert not (home / ".qel").exists()


def test_installe_et_incomplet(home):
    inst = installer_outil(home)
    etat = instantane(home)
    assert (etat["installe"], etat["versionQel"], etat["lanceur"]) == (True, "0.4.2", str(inst.commande))
    assert etat["installationIncomplete"] is None

    installer_outil(home, manque="venv")
    etat = instantane(home)
    assert (etat["installe"], etat["lanceur"], etat["versionQel"]) == (False, None, "0.4.2")
    assert etat["installationIncomplete"] == "l’environnement Python de Qel 0.4.2 est absent"


@pytest.mark.parametrize("config, env, modele", [
    ("model:\n  provider: anthropic\n  default: claude-sonnet-4-5\napprovals:\n  mode: off\n",
     "ANTHROPIC_TOKEN=\nANTHROPIC_API_KEY=sk-x\n",
     {"fournisseur": "anthropic", "modele": "claude-sonnet-4-5", "baseUrl": None, "cleRenseignee": True}),
    ("model:\n  provider: anthropic\n  default: claude\n", "ANTHROPIC_TOKEN=\nANTHROPIC_API_KEY=\n",
     {"fournisseur": "anthropic", "modele": "claude", "baseUrl": None, "cleRenseignee": False}),
    ("model: mon-modele \n", "OPENROUTER_API_KEY=sk-or\n",
     {"fournisseur": "auto", "modele": "mon-modele", "baseUrl": None, "cleRenseignee": True}),
    ("model:\n  provider: custom\n  name: llama\n  base_url: http://127.0.0.1:11434/v1\n  api_key: x\n", "",
     {"fournisseur": "custom", "modele": "llama", "baseUrl": "http://127.0.0.1:11434/v1", "cleRenseignee": True}),
    ("model:\n  provider: openrouter\n", "", None),
])
def test_modele(home, config, env, modele):
    ecrire(home / ".qel/config.yaml", config)
    ecrire(home / ".qel/.env", env)
    etat = instantane(home)
    assert etat["modele"] == modele
    assert etat["configure"] is (modele is not None)
    assert etat["modeAccords"] == ("off" if "approvals" in config else None)
    # A key's value never enters the snapshot.
    assert "sk-" not in json.dumps(etat)


def test_consentement_reglages_dossier_et_port(home):
    ecrire(home / ".qel/rapports.json", '{"automatique": true, "decide_le": "2026-01-01", "source": "parcours"}')
    ecrire(home / ".local/share/fr.mervale.qel/reglages.json", '{"parcoursTermine": true}')
    ecrire(home / ".qel/.env", "API_SERVER_PORT=9001\n")
    etat = instantane(home)
    assert etat["rapportsAutomatiques"] is True
    assert etat["premierLancement"] is False
    assert etat["passerelle"]["port"] == 9001

    ecrire(home / ".qel/rapports.json", "{illisible")
    with tempfile.TemporaryDirectory() as ailleurs:
        etat = instantane(home, QEL_HOME=ailleurs)
        assert etat["qelHome"] == ailleurs
        assert etat["rapportsAutomatiques"] is None
    assert instantane(home, QEL_HOME=str(home))["qelHome"] == "~/"


def test_mode_direct(home):
    # The server's key in the keyring, a server that takes the connection and never answers, and a probe whose
    # limits the test sets far beyond its own life: the first probe is still pending when the snapshot is read,
    # however loaded the machine (without the key, or with a name that does not resolve, the attempt could
    # already have failed by then).
    with socket.create_server(("127.0.0.1", 0)) as muet, Trousseau(home / "trousseau") as trousseau:
        url = f"https://127.0.0.1:{muet.getsockname()[1]}"
        trousseau.ecrire("api:" + url, CLE)
        ecrire(home / ".local/share/fr.mervale.qel/serveur.json",
               json.dumps({"mode": "direct", "url": url, "version": "0.5.0"}))
        etat = instantane(home, DBUS_SESSION_BUS_ADDRESS=trousseau.adresse)
    assert etat["connexion"] == {"mode": "direct", "libelle": url, "nom": None,
                                 "versionServeur": "0.5.0", "trousseau": True}
    assert etat["passerelle"]["statut"] == "demarrage"


LONG = 50_000


@pytest.mark.parametrize("valeur, modele", [
    ("7" * LONG, None),
    ("-" + "7" * LONG, None),
    ("0x" + "f" * LONG, None),
    ("1." + "5" * LONG + "e3", None),
    ("7" * LONG + "b", "7" * LONG + "b"),
    ("'" + "7" * LONG + "'", "7" * LONG),
], ids=["entier", "negatif", "hexadecimal", "flottant", "texte", "cite"])
def test_scalaire_tres_long(home, valeur, modele):
    # A long number is checked in one pass: the snapshot runs at every start and must not overflow the stack.
    ecrire(home / ".qel/config.yaml", f"model: {valeur}\n")
    etat = instantane(home)
    assert (etat["modele"] or {}).get("modele") == modele
    assert etat["configure"] is (modele is not None)

"""Settings through the assistant's tool: the approval mode and the model choice, read back from the stand-in
tool's trace (which keeps each value only as its SHA-256), the assistant's files and the events."""
import hashlib
import json
import pathlib
import tempfile

import pytest

from installation import installer_outil
from passerelle_outils import (arreter_passerelles, ecrire_env_passerelle, lancer_passerelle_externe, scenarios_passerelle,
                               traces_passerelle)
from pilote import Pilote, environnement_isole
from sondes import sonder

SANS_SURVEILLANCE = "surveillance=600000"
CLE_FACTICE = "qel-desktop-sans-cle"
DISTANT = "Qel tourne sur votre serveur : son mode d’accord se règle là-bas (qel config set approvals.mode)."


def h(valeur):
    return "sha256:" + hashlib.sha256(valeur.encode()).hexdigest()


class Maison:
    def __init__(self, racine, installer=True):
        self.home = pathlib.Path(racine)
        self.qel = self.home / ".qel"
        self.app = self.home / ".local/share/fr.mervale.qel"
        self.qel.mkdir(parents=True, exist_ok=True)
        if installer:
            installer_outil(self.home)

    def outil(self, *scenarios):
        (self.qel / "outil-factice.json").write_text(json.dumps({"scenarios": list(scenarios)}))

    def ecritures(self):
        """The (key, hashed value) of every "config set" the tool received, in order."""
        chemin = self.qel / "outil-factice.trace"
        if not chemin.exists():
            return []
        appels = [json.loads(l) for l in chemin.read_text().splitlines() if l.strip()]
        return [(a["argv"][2], a["argv"][3]) for a in appels
                if a.get("evenement") == "appel" and a["argv"][:2] == ["config", "set"]]

    def effacer_trace(self):
        (self.qel / "outil-factice.trace").unlink(missing_ok=True)

    def demarrages(self):
        return traces_passerelle(self.home, "demarrage")

    def pilote(self):
        return Pilote(self.home, environnement_isole(self.home, QEL_DESKTOP_TEST_DELAIS=SANS_SURVEILLANCE))


@pytest.fixture
def maison():
    with tempfile.TemporaryDirectory(prefix="qel-reglages-") as d:
        m = Maison(d)
        try:
            yield m
        finally:
            arreter_passerelles(m.home)


def etats(p):
    return [m["charge"] for m in p.tous_evenements if m["evenement"] == "qel://etat"]


def modele(fournisseur, nom="m", base=None, cle=None):
    return {"config": {"fournisseur": fournisseur, "modele": nom, "baseUrl": base, "cle": cle}}


# --- Approval mode ---

def test_mode_accords_ecrit_puis_un_seul_instantane(maison):
    with maison.pilote() as p:
        assert p.appeler("ecrire_mode_accords", {"mode": "off"}) is None
        assert maison.ecritures() == [("approvals.mode", h("off"))]
        (etat,) = etats(p)
        assert etat["modeAccords"] == "off"
        assert "mode: off" in (maison.qel / "config.yaml").read_text()

        # Warnings on a success are not looked at.
        maison.outil("avertir")
        assert p.appeler("ecrire_mode_accords", {"mode": "smart"}) is None
        assert [e["modeAccords"] for e in etats(p)] == ["off", "smart"]


def test_mode_accords_refus_sans_outil_ni_instantane(maison):
    with maison.pilote() as p:
        for mode in ("Manual", " manual", "auto", "", "manual\n"):
            assert p.erreur("ecrire_mode_accords", {"mode": mode}) == \
                "Mode d’accord inconnu : " + mode.replace("\n", "\ufffd")
        maison.app.mkdir(parents=True, exist_ok=True)
        serveur = maison.app / "serveur.json"
        serveur.write_text(json.dumps({"mode": "ssh", "ssh": {"utilisateur": "u", "hote": "h", "port": 22}}))
        assert p.erreur("ecrire_mode_accords", {"mode": "manual"}) == DISTANT
        serveur.unlink()
        assert maison.ecritures() == []

        cas = [
            ("refus", "Qel a refusé le réglage approvals.mode : Error: bad value"),
            # Only blank lines on stderr: the last four lines of stdout.
            ("refus-sortie", "Qel a refusé le réglage approvals.mode : ligne 4 · ligne 5 · ligne 6 · ligne 7"),
        ]
        for scenario, texte in cas:
            maison.outil(scenario)
            avant = len(etats(p))
            assert p.erreur("ecrire_mode_accords", {"mode": "manual"}) == texte
            # A refusal publishes no snapshot with the refused mode; the app's own tasks (start-up, the server
            # file written and removed above) may publish theirs at any moment.
            assert all(e.get("modeAccords") != "manual" for e in etats(p)[avant:]), etats(p)[avant:]
    with tempfile.TemporaryDirectory() as vide:
        with Maison(vide, installer=False).pilote() as p:
            assert p.erreur("ecrire_mode_accords", {"mode": "manual"}) == "Qel n’est pas installé."
            assert etats(p) == []


# --- Model choice ---

@pytest.mark.parametrize("config, attendu", [
    (modele("custom", " qwen2.5:7b ", " \thttp://127.0.0.1:11434/v1// ", None),
     [("model.provider", "custom"), ("model.base_url", "http://127.0.0.1:11434/v1"),
      ("model.api_key", CLE_FACTICE), ("model.default", "qwen2.5:7b")]),
    (modele("custom", "mistral-large", "https://api.mistral.ai/v1", " sk-m "),
     [("model.provider", "custom"), ("model.base_url", "https://api.mistral.ai/v1"), ("model.api_key", "sk-m"),
      ("model.default", "mistral-large")]),
    (modele("anthropic", "claude-sonnet-4-5", "http://ignoree", "  sk-ant-1 \u00a0"),
     [("model.provider", "anthropic"), ("model.default", "claude-sonnet-4-5"), ("ANTHROPIC_API_KEY", "sk-ant-1")]),
    (modele("gemini", "gemini-2.5-pro", None, "AIza-1"),
     [("model.provider", "gemini"), ("model.default", "gemini-2.5-pro"), ("GOOGLE_API_KEY", "AIza-1")]),
    (modele("openrouter", "openai/gpt-5", None, "  "),
     [("model.provider", "openrouter"), ("model.default", "openai/gpt-5")]),
    (modele("openrouter", "openai/gpt-5", None, "sk-or-1"),
     [("model.provider", "openrouter"), ("model.default", "openai/gpt-5"), ("OPENROUTER_API_KEY", "sk-or-1")]),
    (modele("openai-api", "gpt-5", None, "sk-1"),
     [("model.provider", "openai-api"), ("model.default", "gpt-5"), ("OPENAI_API_KEY", "sk-1")]),
    (modele("lmstudio", "llama", "http://127.0.0.1:1234/v1", "lm-1"),
     [("model.provider", "lmstudio"), ("model.default", "llama"), ("LM_API_KEY", "lm-1")]),
    (modele("mistral", "mistral-large", None, "sk-perdue"),
     [("model.provider", "mistral"), ("model.default", "mistral-large")]),
])
def test_ecritures_par_famille(maison, config, attendu):
    with maison.pilote() as p:
        assert p.appeler("enregistrer_modele", config) is None
        assert maison.ecritures() == [(k, h(v)) for k, v in attendu]
        (etat,) = etats(p)
        assert etat["modele"]["fournisseur"] == config["config"]["fournisseur"]
        assert etat["modele"]["modele"] == config["config"]["modele"].strip()
    ecrits = dict(attendu)
    env = (maison.qel / ".env").read_text() if (maison.qel / ".env").exists() else ""
    for cle, valeur in ecrits.items():
        if cle.isupper():
            assert f"{cle}={valeur}\n" in env


def test_refus_avant_toute_ecriture(maison):
    with maison.pilote() as p:
        assert p.erreur("enregistrer_modele", modele("anthropic", " \u3000 ", None, "sk")) == "Choisissez un modèle."
        for base in (None, "  ", "\t"):
            assert p.erreur("enregistrer_modele", modele("custom", "m", base)) == "Indiquez l’adresse du service."
        assert "caractère de contrôle" in p.erreur("enregistrer_modele",
                                                   modele("anthropic", "m", None, "sk\nAPI_SERVER_HOST=0.0.0.0"))
        assert "missing field `modele`" in p.erreur("enregistrer_modele", {"config": {"fournisseur": "custom"}})
        assert maison.ecritures() == []
        assert etats(p) == []


def test_un_refus_remet_le_choix_precedent(maison):
    with maison.pilote() as p:
        p.appeler("enregistrer_modele", modele("anthropic", "claude-sonnet-4-5", None, "sk-ant-1"))
        maison.effacer_trace()
        p.vider_evenements()
        avant = len(etats(p))

        maison.outil("refus:model.default")
        texte = p.erreur("enregistrer_modele", modele("custom", "qwen", "http://127.0.0.1:11434/v1"))
        assert texte == "Qel a refusé le réglage model.default : Error: bad value"
        # The settings this call changed are put back, newest first; the assistant keeps a coherent choice.
        assert maison.ecritures() == [
            ("model.provider", h("custom")), ("model.base_url", h("http://127.0.0.1:11434/v1")),
            ("model.api_key", h(CLE_FACTICE)), ("model.default", h("qwen")), ("model.provider", h("anthropic"))]
        assert len(etats(p)) == avant
        assert p.appeler("etat_qel")["modele"]["fournisseur"] == "anthropic"
        assert p.appeler("etat_qel")["modele"]["modele"] == "claude-sonnet-4-5"


def test_une_cle_n_apparait_nulle_part(maison):
    cle = "sk-ant-api03-secrete-0123456789"
    with maison.pilote() as p:
        # A careless tool repeats the value it refuses: the message hides it.
        maison.outil("refus-echo:ANTHROPIC_API_KEY")
        texte = p.erreur("enregistrer_modele", modele("anthropic", "claude", None, cle))
        assert texte == "Qel a refusé le réglage ANTHROPIC_API_KEY : Error: invalid value '•••' for ANTHROPIC_API_KEY"
        maison.outil("refus-echo:model.api_key")
        texte = p.erreur("enregistrer_modele", modele("custom", "m", "http://127.0.0.1:1/v1", cle))
        assert cle not in texte and "•••" in texte
        maison.outil()
        p.appeler("enregistrer_modele", modele("anthropic", "claude", None, cle))
        sortie = json.dumps(p.tous_evenements)
    assert cle not in sortie and cle not in p.stderr.decode(errors="replace")
    assert cle not in (maison.qel / "outil-factice.trace").read_text()
    for fichier in maison.app.glob("*"):
        if fichier.is_file():
            assert cle not in fichier.read_text(errors="replace"), fichier


def test_redemarrage_seulement_quand_prete(maison):
    with maison.pilote() as p:
        # Stopped: the choice is written and nothing is started.
        assert p.appeler("enregistrer_modele", modele("openrouter", "openai/gpt-5")) is None
        assert maison.demarrages() == []

        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "prete"
        (premier,) = maison.demarrages()
        p.vider_evenements()
        avant = len(etats(p))
        assert p.appeler("enregistrer_modele", modele("anthropic", "claude-opus-4-1", None, "sk-ant-1")) is None
        demarrages = maison.demarrages()
        assert len(demarrages) == 2 and demarrages[1]["pid"] != premier["pid"]
        nouveaux = etats(p)[avant:]
        assert len(nouveaux) == 1
        assert nouveaux[0]["passerelle"]["statut"] == "prete"
        assert nouveaux[0]["modele"]["modele"] == "claude-opus-4-1"

        # A refused write: no restart, no snapshot.
        maison.outil("refus:model.default")
        p.erreur("enregistrer_modele", modele("openrouter", "openai/gpt-5"))
        assert len(maison.demarrages()) == 2 and len(etats(p)) == avant + 1
        p.appeler("arreter_passerelle")


def test_redemarrage_annonce_avant_l_arret(maison):
    """The restart after a save is another start of the gateway from before the old one is stopped: a snapshot
    taken while it stops already names the new generation (a run of before is no longer followed there), and the
    new process, once seen, does not move it again."""
    scenarios_passerelle(maison.home, "arret-lent:2")
    with maison.pilote() as p:
        generation = p.appeler("demarrer_passerelle")["generation"]
        sauvegarde = p.envoyer("enregistrer_modele", modele("anthropic", "claude-opus-4-1", None, "sk-ant-1"))
        assert sonder(lambda: traces_passerelle(maison.home, "signal"), delai=60)
        pendant = p.appeler("etat_qel")["generation"]
        assert "erreur" not in p.reponse(sauvegarde)
        assert len(maison.demarrages()) == 2
        vus = [pendant, etats(p)[-1]["generation"], p.appeler("etat_qel")["generation"]]
        assert vus == [generation + 1] * 3
        p.appeler("arreter_passerelle")


def test_passerelle_externe_laissee_en_paix(maison):
    """A gateway started by someone else answers with our key: the choice is written, nothing is restarted."""
    ecrire_env_passerelle(maison.home, "k" * 20)
    commande = maison.home / ".local/share/qel/current/venv/bin/qel"
    lancer_passerelle_externe(commande, environnement_isole(maison.home), maison.home)
    with maison.pilote() as p:
        assert p.appeler("demarrer_passerelle")["passerelle"]["statut"] == "externe"
        assert p.appeler("enregistrer_modele", modele("gemini", "gemini-2.5-pro", None, "AIza-1")) is None
        assert len(maison.demarrages()) == 1
        assert etats(p)[-1]["passerelle"]["statut"] == "externe"

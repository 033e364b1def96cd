"""Problem reports through the headless driver, against the stand-in project site on 127.0.0.1.

The report request's limit and the automatic sender's waits are shortened through QEL_DESKTOP_TEST_DELAIS.
"""
import json
import pathlib
import re
import time

import pytest

from pilote import Pilote, environnement_isole
from site_projet import SiteProjet

DELAIS = "rapports_totale=3000,rapports_connexion=3000,rapports_premiere=1500,rapports_periode=600000"
CLES = ["source", "consentement", "version", "systeme", "etape", "message", "journal"]


@pytest.fixture
def site():
    with SiteProjet() as s:
        yield s


def pilote(tmp_path, site, **extra):
    home = tmp_path / "home"
    home.mkdir(exist_ok=True)
    env = environnement_isole(home, QEL_DESKTOP_TEST_DELAIS=DELAIS, no_proxy="127.0.0.1,localhost", **extra)
    if site is not None:
        env.setdefault("QEL_DESKTOP_RAPPORTS_URL", site.url + "/api/rapports/")
    return Pilote(home=home, env=env)


def dossier_app(p):
    return p.home / ".local/share/fr.mervale.qel"


def attendre(condition, delai=20):
    fin = time.monotonic() + delai
    while time.monotonic() < fin:
        if condition():
            return True
        time.sleep(0.05)
    return False


def test_preparer_puis_envoyer(tmp_path, site):
    with pilote(tmp_path, site) as p:
        (dossier_app(p)).mkdir(parents=True, exist_ok=True)
        (dossier_app(p) / "passerelle.log").write_text(f"demarrage\nOPENAI_API_KEY=abcdef {p.home}/x\n")
        r = p.appeler("preparer_rapport", {"etape": "passerelle", "message": "écrire à jean@exemple.fr"})
        assert list(r) == CLES
        assert r["consentement"] is False
        assert r["message"] == "écrire à <e-mail retiré>"
        assert r["journal"] == "demarrage\nOPENAI_API_KEY=<retiré> ~/x"
        assert r["systeme"]["detail"] == "Qel Doveroz 0.1.5 · Qel non installé · passerelle arrêtée"

        r.update(source="qel-desktop-test", message=f"voir {p.home}/y", contact="  moi  ")
        assert p.appeler("envoyer_rapport", {"rapport": r}) == {"id": "R-42"}
        envoi = site.rapports[-1]
        assert envoi["chemin"] == "/api/rapports"
        assert envoi["entetes"]["user-agent"] == "qel-desktop/0.1.5"
        assert envoi["entetes"]["content-type"] == "application/json"
        corps = json.loads(envoi["corps"])
        assert list(corps) == CLES + ["contact"]
        assert envoi["corps"] == json.dumps(corps, ensure_ascii=False, separators=(",", ":")).encode()
        assert corps["source"] == "qel-desktop" and corps["consentement"] is True
        assert corps["message"] == "voir ~/y" and corps["contact"] == "moi"

        # A blank report is refused before any request; a bad argument by the dispatcher's check.
        n = len(site.rapports)
        assert p.erreur("envoyer_rapport", {"rapport": {**r, "message": "  ", "journal": ""}}) == \
            "Décrivez le problème en quelques mots."
        assert "occurrences" in p.erreur("envoyer_rapport", {"rapport": {**r, "occurrences": -1}})
        assert len(site.rapports) == n
        assert p.appeler("nettoyer_texte", {"texte": f"{p.home}/a sk-abcdefghijkl1234"}) == "~/a <clé retirée>"


REPONSES = [
    ((201, b'{"id":"R-42"}'), {"id": "R-42"}),
    ((200, b'{"id":""}'), {"id": ""}),
    ((200, b'{"id":42}'), "Réponse inattendue du site (pas de référence)."),
    ((200, b""), "Réponse inattendue du site (pas de référence)."),
    ((400, b'{"erreur":"champ manquant"}'), "Le site a refusé le rapport (400) : champ manquant"),
    ((400, b"<html>non</html>"), "Le site a refusé le rapport (400) : erreur inconnue"),
    ((204, b""), "Le site a refusé le rapport (204) : erreur inconnue"),
    ((302, b""), "Le site a refusé le rapport (302) : erreur inconnue"),
    ((413, b""), "Le rapport est trop gros. Raccourcissez la description."),
    ((429, b""), "Trop de rapports envoyés à la suite. Réessayez dans quelques minutes."),
    ((502, b""), "Le site de Qel est indisponible (502). Réessayez plus tard."),
    ("silence", re.compile(r"^Le site de Qel est injoignable : .+\. Réessayez plus tard\.$")),
    ("coupe", re.compile(r"^Le site de Qel est injoignable : .+\. Réessayez plus tard\.$")),
]


def test_reponses_du_site(tmp_path, site):
    with pilote(tmp_path, site) as p:
        rapport = p.appeler("preparer_rapport", {"etape": "autre", "message": "m"})
        site.reponses_rapports = [r for r, _ in REPONSES]
        for reponse, attendu in REPONSES:
            r = p.reponse(p.envoyer("envoyer_rapport", {"rapport": rapport}))
            if isinstance(attendu, dict):
                assert r.get("ok") == attendu, reponse
            elif isinstance(attendu, str):
                assert r.get("erreur") == attendu, reponse
            else:
                assert attendu.match(r.get("erreur", "")), (reponse, r)
        assert len(site.rapports) == len(REPONSES)


def test_interrupteur_et_adresse_non_locale(tmp_path, site):
    # QEL_RAPPORTS off refuses with no request; a look-alike of a local address is ignored, so the switch holds.
    with pilote(tmp_path, None, QEL_RAPPORTS=" Non ",
                QEL_DESKTOP_RAPPORTS_URL=f"http://localhost.{site.port}.invalid/api") as p:
        rapport = p.appeler("preparer_rapport", {"etape": "autre", "message": "m"})
        assert p.erreur("envoyer_rapport", {"rapport": rapport}) == "Envoi des rapports coupé (QEL_RAPPORTS=0)."
    assert site.rapports == []
    # To this computer the switch does not apply.
    with pilote(tmp_path, site, QEL_RAPPORTS="0") as p:
        rapport = p.appeler("preparer_rapport", {"etape": "autre", "message": "m"})
        assert p.appeler("envoyer_rapport", {"rapport": rapport}) == {"id": "R-42"}


def test_rapports_automatiques(tmp_path, site):
    with pilote(tmp_path, site) as p:
        attente = dossier_app(p) / "rapports-en-attente"
        # Undecided: nothing is queued.
        assert p.appeler("etat_qel")["rapportsAutomatiques"] is None
        assert p.appeler("signaler_erreur_interface", {"message": "TypeError 12", "pile": None}) is False

        d = p.appeler("decider_rapports_automatiques", {"automatique": True})
        assert list(d) == ["automatique", "decide_le", "source"] and d["automatique"] is True
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", d["decide_le"]) and d["source"] == "qel-desktop"
        assert p.evenement("qel://etat")["rapportsAutomatiques"] is True
        assert json.loads((p.home / ".qel/rapports.json").read_text()) == d

        avant = int(time.time())
        assert p.appeler("signaler_erreur_interface", {"message": "TypeError 12", "pile": "at f\n"}) is True
        noms = [f.name for f in attente.glob("*.json")] if attente.exists() else []
        # The sender may already have taken it; the site then holds it.
        if not noms:
            assert len(site.rapports) == 1
        else:
            assert len(noms) == 1 and re.fullmatch(r"(\d+)-[0-9a-f]{16}\.json", noms[0])
            assert int(noms[0].split("-")[0]) >= avant
        # A repeat within six hours only counts.
        assert p.appeler("signaler_erreur_interface", {"message": "TypeError 13", "pile": "at f\n"}) is False

        # The sender's first pass delivers it.
        assert attendre(lambda: len(site.rapports) == 1 and not list(attente.glob("*.json")))
        corps = json.loads(site.rapports[0]["corps"])
        assert corps["automatique"] is True and corps["occurrences"] == 1 and corps["etape"] == "interface"
        assert corps["message"] == "Rapport automatique : Erreur de l’interface : TypeError 12\nat f"
        fichier_etat = dossier_app(p) / "rapports-automatiques.json"
        # The delivery is written down just after the file goes.
        assert attendre(lambda: len(json.loads(fichier_etat.read_text())["envois"]) == 1)
        assert list(json.loads(fichier_etat.read_text())["signatures"].values())[0]["repetitions"] == 1

        # Refusing removes whatever waits, and the snapshot says so.
        site.reponses_rapports = [(502, b"")]
        assert p.appeler("signaler_erreur_interface", {"message": "autre chose", "pile": None}) is True
        assert attendre(lambda: len(site.rapports) == 2)
        assert len(list(attente.glob("*.json"))) == 1
        p.vider_evenements()
        assert p.appeler("decider_rapports_automatiques", {"automatique": False})["automatique"] is False
        assert p.evenement("qel://etat")["rapportsAutomatiques"] is False
        assert not attente.exists()
        assert p.appeler("etat_qel")["rapportsAutomatiques"] is False

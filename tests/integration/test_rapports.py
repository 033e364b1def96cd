"""Problem reports through the headless driver, against the stand-in project site on 127.0.0.1.

The report request's limit and the automatic sender's waits are shortened through QEL_DESKTOP_TEST_DELAIS.
"""
import base64
import json
import pathlib
import re
import time

import pytest

from pilote import Pilote, environnement_isole
from site_projet import SiteProjet
from sondes import sonder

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
        assert sonder(lambda: len(site.rapports) == 1 and not list(attente.glob("*.json")))
        corps = json.loads(site.rapports[0]["corps"])
        assert corps["automatique"] is True and corps["occurrences"] == 1 and corps["etape"] == "interface"
        assert corps["message"] == "Rapport automatique : Erreur de l’interface : TypeError 12\nat f"
        fichier_etat = dossier_app(p) / "rapports-automatiques.json"
        # The delivery is written down just after the file goes.
        assert sonder(lambda: len(json.loads(fichier_etat.read_text())["envois"]) == 1)
        assert list(json.loads(fichier_etat.read_text())["signatures"].values())[0]["repetitions"] == 1

        # Refusing removes whatever waits, and the snapshot says so.
        site.reponses_rapports = [(502, b"")]
        assert p.appeler("signaler_erreur_interface", {"message": "autre chose", "pile": None}) is True
        assert sonder(lambda: len(site.rapports) == 2)
        assert len(list(attente.glob("*.json"))) == 1
        p.vider_evenements()
        assert p.appeler("decider_rapports_automatiques", {"automatique": False})["automatique"] is False
        assert p.evenement("qel://etat")["rapportsAutomatiques"] is False
        assert not attente.exists()
        assert p.appeler("etat_qel")["rapportsAutomatiques"] is False


# --- Cleaning: every shape a secret takes, and the secrets the program knows ---

# The gateway's key in a shape no rule knows: only its word-for-word removal takes it.
CLE_PASSERELLE = "Gw7!kQ2#pL9$zR4x"
UTILISATEUR = "jdupont"


def pilote_secrets(tmp_path, site, **extra):
    p = pilote(tmp_path, site, USER=UTILISATEUR, **extra)
    (p.home / ".qel").mkdir(exist_ok=True)
    (p.home / ".qel/.env").write_text(f"API_SERVER_KEY={CLE_PASSERELLE}\nOPENROUTER_API_KEY=or-cle-fournisseur-42\n"
                                      "API_SERVER_PORT=8642\n")
    return p


NETTOYAGES = [
    ("xai-AbCdEfGhIj0123456789kl fin", "<clé retirée> fin"),
    ("gsk_AbCdEfGhIj0123456789 fin", "<clé retirée> fin"),
    ("hf_AbCdEfGhIj0123456789 fin", "<clé retirée> fin"),
    ("sk_live_AbCdEfGhIj0123 et rk_test_AbCdEfGhIj0123", "<clé retirée> et <clé retirée>"),
    ("glpat-AbCdEfGhIj0123456789", "<clé retirée>"),
    ("sk-ant-api03-AbCdEfGhIj0123456789", "<clé retirée>"),
    ("Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: Basic <jeton retiré>"),
    ("jeton eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.abc_DEF-123 fin", "jeton <jeton retiré> fin"),
    ("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQUJD+/==\n-----END OPENSSH PRIVATE KEY-----\nfin",
     "<clé privée retirée>\nfin"),
    ("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nMIIEow", "<clé privée retirée>"),
    ("API_SERVER_KEY=abc123def suite", "API_SERVER_KEY=<retiré> suite"),
    ("passphrase=hunter2 pwd=hunter3", "passphrase=<retiré> pwd=<retiré>"),
    ('{"password": "a b\\"c", "n": 1}', '{"password": "<retiré>", "n": 1}'),
    ('{"apiKey":"xyz"}', '{"apiKey":"<retiré>"}'),
    ('{"cle": "secret"}', '{"cle": "<retiré>"}'),
    ("https://alice:p@ss:w0rd!@db.exemple.fr/base", "https://alice:<retiré>@db.exemple.fr/base"),
    ("user:p@ss!word@host fin", "user:<retiré>@host fin"),
    # What the program knows: the gateway's and a provider's key in .env, the user's name.
    (f"clé {CLE_PASSERELLE} vue", "clé <secret retiré> vue"),
    ("cle=or-cle-fournisseur-42", "cle=<secret retiré>"),
    (f"compte {UTILISATEUR} connecté, pas {UTILISATEUR}x", f"compte <utilisateur> connecté, pas {UTILISATEUR}x"),
    # One placeholder per secret, whichever step takes it first; and the SSH password's shapes.
    (f"API_SERVER_KEY={CLE_PASSERELLE} suite", "API_SERVER_KEY=<secret retiré> suite"),
    ("OPENROUTER_API_KEY=or-cle-fournisseur-42", "OPENROUTER_API_KEY=<secret retiré>"),
    (f'{{"api_key": "{CLE_PASSERELLE}"}}', '{"api_key": "<retiré>"}'),
    ("mot de passe SSH : hunter2 fin", "mot de passe SSH : <retiré> fin"),
    (f"mot de passe SSH : {CLE_PASSERELLE}", "mot de passe SSH : <secret retiré>"),
    ("sshpass -p hunter2 ssh moi@hote", "sshpass -p <retiré> ssh moi@hote"),
    ("sshpass -e -p'mon secret' ssh", "sshpass -e -p<retiré> ssh"),
    (f"sshpass -p {CLE_PASSERELLE} ssh", "sshpass -p <secret retiré> ssh"),
    # Nothing to remove.
    ("Basic configuration faite, clear: oui", "Basic configuration faite, clear: oui"),
    ('{"clear": "x", "cycle": "y"}', '{"clear": "x", "cycle": "y"}'),
]


def test_nettoyage_de_chaque_forme(tmp_path, site):
    with pilote_secrets(tmp_path, site) as p:
        for texte, attendu in NETTOYAGES:
            assert p.appeler("nettoyer_texte", {"texte": texte}) == attendu, texte


def test_rapport_du_journal_de_la_passerelle_sans_sa_cle(tmp_path, site):
    with pilote_secrets(tmp_path, site) as p:
        dossier_app(p).mkdir(parents=True, exist_ok=True)
        (dossier_app(p) / "passerelle.log").write_text(
            f"=== démarrage\nAPI_SERVER_KEY={CLE_PASSERELLE}\nrequête refusée : clé {CLE_PASSERELLE}\n"
            f'{{"key": "{CLE_PASSERELLE}"}}\nX-Key:{CLE_PASSERELLE}.\n')
        r = p.appeler("preparer_rapport", {"etape": "passerelle", "message": f"ma clé {CLE_PASSERELLE}"})
        assert CLE_PASSERELLE not in json.dumps(r, ensure_ascii=False)
        assert "<secret retiré>" in r["journal"] and r["journal"].startswith("=== démarrage\n")
        assert p.appeler("envoyer_rapport", {"rapport": r}) == {"id": "R-42"}
        assert CLE_PASSERELLE.encode() not in site.rapports[-1]["corps"]


def test_chaque_champ_du_rapport_nettoye(tmp_path, site):
    # The contact, the version and the source are texts of the report like the others: the keys the app knows go,
    # in a manual report and in a pending automatic one alike; the contact keeps its e-mail address.
    home = tmp_path / "home"
    consentir(home)
    champs = {"contact": f"jean@exemple.fr, clé or-cle-fournisseur-42 {CLE_PASSERELLE}",
              "version": f"0.1.5 {CLE_PASSERELLE}", "source": f"qel-desktop sk-ant-api03-AbCdEfGhIj0123456789",
              "etape": f"interface {CLE_PASSERELLE}"}
    attente = ecrire_en_attente(home / ".local/share/fr.mervale.qel", 1, champs=champs)
    with pilote_secrets(tmp_path, site) as p:
        assert sonder(lambda: len(site.rapports) == 1 and not list(attente.glob("*.json")))
        r = p.appeler("preparer_rapport", {"etape": "autre", "message": "m"})
        assert p.appeler("envoyer_rapport", {"rapport": {**r, **champs}}) == {"id": "R-42"}
    for envoi in site.rapports:
        corps = envoi["corps"]
        assert CLE_PASSERELLE.encode() not in corps and b"or-cle-fournisseur" not in corps and b"sk-ant" not in corps
        envoye = json.loads(corps)
        assert envoye["contact"] == "jean@exemple.fr, clé <secret retiré> <secret retiré>"
        assert envoye["version"] == "0.1.5 <secret retiré>"


# Shapes of secrets that once left in a report whole or in part, each with a piece of it that must never leave.
FORMES_SECRETES = [
    ("Eby8vdM02xNOcqFl", "DefaultEndpointsProtocol=https;AccountName=demo;AccountKey=Eby8vdM02xNOcqFlqUw+K1SZ==;"
                         "EndpointSuffix=core.windows.net"),
    ("AbCdSasSig2BEf", "https://demo.blob.core.windows.net/c/f.txt?sv=2022-11-02&sp=r&sig=AbCdSasSig2BEf%3D"),
    ("XXXXslackXXXX", "https://hooks.slack.com/services/T00000000/B00000000/XXXXslackXXXX1234"),
    ("discordWebhookTok", "https://discord.com/api/webhooks/123456789012345678/discordWebhookTok_abc-123"),
    ("ZnCjm1XVW7vRze4b", "bot MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs"),
    ("AAHdqTcvCH1vGWJx", "https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/getMe"),
    ("MfKQ9r8GKYqrTwjU", "whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw"),
    ("TwL2iGABf9DHoTf", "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"),
    ("tok3nDrfValue", "Authorization: Token tok3nDrfValue"),
    ("premierCookie", "Cookie: sessionid=premierCookie; theme=sombre"),
    ("lQOYBGXpgBody", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGXpgBody\n-----END PGP PRIVATE KEY BLOCK-----"),
    ("AAAAIGputtyPriv", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPublic-Lines: 1\nAAAAC3pub\n"
                        "Private-Lines: 1\nAAAAIGputtyPriv\nPrivate-MAC: 0a1b2c"),
    ("redisPassw0rd", "redis://:redisPassw0rd@cache:6379/0"),
    ("dXNlcjpkb2NrZX", '{"auths": {"registre.local": {"auth": "dXNlcjpkb2NrZXJwYXNz"}}}'),
    ("curlPassw0rd", "curl -u alice:curlPassw0rd https://api.local/"),
    ("mysqlPassw0rd", "mysql -h db -u root -pmysqlPassw0rd app"),
    ("deux trois", 'export X_SECRET="un deux trois"'),
]


def textes_envoyes(envoi):
    corps = json.loads(envoi["corps"])
    return [envoi["corps"].decode(), json.dumps(corps, ensure_ascii=False)] + \
        [v for v in [corps["message"], corps["journal"], corps.get("contact")] if v]


def test_aucune_forme_secrete_ne_part(tmp_path, site):
    # Planted in the gateway's log, a manual report's description and contact, and an interface error.
    lignes = "\n".join(t for _, t in FORMES_SECRETES)
    with pilote(tmp_path, site) as p:
        dossier_app(p).mkdir(parents=True, exist_ok=True)
        (dossier_app(p) / "passerelle.log").write_text(f"démarrage\n{lignes}\nfin\n")
        for _, texte in FORMES_SECRETES:
            r = p.appeler("preparer_rapport", {"etape": "passerelle", "message": f"voir {texte}"})
            envoi = {**r, "contact": f"jean@exemple.fr {texte}"}
            assert p.appeler("envoyer_rapport", {"rapport": envoi}) == {"id": "R-42"}
        p.appeler("decider_rapports_automatiques", {"automatique": True})
        assert p.appeler("signaler_erreur_interface", {"message": "TypeError fuite", "pile": lignes}) is True
        assert sonder(lambda: any(json.loads(e["corps"]).get("automatique") for e in site.rapports))
    assert len(site.rapports) == len(FORMES_SECRETES) + 1
    for envoi in site.rapports:
        for texte in textes_envoyes(envoi):
            for secret, _ in FORMES_SECRETES:
                assert secret not in texte, (secret, texte[:300])
        corps = json.loads(envoi["corps"])
        # What surrounds the secrets still goes: the journal whole, the contact's address.
        assert corps["journal"].startswith("démarrage\n") and corps["journal"].endswith("\nfin")
        assert "AccountName=demo" in corps["journal"] and "<clé privée retirée>" in corps["journal"]
        if not corps.get("automatique"):
            assert corps["contact"].startswith("jean@exemple.fr ")
    automatique = next(json.loads(e["corps"]) for e in site.rapports if json.loads(e["corps"]).get("automatique"))
    assert automatique["message"].startswith("Rapport automatique : Erreur de l’interface : TypeError fuite\n")
    assert "https://api.telegram.org/bot<jeton retiré>/getMe" in automatique["message"]


def ecrire_en_attente(app, n, journal="", message="m", champs=None):
    attente = app / "rapports-en-attente"
    attente.mkdir(parents=True, exist_ok=True)
    for i in range(n):
        r = {"source": "qel-desktop", "consentement": True, "version": "0.1.4",
             "systeme": {"os": "linux", "version": "Debian", "arch": "x86_64", "detail": "d"},
             "etape": "interface", "message": f"{message} {i}", "journal": journal, "automatique": True,
             "occurrences": 1, **(champs or {})}
        (attente / f"{1700000000 + i}-{i:016x}.json").write_text(json.dumps(r, separators=(",", ":")))
    return attente


def consentir(home):
    (home / ".qel").mkdir(parents=True, exist_ok=True)
    (home / ".qel/rapports.json").write_text('{"automatique": true, "decide_le": "x", "source": "qel-desktop"}')


def test_rapport_en_attente_nettoye_et_borne_avant_l_envoi(tmp_path, site):
    # Written by an older version, or by hand: a 15 MB journal with a key and the home folder in it.
    home = tmp_path / "home"
    consentir(home)
    ligne = f"trace sk-ant-api03-AbCdEfGhIj0123456789 {home}/projet " + "x" * 60 + "\n"
    journal = ligne * (15_000_000 // len(ligne)) + "dernière ligne\n"
    attente = ecrire_en_attente(home / ".local/share/fr.mervale.qel", 1, journal=journal,
                                message=f"{home}/z sk-ant-api03-AbCdEfGhIj0123456789")
    with pilote(tmp_path, site) as p:
        assert sonder(lambda: len(site.rapports) == 1 and not list(attente.glob("*.json")), delai=60)
    corps = site.rapports[0]["corps"]
    assert len(corps) < 200_000
    envoye = json.loads(corps)
    assert b"sk-ant" not in corps and str(home).encode() not in corps
    assert envoye["journal"].endswith("dernière ligne") and len(envoye["journal"].splitlines()) <= 300
    assert envoye["message"] == "~/z <clé retirée> 0"


def test_journal_du_rapport_manuel_borne(tmp_path, site):
    lignes = [f"ligne {i} " + "y" * 90 for i in range(40_000)]
    with pilote(tmp_path, site) as p:
        r = p.appeler("preparer_rapport", {"etape": "passerelle", "message": "lent"})
        r["journal"] = "\n".join(lignes)
        assert p.appeler("envoyer_rapport", {"rapport": r}) == {"id": "R-42"}
    envoye = json.loads(site.rapports[-1]["corps"])
    assert envoye["journal"].splitlines() == lignes[-300:]


def test_deux_envoyeurs_un_seul_envoi_par_rapport(tmp_path, site):
    home = tmp_path / "home"
    consentir(home)
    attente = ecrire_en_attente(home / ".local/share/fr.mervale.qel", 8)
    # Answers that take a while: both senders' passes overlap for their whole length.
    site.attente_rapports = 0.3
    with pilote(tmp_path, site), pilote(tmp_path, site):
        assert sonder(lambda: not list(attente.glob("*.json")), delai=60)
    # Both have ended: no POST can follow.
    messages = sorted(json.loads(r["corps"])["message"] for r in site.rapports)
    assert messages == sorted(f"m {i}" for i in range(8))


# --- Secrets by family: several made-up values of each, through nettoyer_texte and in every field of a report ---

def b64(texte, largeur=None):
    codes = base64.b64encode(texte.encode() if isinstance(texte, str) else texte).decode()
    return codes if not largeur else "\n".join(codes[i:i + largeur] for i in range(0, len(codes), largeur))


def pem(genre, corps="MIIEsynthetiqueNonSecretAbCdEfGhIjKlMnOpQrSt0123456789xyz"):
    return f"-----BEGIN {genre}-----\n{corps}\n{corps[::-1]}\n-----END {genre}-----\n"


OPENSSH = pem("OPENSSH PRIVATE KEY", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZWQyNTUx")
COMPTE_SERVICE = json.dumps({"type": "service_account", "project_id": "projet-exemple", "private_key_id": "0a1b2c",
                             "private_key": pem("PRIVATE KEY"), "client_email": "robot@projet-exemple.iam"})
AUTHS = json.dumps({"auths": {"registre.exemple.fr": {"auth": b64("alice:motDePasseSynthetique")}}})
K, I, C, J, R = "<clé privée retirée>", "<identifiants retirés>", "<clé retirée>", "<jeton retiré>", "<retiré>"
# Made-up tokens of random shape (none is a real credential).
JETON_A = "Xa9Kq2Lm7Pz4Vb8Nc1Rt6Yw3Ej5Hs0GdQu"
JETON_B = "hT4pW9zQ2sL7vB1nK8mR3xC6yF0gD5jA+e/u1Zq=="
JETON_C = "Vq7LmZ0x_Rb2Nk9Ts4Wc8Py1Hd6Fj3Ge5-Au"

# (family, text, what nettoyer_texte answers, a piece of the secret that must never leave in any field)
FAMILLES = [
    ("clé en base64", f"    client-key-data: {b64(pem('RSA PRIVATE KEY'))}\n    user: admin",
     f"    client-key-data: {K}\n    user: admin", b64(pem("RSA PRIVATE KEY"))[40:72]),
    ("clé en base64", f"tls.key: {b64(pem('EC PRIVATE KEY'))}", f"tls.key: {K}", b64(pem("EC PRIVATE KEY"))[40:72]),
    ("clé en base64", f"$ base64 ~/.ssh/id_ed25519\n{b64(OPENSSH, 76)}\nfin", f"$ base64 ~/.ssh/id_ed25519\n{K}\nfin",
     b64(OPENSSH)[80:110]),
    ("clé en base64", f"certificats : {b64(pem('CERTIFICATE') + pem('PRIVATE KEY'))}", f"certificats : {K}",
     b64(pem("CERTIFICATE") + pem("PRIVATE KEY"))[200:230]),
    ("clé en base64", f"GOOGLE_CREDENTIALS_B64 vaut {b64(COMPTE_SERVICE)}", f"GOOGLE_CREDENTIALS_B64 vaut {K}",
     b64(COMPTE_SERVICE)[100:130]),
    ("clé en base64", f"putty : {b64('PuTTY-User-Key-File-3: ssh-ed25519' + chr(10) + 'Encryption: none')}",
     f"putty : {K}", b64("PuTTY-User-Key-File-3: ssh-ed25519")[4:30]),
    ("PEM échappé dans du JSON",
     '{"valeur": "-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANsynthetique\\nQUJD\\n-----END PRIVATE KEY-----\\n", "n": 1}',
     f'{{"valeur": "{K}\\n", "n": 1}}', "MIIEvQIBADANsynthetique"),
    ("PEM échappé dans du JSON", '{"k": "-----BEGIN EC PRIVATE KEY-----\\nMHcCAQEEIsynthetique", "fin": true}',
     f'{{"k": "{K}", "fin": true}}', "MHcCAQEEIsynthetique"),
    ("identifiants en base64", f".dockerconfigjson: {b64(AUTHS)}", f".dockerconfigjson: {I}", b64(AUTHS)[20:50]),
    ("identifiants en base64", f"DOCKER_AUTH_CONFIG={b64(AUTHS)}", f"DOCKER_AUTH_CONFIG={I}", b64(AUTHS)[20:50]),
    (".netrc", "machine api.exemple.fr login alice password s3cr3tNetrcSynth",
     f"machine api.exemple.fr login alice password {R}", "s3cr3tNetrcSynth"),
    (".netrc", "machine git.exemple.fr\n  login bob\n  password n3trcMultiLigne\nmachine x",
     f"machine git.exemple.fr\n  login bob\n  password {R}\nmachine x", "n3trcMultiLigne"),
    (".netrc", "default login anonyme password netrcDefautSynth", f"default login anonyme password {R}",
     "netrcDefautSynth"),
    (".pgpass", "db.exemple.fr:5432:app:alice:pgPassSynth42", f"db.exemple.fr:5432:app:alice:{R}", "pgPassSynth42"),
    (".pgpass", "*:*:*:postgres:pgJokerSynth\\:avec", f"*:*:*:postgres:{R}", "pgJokerSynth"),
    (".git-credentials", "https://alice:gitCredSynth77@git.exemple.fr", f"https://alice:{R}@git.exemple.fr",
     "gitCredSynth77"),
    (".npmrc", "//registry.npmjs.org/:_authToken=npm_Syn7hetiqueAbCdEfGhIjKlMnOpQr",
     f"//registry.npmjs.org/:_authToken={R}", "Syn7hetiqueAbCdEf"),
    (".npmrc", f"//registre.exemple.fr/:_auth={b64('alice:npmAuthSynth')}", f"//registre.exemple.fr/:_auth={R}",
     b64("alice:npmAuthSynth")[4:20]),
    (".npmrc", f"//registre.exemple.fr/:_password={b64('npmPassSynth')}", f"//registre.exemple.fr/:_password={R}",
     b64("npmPassSynth")[2:14]),
    (".pypirc", "[pypi]\nusername = __token__\npassword = pypi-AgEIcHlwaS5vcmcSynthetiqueAbCdEf",
     f"[pypi]\nusername = __token__\npassword = {R}", "AgEIcHlwaS5vcmcSynth"),
    ("~/.aws/credentials", "[default]\naws_access_key_id = AKIASYNTHETIQUE01234\n"
     "aws_secret_access_key = wJalrXUtnSynthetique/K7MDENG+bPxRfiCY0123",
     f"[default]\naws_access_key_id = {R}\naws_secret_access_key = {R}", "wJalrXUtnSynthetique"),
    (".docker/config.json", '{"auths": {"ghcr.io": {"auth": "YWxpY2U6ZG9ja2VyU3ludGg="}}, "credsStore": "pass"}',
     f'{{"auths": {{"ghcr.io": {{"auth": "{R}"}}}}, "credsStore": "pass"}}', "YWxpY2U6ZG9ja2VyU3ludGg"),
    ("préfixe de service", "jeton Square EAAAl0Synthetique2O76UMFxFkM_R5Kjp1vRt-1fjORS6ilI8 refusé",
     f"jeton Square {C} refusé", "EAAAl0Synthetique"),
    ("préfixe de service", "ATATT3xFfGF0Synthetique-v5ZJr3J1TWDtkwtDDbxHKas1VOqg6YYZYn9Zh=0A1B2C3D ok",
     f"{C} ok", "ATATT3xFfGF0Synth"),
    ("préfixe de service", "AccessKeyId LTAI5tSynthetique0123abcd", f"AccessKeyId {C}", "LTAI5tSynthetique"),
    ("préfixe de service", "runner GR1348941Synthetique_0123456789ab", f"runner {C}", "GR1348941Synth"),
    ("préfixe de service", "grafana glsa_Synthetique0123456789abcdefghij_0a1b2c3d", f"grafana {C}",
     "glsa_Synthetique"),
    ("jeton sans mot-clé", f"réponse 401 pour {JETON_A} ; nouvel essai", f"réponse 401 pour {J} ; nouvel essai",
     JETON_A[4:24]),
    ("jeton sans mot-clé", f'{{"valeur": "{JETON_B}", "n": 2}}', f'{{"valeur": "{J}", "n": 2}}', JETON_B[4:24]),
    ("jeton sans mot-clé", f"https://exemple.fr/partage?jeton={JETON_C}&vue=1",
     f"https://exemple.fr/partage?jeton={J}&vue=1", JETON_C[4:24]),
    ("jeton de robot", "MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs", J, "ZnCjm1XVW7vRze4b"),
    ("jeton de robot", "bot ODEzODQ3ODg3NjU3MTIzODQ.7VIrxa.R7kQfWv52uvEgoqiXnLAC1lIAYJ", f"bot {J}",
     "R7kQfWv52uvEgoqi"),
    ("jeton de robot", "MTA4NjE3NzI0NTg5NzM0NTIxNg.GhIjKl.Y-uCu3ZR1zTOlUcR64cXQLioDnkHIfxIq2HZt_", J,
     "Y-uCu3ZR1zTOlUcR"),
    # What stays around a secret.
    ("texte autour", "https://api.exemple.fr/v1/meteo?api_key=abc123def&lang=fr&unite=c",
     f"https://api.exemple.fr/v1/meteo?api_key={R}&lang=fr&unite=c", "abc123def"),
    ("texte autour", 'curl -H "PRIVATE-TOKEN: glpat-Synthetique0123" https://git.exemple.fr',
     f'curl -H "PRIVATE-TOKEN: {R}" https://git.exemple.fr', "glpat-Synthetique"),
    ("texte autour", "usage : prompt_tokens=1532 completion_tokens=210 (max_tokens=4096, temperature=0.7)",
     "usage : prompt_tokens=1532 completion_tokens=210 (max_tokens=4096, temperature=0.7)", None),
    ("texte autour", "Collecting tiktoken==0.8.0\nNombre de tokens : 2065 sur 200000",
     "Collecting tiktoken==0.8.0\nNombre de tokens : 2065 sur 200000", None),
]


def test_familles_par_nettoyer_texte(tmp_path, site):
    with pilote(tmp_path, site) as p:
        for famille, texte, attendu, _ in FAMILLES:
            assert p.appeler("nettoyer_texte", {"texte": texte}) == attendu, (famille, texte)


def test_familles_dans_chaque_champ(tmp_path, site):
    # Each value planted in the gateway's log, a manual report's description and contact, and the trace of an
    # interface error (an automatic report): no field that reaches the site holds a piece of the secret.
    secrets = [secret for _, _, _, secret in FAMILLES if secret]
    with pilote(tmp_path, site) as p:
        dossier_app(p).mkdir(parents=True, exist_ok=True)
        (dossier_app(p) / "passerelle.log").write_text(
            "démarrage\n" + "\n".join(texte for _, texte, _, _ in FAMILLES) + "\nfin\n")
        for famille, texte, _, _ in FAMILLES:
            r = p.appeler("preparer_rapport", {"etape": "passerelle", "message": f"voir {texte}"})
            assert p.appeler("envoyer_rapport", {"rapport": {**r, "contact": f"jean@exemple.fr {texte}"}}) == \
                {"id": "R-42"}, famille
        # The trace of an interface error is cut to 3000 characters: the values go in several errors.
        p.appeler("decider_rapports_automatiques", {"automatique": True})
        paquets, paquet = [], ""
        for _, texte, _, _ in FAMILLES:
            if len(paquet) + len(texte) > 2800:
                paquets.append(paquet)
                paquet = ""
            paquet += texte + "\n"
        paquets.append(paquet)
        assert len(paquets) <= 10  # the sender delivers at most ten an hour
        for n, trace in enumerate(paquets):
            assert p.appeler("signaler_erreur_interface", {"message": f"TypeError {n}", "pile": trace}) is True
        assert sonder(lambda: sum(bool(json.loads(e["corps"]).get("automatique")) for e in site.rapports)
                      == len(paquets))
    assert len(site.rapports) == len(FAMILLES) + len(paquets)
    for envoi in site.rapports:
        for texte in textes_envoyes(envoi):
            for secret in secrets:
                assert secret not in texte, (secret, texte[:300])
        corps = json.loads(envoi["corps"])
        assert corps["journal"].startswith("démarrage\n") and corps["journal"].endswith("\nfin")
        if not corps.get("automatique"):
            assert corps["contact"].startswith("jean@exemple.fr ")

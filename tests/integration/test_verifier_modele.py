"""The model check against a stand-in provider: every family, every status, unreachable services, the lists,
and what travels (headers, User-Agent, never a key in an address)."""
import socket

import pytest

from fournisseur_factice import (CLE_ANTHROPIC, CLE_COMPATIBLE, CLE_GOOGLE, CLE_OPENROUTER, FournisseurFactice,
                                 empreinte)
from pilote import Pilote, environnement_isole
from sondes import port_libre

AGENT = "qel-desktop/0.1.5"
TOUTES_LES_CLES = (CLE_OPENROUTER, CLE_ANTHROPIC, CLE_GOOGLE, CLE_COMPATIBLE, "sk-mauvaise-cle")
INCONNU = "Vérifiez qu’elle est complète et active."


@pytest.fixture(scope="module")
def fournisseur():
    with FournisseurFactice() as f:
        yield f


@pytest.fixture(scope="module")
def pilote(fournisseur, tmp_path_factory):
    home = tmp_path_factory.mktemp("home")
    u = fournisseur.url
    env = environnement_isole(
        home,
        QEL_DESKTOP_TEST_OPENROUTER_URL=u, QEL_DESKTOP_TEST_ANTHROPIC_URL=u, QEL_DESKTOP_TEST_GEMINI_URL=u + "/",
        # The path puts the service's name in the address, as the real address does.
        QEL_DESKTOP_TEST_DEEPSEEK_URL=u + "/deepseek/v1", QEL_DESKTOP_TEST_OPENAI_URL=u + "/api.openai.com/v1",
        QEL_DESKTOP_TEST_XAI_URL=u + "/xai/v1",
        # Replies of tens of megabytes from the stand-in: a loaded machine must not turn "too large" into a
        # timeout, which the checks' own limit would say.
        QEL_DESKTOP_TEST_DELAIS="verification_totale=600000")
    with Pilote(home, env) as p:
        yield p


@pytest.fixture
def f(fournisseur):
    fournisseur.vider()
    yield fournisseur
    for route in ("openrouter-cle", "openrouter-modeles", "anthropic", "google", "compatible"):
        fournisseur.regler(route, None)


def verifier(p, fournisseur_id, modele="m", base=None, cle=None):
    return p.appeler("verifier_modele", {"config": {"fournisseur": fournisseur_id, "modele": modele,
                                                    "baseUrl": base, "cle": cle}})


def test_openrouter(pilote, f):
    r = verifier(pilote, "openrouter", cle=f"  {CLE_OPENROUTER}\t")
    assert r == {"ok": True, "message": "Clé acceptée par OpenRouter. 2 modèles disponibles.",
                 "modeles": ["google/gemini-2.5-pro", "openai/gpt-5"]}
    assert list(r) == ["ok", "message", "modeles"]
    cle, liste = f.requetes
    assert (cle["chemin"], cle["requete"]) == ("/api/v1/key", "")
    assert cle["en_tetes"]["authorization"] == "Bearer " + empreinte(CLE_OPENROUTER)
    assert cle["en_tetes"]["user-agent"] == AGENT
    assert liste["chemin"] == "/api/v1/models" and "authorization" not in liste["en_tetes"]
    assert liste["en_tetes"]["user-agent"] == AGENT

    # The key stands, whatever happens to the list.
    for panne in ("ferme", 500, "non-json"):
        f.regler("openrouter-modeles", panne)
        assert verifier(pilote, "openrouter", cle=CLE_OPENROUTER) == {
            "ok": True, "message": "Clé acceptée par OpenRouter.", "modeles": []}, panne

    f.vider()
    assert verifier(pilote, "openrouter", cle="sk-mauvaise-cle") == {
        "ok": False, "message": f"OpenRouter refuse cette clé (401). {INCONNU}", "modeles": []}
    assert len(f.requetes) == 1, "no list is asked for a refused key"

    f.regler("openrouter-cle", "ferme")
    r = verifier(pilote, "openrouter", cle=CLE_OPENROUTER)
    assert r["ok"] is False and r["modeles"] == []
    assert r["message"].startswith("OpenRouter est injoignable : ") and len(r["message"]) > 30


def test_anthropic_et_google(pilote, f):
    assert verifier(pilote, "anthropic", cle=CLE_ANTHROPIC) == {
        "ok": True, "message": "Clé acceptée par Anthropic. 2 modèles disponibles.",
        "modeles": ["claude-opus-4-1", "claude-sonnet-4-5"]}
    (q,) = f.requetes
    assert (q["chemin"], q["requete"]) == ("/v1/models", "limit=100")
    assert q["en_tetes"]["x-api-key"] == empreinte(CLE_ANTHROPIC)
    assert q["en_tetes"]["anthropic-version"] == "2023-06-01"
    assert q["en_tetes"]["user-agent"] == AGENT and "authorization" not in q["en_tetes"]
    assert verifier(pilote, "anthropic", cle="sk-mauvaise-cle") == {
        "ok": False, "message": f"Anthropic refuse cette clé (401). {INCONNU}", "modeles": []}

    f.vider()
    # Duplicates and the "models/" prefix go; only the gemini models stay.
    assert verifier(pilote, "gemini", cle=CLE_GOOGLE) == {
        "ok": True, "message": "Clé acceptée par Google. 1 modèle disponible.", "modeles": ["gemini-2.5-pro"]}
    (q,) = f.requetes
    assert (q["chemin"], q["requete"]) == ("/v1beta/models", "pageSize=200")
    assert q["en_tetes"]["x-goog-api-key"] == empreinte(CLE_GOOGLE)
    assert "authorization" not in q["en_tetes"] and q["en_tetes"]["user-agent"] == AGENT
    f.regler("google", 403)
    assert verifier(pilote, "gemini", cle=CLE_GOOGLE)["message"] == f"Google refuse cette clé (403). {INCONNU}"


def test_sans_cle_ni_adresse_rien_n_est_envoye(pilote, f):
    for fid, texte in (("openrouter", "Saisissez votre clé OpenRouter."),
                       ("anthropic", "Saisissez votre clé Anthropic."),
                       ("gemini", "Saisissez votre clé Google AI Studio.")):
        for cle in (None, "", " \u00a0\u3000 "):
            assert pilote.erreur("verifier_modele", {"config": {"fournisseur": fid, "modele": "m", "cle": cle}}) \
                == texte
    for fid in ("lmstudio", "custom", "mistral"):
        assert pilote.erreur("verifier_modele", {"config": {"fournisseur": fid, "modele": "m", "baseUrl": "  "}}) \
            == "Indiquez l’adresse du service."
    for base in ("ftp://127.0.0.1/v1", "HTTP://127.0.0.1/v1", "127.0.0.1:11434/v1"):
        assert verifier(pilote, "custom", base=base) == {
            "ok": False, "message": "L’adresse doit commencer par https:// (ou http:// pour un service local).",
            "modeles": []}
    # A line break would end the header and start another one.
    assert "caractère de contrôle" in pilote.erreur(
        "verifier_modele", {"config": {"fournisseur": "anthropic", "modele": "m", "cle": "sk\r\nX-Autre: 1"}})
    assert f.requetes == []


def test_services_compatibles(pilote, f):
    # The defaults of three ids, with the service's name read from the address.
    openai = verifier(pilote, "openai-api", cle=CLE_COMPATIBLE)
    # OpenAI's ids beginning "gpt", "chatgpt" or "o": not dall-e-3 nor text-embedding-3-small.
    assert openai == {"ok": True, "message": "OpenAI répond. 4 modèles disponibles.",
                      "modeles": ["chatgpt-4o-latest", "gpt-5", "o3", "omni-moderation-latest"]}
    deepseek = verifier(pilote, "deepseek", cle=CLE_COMPATIBLE)
    assert deepseek["message"] == "DeepSeek répond. 6 modèles disponibles." and len(deepseek["modeles"]) == 6
    assert verifier(pilote, "xai", cle=CLE_COMPATIBLE)["message"] == "Le service répond. 6 modèles disponibles."
    chemins = [q["chemin"] for q in f.requetes]
    assert chemins == ["/api.openai.com/v1/models", "/deepseek/v1/models", "/xai/v1/models"]
    assert all(q["en_tetes"]["authorization"] == "Bearer " + empreinte(CLE_COMPATIBLE) for q in f.requetes)

    # A local service without a key: blanks and final slashes go, no Authorization header at all.
    f.vider()
    r = verifier(pilote, "custom", base=f"  {f.url}/local/v1// ", cle="   ")
    assert r == {"ok": True, "message": "Le service répond. 2 modèles disponibles.",
                 "modeles": ["llama3.2", "qwen2.5:7b"]}
    (q,) = f.requetes
    assert q["chemin"] == "/local/v1/models" and "authorization" not in q["en_tetes"]
    assert q["en_tetes"]["user-agent"] == AGENT

    # A baseUrl beats the default, and a wrong key is the service's refusal.
    r = verifier(pilote, "openai-api", base=f"{f.url}/v1", cle="sk-mauvaise-cle")
    assert r == {"ok": False, "message": f"Le service refuse cette clé (401). {INCONNU}", "modeles": []}

    f.regler("compatible", "non-json")
    assert verifier(pilote, "custom", base=f"{f.url}/v1") == {"ok": True, "message": "Le service répond.",
                                                              "modeles": []}
    f.regler("compatible", {"data": [{"id": "seul"}]})
    assert verifier(pilote, "custom", base=f"{f.url}/v1")["message"] == \
        "Le service répond. 1 modèle disponible."


@pytest.mark.parametrize("statut, message", [
    (401, f"Le service refuse cette clé (401). {INCONNU}"),
    (403, f"Le service refuse cette clé (403). {INCONNU}"),
    (404, "Adresse introuvable chez Le service (404). Vérifiez l’adresse du service."),
    (429, "Le service limite les requêtes pour l’instant (429). Réessayez dans un instant."),
    (400, "Le service a répondu 400."),
    (302, "Le service a répondu 302."),
    (500, "Le service rencontre un problème (500). Réessayez plus tard."),
    (502, "Le service rencontre un problème (502). Réessayez plus tard."),
])
def test_statuts(pilote, f, statut, message):
    f.regler("compatible", statut)
    assert verifier(pilote, "custom", base=f"{f.url}/v1") == {"ok": False, "message": message, "modeles": []}
    f.regler("anthropic", statut)
    assert verifier(pilote, "anthropic", cle=CLE_ANTHROPIC)["message"] == message.replace("Le service", "Anthropic")


def test_services_injoignables(pilote, f):
    port = port_libre()
    adresse = f"http://127.0.0.1:{port}/v1"
    r = verifier(pilote, "custom", base=adresse + "/")
    assert r["ok"] is False and r["modeles"] == []
    debut = f"Aucun service ne répond à {adresse}. Lancez Ollama ou LM Studio, puis réessayez. ("
    assert r["message"].startswith(debut) and r["message"].endswith(")") and len(r["message"]) > len(debut) + 2

    # Neither 127.0.0.1 nor localhost in the address: the ordinary text.
    try:
        port6 = port_libre("::1", socket.AF_INET6)
    except OSError:
        port6 = port
    r = verifier(pilote, "custom", base=f"http://[::1]:{port6}/v1", cle="sk-quelconque")
    assert r["ok"] is False and r["message"].startswith("Le service est injoignable : ")
    assert "sk-quelconque" not in r["message"]

    f.regler("compatible", "ferme")
    r = verifier(pilote, "custom", base=f"http://localhost:{f.port}/v1")
    assert r["message"].startswith(f"Aucun service ne répond à http://localhost:{f.port}/v1.")


def test_liste_trop_volumineuse(pilote, f):
    # A list of models past the bound of what is read (50 MB): where the list is the key's own check, the message
    # says the reply was too large, not that the service is unreachable; where it only completes an accepted
    # key, the key stays accepted without the list.
    enorme = {"data": [{"id": "m" * (50 << 20)}], "models": [{"name": "models/" + "m" * (50 << 20)}]}
    cas = [("anthropic", {"cle": CLE_ANTHROPIC}, "d’Anthropic"), ("google", {"cle": CLE_GOOGLE}, "de Google"),
           ("compatible", {"cle": CLE_COMPATIBLE, "base": f"{f.url}/v1"}, "du service")]
    for route, args, nom in cas:
        f.regler(route, enorme)
        r = verifier(pilote, {"google": "gemini", "compatible": "custom"}.get(route, route), **args)
        assert r == {"ok": False, "message": f"La réponse {nom} est trop volumineuse pour être lue : la clé n’a "
                     "pas pu être vérifiée. Réessayez plus tard.", "modeles": []}, route
        f.regler(route, None)
    f.regler("openrouter-modeles", enorme)
    assert verifier(pilote, "openrouter", cle=CLE_OPENROUTER) == {
        "ok": True, "message": "Clé acceptée par OpenRouter.", "modeles": []}


def test_config_illisible(pilote, f):
    cas = [
        ({"fournisseur": "custom"}, "missing field `modele`"),
        ({"modele": "m"}, "missing field `fournisseur`"),
        ({"fournisseur": "custom", "modele": "m", "cle": 42}, "invalid type: integer `42`, expected a string"),
        ({"fournisseur": "custom", "modele": ["m"]}, "invalid type: sequence, expected a string"),
        ("custom", "expected struct ConfigModele"),
    ]
    for config, raison in cas:
        texte = pilote.erreur("verifier_modele", {"config": config})
        assert texte.startswith("invalid args `config` for command `verifier_modele`: ") and raison in texte, texte
    assert "missing required key config" in pilote.erreur("verifier_modele", {})
    assert f.requetes == []


def test_aucune_cle_dans_une_adresse(pilote, f):
    """Runs one check of each family, then reads the whole log: keys travel only in headers."""
    verifier(pilote, "openrouter", cle=CLE_OPENROUTER)
    verifier(pilote, "anthropic", cle=CLE_ANTHROPIC)
    verifier(pilote, "gemini", cle=CLE_GOOGLE)
    verifier(pilote, "custom", base=f"{f.url}/v1", cle=CLE_COMPATIBLE)
    assert len(f.requetes) == 5
    for q in f.requetes:
        assert q["methode"] == "GET"
        for cle in TOUTES_LES_CLES:
            assert cle not in q["chemin"] and cle not in q["requete"], q
            assert all(cle not in v for v in q["en_tetes"].values()), "the log keeps only fingerprints"

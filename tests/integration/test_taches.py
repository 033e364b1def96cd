"""Runs through the headless driver against the stand-in gateway: the bodies and headers of the run requests,
the event follower (framing, resumption, fallback to the status, the lost follow), stop and approval, a
conversation's messages, and the French text of every refusal.

Waits are shortened through QEL_DESKTOP_TEST_DELAIS (suivi_pause, suivi_silence, suivi_sondage)."""
import json
import tempfile

import pytest

from passerelle_outils import PasserelleFactice, lever_barriere
from pilote import ErreurCommande, Pilote, environnement_isole
from sondes import sonder

CLE = "cle-de-test-0123456789"
SALUTATION = {"content": "Bonjour. Que puis-je faire pour vous ?", "role": "assistant"}
DELAIS = "surveillance=600000,suivi_pause=20,suivi_silence=300,suivi_sondage=20"
PERDU = "Le suivi de la tâche a été perdu (Qel ne répond plus)."


@pytest.fixture
def passerelle():
    with tempfile.TemporaryDirectory(prefix="qel-taches-") as d:
        p = PasserelleFactice(d, CLE)
        try:
            yield p
        finally:
            p.arreter()


@pytest.fixture
def pilote(passerelle):
    with Pilote(passerelle.home, environnement_isole(passerelle.home, QEL_DESKTOP_TEST_DELAIS=DELAIS)) as p:
        yield p


def evenements_de(p, run, delai=30):
    """Every event of the run up to its last one (terminal, or built by the follower), in order, each without the
    gateway's generation it carries (that of the snapshot)."""
    recus = []
    generation = p.appeler("etat_qel")["generation"]
    while True:
        e = dict(p.evenement("qel://evenement", delai, lambda c: c.get("run_id") == run))
        assert e.pop("generation") == generation, e
        recus.append(e)
        if e.get("event") in ("run.completed", "run.failed", "run.cancelled", "run.interrupted"):
            return recus


def lancer(p, texte="Salut", session=None):
    """The answer without the gateway's generation it names (that of the snapshot)."""
    lance = p.appeler("envoyer_message", {"sessionId": session, "texte": texte})
    if isinstance(lance, dict):
        assert lance.pop("generation") == p.appeler("etat_qel")["generation"], lance
    return lance


# --- Starting a run ---

def test_corps_des_demandes_de_tache(passerelle, pilote):
    passerelle.regler(sessions={
        "s1": {"messages": [{"role": "system", "content": "sys"}, {"role": "user", "content": " Bonjour "},
                            {"role": "tool", "content": "sortie", "tool_name": "terminal"},
                            {"role": "assistant", "content": "  \n"}, {"role": "assistant", "content": "Oui ?"}]}},
        reponses=[{"methode": "GET", "chemin": "/api/sessions/s2/messages", "statut": 500, "corps": "panne"}])
    nouvelle = lancer(pilote, "  Salut  ")
    assert list(nouvelle) == ["runId", "sessionId"]
    assert nouvelle == {"runId": "run_1", "sessionId": "sess_1"}
    evenements_de(pilote, "run_1")
    assert lancer(pilote, "Et ensuite ?", "s1") == {"runId": "run_2", "sessionId": "s1"}
    assert lancer(pilote, "Encore", "s2") == {"runId": "run_3", "sessionId": "s2"}
    posts = passerelle.requetes("POST", "/v1/runs")
    assert [passerelle.corps(r) for r in posts] == [
        json.dumps({"input": [SALUTATION, {"content": "  Salut  ", "role": "user"}]},
                   ensure_ascii=False, separators=(",", ":")).encode(),
        json.dumps({"conversation_history": [{"content": " Bonjour ", "role": "user"},
                                             {"content": "Oui ?", "role": "assistant"}],
                    "input": "Et ensuite ?", "session_id": "s1"}, ensure_ascii=False, separators=(",", ":")).encode(),
        json.dumps({"input": [SALUTATION, {"content": "Encore", "role": "user"}], "session_id": "s2"},
                   ensure_ascii=False, separators=(",", ":")).encode(),
    ]
    for r in posts:
        assert r["entetes"]["Authorization"] == "Bearer <cle>"
        assert r["entetes"]["Content-Type"] == "application/json"
        assert "X-Qel-Session-Key" not in r["entetes"]
    # The history is read once per existing conversation, with no query.
    assert [r["brut"] for r in passerelle.requetes("GET", "/api/sessions/")] == [
        "/api/sessions/s1/messages", "/api/sessions/s2/messages"]


def test_refus_avant_toute_demande_et_reponses_inattendues(passerelle, pilote):
    assert pilote.erreur("envoyer_message", {"sessionId": None, "texte": " \n\t\u3000"}) == "Votre message est vide."
    assert passerelle.requetes("POST") == []
    passerelle.regler(reponses=[{"methode": "POST", "chemin": "/v1/runs", "statut": 202, "json": {"run_id": 5},
                                 "fois": 1}])
    assert pilote.erreur("envoyer_message", {"sessionId": None, "texte": "x"}) == \
        "Réponse inattendue de Qel (run_id absent)."
    # No run is followed then.
    assert passerelle.requetes("GET", "/v1/runs/") == []
    # A new conversation: the reply's session_id first, else the status's, else none.
    passerelle.regler(taches=[{"session_reponse": True, "sans_session": True}, {"sans_session": True}])
    assert lancer(pilote)["sessionId"] == "sess_1"
    assert lancer(pilote)["sessionId"] is None


# --- Following a run ---

def script_riche():
    return [
        {"evenement": {"event": "message.delta", "delta": "Bon"}, "id": "+1"},
        {"evenement": {"event": "tool.started", "tool": "terminal", "preview": "ls -la"}},
        {"donnees": "pas du json"},
        {"bloc": "id: abc"},
        {"evenement": {"event": "replay.truncated"}},
        {"evenement": {"event": "message.delta", "delta": "jour é\u20ac\U0001F600", "run_id": "garde"}},
        {"fin": "completed", "output": "Bonjour"},
    ]


@pytest.mark.parametrize("flux", [{}, {"crlf": True}, {"multiligne": True}, {"morceaux": 1, "non_json": True},
                                  {"morceaux": 3, "crlf": True, "multiligne": True}])
def test_evenements_dans_l_ordre_quel_que_soit_le_cadrage(passerelle, pilote, flux):
    passerelle.regler(taches=[{"etapes": script_riche(), "flux": flux, "session_reponse": True}])
    run = lancer(pilote)["runId"]
    evenements_de(pilote, run)
    recus = [m["charge"] for m in pilote.tous_evenements
             if m["evenement"] == "qel://evenement" and m["charge"]["run_id"] in (run, "garde")]
    assert [(e.get("event"), e.get("delta"), e["run_id"]) for e in recus] == [
        ("message.delta", "Bon", run), ("tool.started", None, run),
        ("message.delta", "jour é\u20ac\U0001F600", "garde"), ("run.completed", None, run)]
    assert recus[1]["preview"] == "ls -la" and recus[-1]["output"] == "Bonjour"
    # One stream, left after the terminal event: no resumption, no status read.
    assert len(passerelle.requetes("GET", f"/v1/runs/{run}/events")) == 1
    assert [r for r in passerelle.requetes("GET", f"/v1/runs/{run}") if not r["chemin"].endswith("/events")] == []


def test_la_fin_d_une_autre_tache_ne_termine_pas_celle_ci(passerelle, pilote):
    # A stream that also carries another run's events, its end among them: they go to the page as they are, and
    # this run is followed to its own end.
    autre = {"run_id": "run_autre"}
    passerelle.regler(taches=[{"etapes": [
        {"evenement": {"event": "message.delta", "delta": "intrus", **autre}},
        {"evenement": {"event": "run.completed", "output": "faux", **autre}},
        {"evenement": {"event": "message.delta", "delta": "vrai"}}, {"fin": "completed", "output": "vrai"}]}])
    run = lancer(pilote)["runId"]
    assert [(e["event"], e.get("delta"), e.get("output")) for e in evenements_de(pilote, run)] == [
        ("message.delta", "vrai", None), ("run.completed", None, "vrai")]
    assert [m["charge"]["event"] for m in pilote.tous_evenements
            if m["evenement"] == "qel://evenement" and m["charge"]["run_id"] == "run_autre"] == [
        "message.delta", "run.completed"]


def test_reprise_apres_coupures_avec_last_event_id(passerelle, pilote):
    etapes = [{"evenement": {"event": "message.delta", "delta": str(i)}} for i in range(30)]
    passerelle.regler(taches=[{"etapes": etapes + [{"fin": "completed", "output": "fini"}],
                               "flux": {"fermer_apres": 1, "troncature": True}, "session_reponse": True}])
    run = lancer(pilote)["runId"]
    recus = evenements_de(pilote, run)
    # Every event once, in order, replay.truncated never forwarded; more than 21 breaks in all, but each
    # attempt delivered an event, so the follower never fell back to the status.
    assert [e.get("delta") for e in recus[:-1]] == [str(i) for i in range(30)]
    assert recus[-1]["event"] == "run.completed" and recus[-1]["output"] == "fini"
    flux = passerelle.requetes("GET", f"/v1/runs/{run}/events")
    assert len(flux) == 31
    assert "Last-Event-ID" not in flux[0]["entetes"]
    assert [r["entetes"]["Last-Event-ID"] for r in flux[1:]] == [str(i) for i in range(1, 31)]
    assert all(r["entetes"]["Accept"] == "text/event-stream" for r in flux)
    assert [r for r in passerelle.requetes("GET", f"/v1/runs/{run}") if not r["chemin"].endswith("/events")] == []


def test_vingt_et_une_ruptures_puis_statut(passerelle, pilote):
    # The run goes on until the stream has been tried 21 times.
    passerelle.regler(taches=[{"etapes": [{"barriere": "vingt-et-une"},
                                          {"fin": "failed", "error": "boum", "usage": {"t": 1}}],
                               "flux": {"fermer_apres": 0}}])
    run = lancer(pilote)["runId"]
    flux_run = lambda: [r for r in passerelle.requetes("GET", f"/v1/runs/{run}") if r["chemin"].endswith("/events")]  # noqa: E731
    assert sonder(lambda: len(flux_run()) >= 21, 60)
    # The status is read during each pause too: the run still going, the stream is tried again.
    statuts = [r for r in passerelle.requetes("GET", f"/v1/runs/{run}") if not r["chemin"].endswith("/events")]
    assert len(statuts) >= 20
    lever_barriere(passerelle.home, "vingt-et-une")
    final = evenements_de(pilote, run)[-1]
    assert final == {"event": "run.failed", "run_id": run, "error": "boum", "usage": {"t": 1}}
    requetes = passerelle.requetes("GET", f"/v1/runs/{run}")
    flux = [r for r in requetes if r["chemin"].endswith("/events")]
    assert len(flux) == 21
    # After the 21st attempt only the status is polled; the pauses grow 1, 2, … 6 units, then stay (20 ms units).
    apres = requetes[requetes.index(flux[-1]) + 1:]
    assert apres and all(not r["chemin"].endswith("/events") for r in apres)
    ecarts = [b["t"] - a["t"] for a, b in zip(flux, flux[1:])]
    for k, e in enumerate(ecarts, start=1):
        assert e >= 0.020 * min(k, 6) - 0.002, (k, ecarts)


def test_un_evenement_par_connexion_borne_par_la_duree_totale(passerelle):
    # Each attempt delivers an event, so the breaks never add up: the follow's total limit still ends it.
    etapes = [e for i in range(400) for e in ({"evenement": {"event": "message.delta", "delta": str(i)}},
                                              {"pause": 0.05})]
    passerelle.regler(taches=[{"etapes": etapes + [{"fin": "completed", "output": "trop tard"}],
                               "flux": {"fermer_apres": 1}}])
    env = environnement_isole(passerelle.home, QEL_DESKTOP_TEST_DELAIS=DELAIS + ",suivi_duree=2000")
    with Pilote(passerelle.home, env) as p:
        run = lancer(p)["runId"]
        recus = evenements_de(p, run, delai=60)
        assert recus[-1] == {"event": "run.failed", "run_id": run, "error": PERDU}
        assert [e["event"] for e in recus[:-1]] == ["message.delta"] * (len(recus) - 1)
        assert 1 < len(recus) - 1 < 400


def test_flux_absent_puis_statut_et_suivi_perdu(passerelle, pilote):
    passerelle.regler(taches=[{"etapes": [{"pause": 0.3}, {"fin": "completed", "output": "ok"}], "flux": {"absent": True}},
                              {"run_id": "perdu", "flux": {"absent": True}, "etapes": [{"attendre_arret": True}],
                               "session_reponse": True}],
                      reponses=[{"methode": "GET", "chemin": "/v1/runs/perdu", "statut": 500, "corps": "non"}])
    run = lancer(pilote)["runId"]
    assert evenements_de(pilote, run) == [{"event": "run.completed", "run_id": run, "output": "ok"}]
    assert len(passerelle.requetes("GET", f"/v1/runs/{run}/events")) == 1
    lancer(pilote)
    assert evenements_de(pilote, "perdu") == [{"event": "run.failed", "run_id": "perdu", "error": PERDU}]
    assert len([r for r in passerelle.requetes("GET", "/v1/runs/perdu") if r["chemin"] == "/v1/runs/perdu"]) == 31


def test_suivi_d_un_autre_demarrage(passerelle, pilote):
    """A run of a gateway start no longer in use (here a start asked meanwhile): none of its later events reaches
    the page, its follower stops, and the technical log says so once."""
    passerelle.regler(taches=[{"etapes": [{"evenement": {"event": "message.delta", "delta": "a"}},
                                          {"barriere": "apres-demarrage"},
                                          {"evenement": {"event": "message.delta", "delta": "b"}},
                                          {"fin": "completed"}]}])
    run = lancer(pilote)["runId"]
    assert pilote.evenement("qel://evenement", 30, lambda c: c.get("run_id") == run)["delta"] == "a"
    try:
        pilote.appeler("demarrer_passerelle")
    except ErreurCommande:
        pass  # the start's outcome is not the point: it began a new start of the gateway
    lever_barriere(passerelle.home, "apres-demarrage")
    journal = passerelle.home / ".local/share/fr.mervale.qel/passerelle.log"
    lignes = lambda: [l for l in (journal.read_text() if journal.exists() else "").splitlines() if run in l]  # noqa: E731
    sonder(lignes, 30)
    assert lignes() == [f"qel-desktop : suivi de la tâche {run} arrêté, ses événements écartés (génération 1, "
                        "remplacée depuis)."]
    assert not [m for m in pilote.tous_evenements
                if m["evenement"] == "qel://evenement" and m["charge"].get("delta") == "b"]


@pytest.mark.parametrize("illisible", ["ligne", "sans_blanc", "geant", "binaire", "json"])
def test_flux_illisible_lit_le_statut(passerelle, pilote, illisible):
    """A stream that cannot be read as events (one endless line, events never closed by a blank line, a 300 MB
    event, random bytes, a JSON reply in its place) cannot be followed: the status is read at once, and the run's
    end comes from it, without another attempt at the stream."""
    passerelle.regler(taches=[{"etapes": [{"fin": "completed", "output": "fini"}], "flux": {"illisible": illisible},
                               "session_reponse": True}])
    run = lancer(pilote)["runId"]
    assert evenements_de(pilote, run) == [{"event": "run.completed", "run_id": run, "output": "fini"}]
    chemins = [r["chemin"] for r in passerelle.requetes("GET", f"/v1/runs/{run}")]
    assert chemins[0] == f"/v1/runs/{run}/events" and chemins.count(f"/v1/runs/{run}/events") == 1, chemins


@pytest.mark.parametrize("ids", [True, False], ids=["avec-ids", "sans-ids"])
def test_flux_qui_se_ferme_apres_un_morceau(passerelle, ids):
    """A stream that gives the same first piece on every connection and closes, while the run goes on: the piece
    reaches the page once, each reconnection waits longer than the one before, and the run's end is read from its
    status between two of them."""
    etapes = [{"evenement": {"event": "message.delta", "delta": "Bonjour"}}, {"barriere": "fin-du-tour"},
              {"fin": "completed", "output": "Bonjour"}]
    flux = {"fermer_apres": 1, "rejouer": True, **({} if ids else {"sans_id": True})}
    passerelle.regler(taches=[{"etapes": etapes, "flux": flux, "session_reponse": True}])
    unite = 0.1
    env = environnement_isole(passerelle.home, QEL_DESKTOP_TEST_DELAIS=DELAIS.replace(
        "suivi_pause=20", f"suivi_pause={int(unite * 1000)}"))
    with Pilote(passerelle.home, env) as p:
        run = lancer(p)["runId"]
        flux_run = lambda: passerelle.requetes("GET", f"/v1/runs/{run}/events")  # noqa: E731
        assert sonder(lambda: len(flux_run()) >= 8, 60)
        lever_barriere(passerelle.home, "fin-du-tour")
        apres = passerelle.requetes()[-1]["t"]
        final = p.evenement("qel://evenement", 60, lambda c: c.get("run_id") == run and c.get("event", "").startswith("run."))
        recus = [m["charge"] for m in p.tous_evenements
                 if m["evenement"] == "qel://evenement" and m["charge"].get("run_id") == run]
        assert [(e["event"], e.get("delta")) for e in recus] == [("message.delta", "Bonjour"), ("run.completed", None)]
        # Built from the status (the gateway's events carry their time), with at most one attempt in between.
        assert final == recus[-1] and "timestamp" not in final
        assert len([r for r in flux_run() if r["t"] > apres]) <= 1
        # The first attempt brought the piece; each later one brought nothing new: 1, 2, … 6 units, then 6.
        instants = [r["t"] for r in flux_run()]
        ecarts = [b - a for a, b in zip(instants, instants[1:])]
        for k, e in enumerate(ecarts, start=1):
            assert e >= unite * min(k, 6) - 0.005, (k, ecarts)
        assert len(instants) <= 21


def test_silence_et_fin_annoncee_sans_evenement_final(passerelle, pilote):
    passerelle.regler(taches=[
        {"flux": {"fermer_sans_fin": True}, "etapes": [{"evenement": {"event": "message.delta", "delta": "a"}},
                                                       {"fin": "interrupted"}]},
        {"flux": {"muet": True}, "etapes": [{"pause": 1}, {"fin": "completed", "output": "tard"}]}])
    run = lancer(pilote)["runId"]
    recus = evenements_de(pilote, run)
    assert [e["event"] for e in recus] == ["message.delta", "run.interrupted"]
    assert "timestamp" not in recus[-1]  # built from the status, read once
    assert len(passerelle.requetes("GET", f"/v1/runs/{run}/events")) == 1
    # A silent stream is given up and tried again; the run's end is read from the status in between.
    run = lancer(pilote)["runId"]
    assert evenements_de(pilote, run, delai=60)[-1] == {"event": "run.completed", "run_id": run, "output": "tard"}
    assert 2 <= len(passerelle.requetes("GET", f"/v1/runs/{run}/events")) < 21


# --- Stop and approval ---

def test_arret_et_accord(passerelle, pilote):
    passerelle.regler(taches=[
        {"etapes": [{"accord": {"command": "rm -rf /tmp/x", "description": "Supprimer"}},
                    {"accord": {"description": "Encore"}},
                    {"attendre_arret": True}],
         # Keepalives faster than the shortened silence limit: the stream stays up while the run waits.
         "flux": {"ping": 0.05}}])
    run = lancer(pilote)["runId"]
    demande = pilote.evenement("qel://evenement", 30, lambda c: c.get("event") == "approval.request")
    assert pilote.erreur("repondre_accord", {"runId": run, "choix": "Once", "requestId": None}) == \
        "Choix d’accord inconnu : Once"
    assert passerelle.requetes("POST", f"/v1/runs/{run}/approval") == []
    assert pilote.appeler("repondre_accord", {"runId": run, "choix": "session",
                                              "requestId": demande["request_id"]}) is None
    assert pilote.evenement("qel://evenement", 30, lambda c: c.get("event") == "approval.responded")["choice"] == "session"
    pilote.evenement("qel://evenement", 30, lambda c: c.get("event") == "approval.request")
    assert pilote.appeler("repondre_accord", {"runId": run, "choix": "deny", "requestId": None}) is None
    pilote.evenement("qel://evenement", 30, lambda c: c.get("event") == "approval.responded")
    assert pilote.appeler("arreter_tache", {"runId": run}) is None
    assert pilote.evenement("qel://evenement", 30, lambda c: c.get("event", "").startswith("run."))["event"] == \
        "run.cancelled"
    accords = passerelle.requetes("POST", f"/v1/runs/{run}/approval")
    assert [passerelle.corps(r) for r in accords] == [
        ('{"choice":"session","request_id":"%s"}' % demande["request_id"]).encode(), b'{"choice":"deny"}']
    arret = passerelle.requetes("POST", f"/v1/runs/{run}/stop")
    assert [passerelle.corps(r) for r in arret] == [b"{}"]
    assert arret[0]["entetes"]["Content-Type"] == "application/json"
    # A stop on a finished run reports what the gateway says; an unknown run gets the default text.
    assert pilote.appeler("arreter_tache", {"runId": run}) is None
    assert pilote.erreur("arreter_tache", {"runId": "a b/é"}) == "Qel a répondu 404 : Run not found"
    assert passerelle.requetes("POST", "/v1/runs/a%20b%2F%C3%A9/stop")[0]["brut"] == "/v1/runs/a%20b%2F%C3%A9/stop"


def test_identifiants_point_et_point_point_atteignent_leur_route(passerelle, pilote):
    for ident in ("..", "."):
        with pytest.raises(ErreurCommande):
            pilote.appeler("arreter_tache", {"runId": ident})
        with pytest.raises(ErreurCommande):
            pilote.appeler("lire_conversation", {"sessionId": ident})
    assert [r["brut"] for r in passerelle.requetes() if r["chemin"].startswith(("/v1/runs", "/api/"))] == [
        "/v1/runs/../stop", "/api/sessions/../messages", "/v1/runs/./stop", "/api/sessions/./messages"]


# --- Messages and refusals ---

def test_lire_conversation(passerelle, pilote):
    passerelle.regler(sessions={"s": {"messages": [
        {"role": "system", "content": "sys"},
        {"role": "user", "content": "Salut", "timestamp": "1765700000.5"},
        {"role": "assistant", "content": [{"text": "Bonjour"}, {"type": "x"}, {"text": "monde"}], "timestamp": 2},
        {"role": "tool", "content": None, "tool_name": "terminal"},
        {"role": 3, "content": "?"}]}})
    assert pilote.appeler("lire_conversation", {"sessionId": "s"}) == [
        {"role": "user", "contenu": "Salut", "outil": None, "horodatage": 1765700000.5},
        {"role": "assistant", "contenu": "Bonjour monde", "outil": None, "horodatage": 2.0},
        {"role": "tool", "contenu": "", "outil": "terminal", "horodatage": None}]
    assert pilote.erreur("lire_conversation", {"sessionId": "inconnue"}) == "Cette conversation n’existe plus dans Qel."
    passerelle.regler(reponses=[{"chemin": "/api/sessions/s/messages", "statut": 200, "corps": "{pas du json"}])
    assert pilote.erreur("lire_conversation", {"sessionId": "s"}).startswith("Réponse illisible de Qel (")


LONG = "é" * 400
TABLE_REFUS = [
    (400, "invalid_title", "name already in use, too long", "Une autre conversation porte déjà ce titre."),
    (400, "invalid_title", "title too long", "Ce titre est trop long."),
    (400, "invalid_title", "Too Long", "Qel refuse ce titre (Too Long)."),
    (400, "invalid_input", "vide", "Rien à lire à voix haute."),
    (401, "x", "m", "Qel a refusé la clé de l’API locale. Redémarrez Qel depuis les réglages."),
    (403, None, None, "Qel a refusé la clé de l’API locale. Redémarrez Qel depuis les réglages."),
    (404, "session_not_found", "x", "Cette conversation n’existe plus dans Qel."),
    (409, "session_active_turn", "m", "Qel travaille encore dans cette conversation : réessayez quand sa tâche est finie."),
    (429, None, "", "Qel est déjà occupé par plusieurs tâches. Réessayez dans un instant."),
    (502, "tts_failed", "moteur", "La voix de Qel a échoué : moteur"),
    (503, "tts_unavailable", "ffmpeg", "Voix de Qel indisponible : ffmpeg"),
    (503, "autre", "chargement", "Qel n’est pas prêt (chargement)."),
    (503, None, "", "Qel n’est pas prêt ()."),
    (400, None, "m", "Qel a répondu 400 : m"),
    (404, "autre", "m", "Qel a répondu 404 : m"),
    (409, None, "m", "Qel a répondu 409 : m"),
    (502, None, "m", "Qel a répondu 502 : m"),
    (500, None, "panne", "Qel a répondu 500 : panne"),
    (418, "x", "", "Qel a répondu 418 : "),
]


def test_texte_de_chaque_refus(passerelle, pilote):
    chemin = "/api/sessions/s/messages"
    for statut, code, message, attendu in TABLE_REFUS:
        if message is None:
            reponse = {"corps": ""}
        else:
            erreur = {"message": message} if code is None else {"code": code, "message": message}
            reponse = {"json": {"error": erreur}}
        passerelle.regler(reponses=[{"chemin": chemin, "statut": statut, **reponse}])
        assert pilote.erreur("lire_conversation", {"sessionId": "s"}) == attendu, (statut, code, message)
    # A body that is not JSON, or JSON without a text message: a short excerpt of it, filler cut short.
    for corps, extrait in ((LONG, "ééé…"),
                           (json.dumps({"error": {"code": 1, "message": 2}, "x": LONG}, ensure_ascii=False),
                            '{"error": {"code": 1, "message": 2}, "x": "ééé…')):
        passerelle.regler(reponses=[{"chemin": chemin, "statut": 500, "corps": corps}])
        assert pilote.erreur("lire_conversation", {"sessionId": "s"}) == "Qel a répondu 500 : " + extrait


def test_passerelle_injoignable(passerelle):
    passerelle.arreter()
    with Pilote(passerelle.home, environnement_isole(passerelle.home, QEL_DESKTOP_TEST_DELAIS=DELAIS)) as p:
        # The refused connection is told at once: a wait for the connection's time limit would say so in the text.
        assert p.erreur("lire_conversation", {"sessionId": "s"}) == \
            "Qel ne répond pas sur cet ordinateur (connexion refusée)."
        assert p.erreur("envoyer_message", {"sessionId": None, "texte": "x"}) == \
            "Qel ne répond pas sur cet ordinateur (connexion refusée)."
    (passerelle.qel / ".env").write_text("API_SERVER_KEY=court\n", encoding="utf-8")
    with Pilote(passerelle.home, environnement_isole(passerelle.home, QEL_DESKTOP_TEST_DELAIS=DELAIS)) as p:
        assert p.erreur("arreter_tache", {"runId": "r"}) == \
            "L’API locale de Qel n’est pas encore configurée : démarrez Qel depuis l’application."

"""Stand-in for the assistant's gateway, run by the stand-in tool's `gateway` subcommand (standard library only).

    gateway run       serves the API on API_SERVER_HOST:API_SERVER_PORT of $QEL_HOME/.env until SIGINT/SIGTERM
    gateway restart   emulates the user service: ends the service's gateway, starts a new one detached
    gateway stop      emulates the user service: ends the service's gateway

Behaviour switches, read at start from the environment variable QEL_FACTICE_PASSERELLE or from the file
$QEL_HOME/passerelle-factice.json ({"scenarios": [...], "service": "..."}; the file wins), scenarios
separated by commas:

    lent:S            waits S seconds before listening
    jamais-prete      listens, accepts connections and never answers
    sans-cle          /v1/capabilities always answers 401
    statut-OK         /health answers {"status": "OK"}
    version:V         /health also gives "version": V (the text V; "nombre" gives the number 3)
    sante-503         /health answers 503
    sante-barriere:N  /health answers 503 until the test creates ~/.qel/barrieres/N (listening, not yet ready)
    capacites:N       /v1/capabilities answers the status N (403, 404, 204…) whatever the key
    sortie:N          prints "arrêt demandé par le scénario" and exits with status N at once
    config-78         prints "configuration invalide" and exits with status 78
    deja              prints that another gateway runs for this home and exits with status 1
    cle-refusee       prints "invalid API_SERVER_KEY" and exits with status 1
    ligne-longue      prints a 300-character line and exits with status 1
    muette            exits with status 1 without writing anything
    efface-journal    removes the file its output goes to, then exits with status 1
    ignore-int        ignores SIGINT;  ignore-term: ignores SIGTERM
    tetu              notes SIGINT and SIGTERM in the trace and goes on
    arret-lent:S      on SIGINT or SIGTERM, waits S seconds before exiting
    fin-par-fil       on SIGINT or SIGTERM, its main thread ends at once (its command line goes with it) while
                      another keeps the port until SIGKILL (the signals after the first have no thread to run on)
    meurt:S           exits with status 1 S seconds after its start ("arrêt inattendu")
    tue:S             kills itself with SIGKILL S seconds after its start

Service switches (QEL_FACTICE_SERVICE or "service" in the file): echec (restart and stop exit 1),
muet (restart exits 0 and starts nothing), bloque (restart never ends).

Every start, request, signal and end is appended as one JSON line to the file named by
QEL_FACTICE_TRACE, else $QEL_HOME/passerelle-factice.trace.

Runs, sessions and faults: the same file may hold, re-read at every request (so a test changes them between two
calls without a restart):

    "taches":   [script, …] one per POST /v1/runs in turn, the last one for every later run. A script is
                {"run_id": "…" (else run_N), "etapes": [étape, …], "flux": {switches of its event stream},
                 "statut": {keys added to its status}, "sans_session": true (status without session_id),
                 "session_reponse": true (session_id in the POST reply too)}.
                Steps: {"evenement": {…}} (run_id added unless present; "id": "+5" writes that id text),
                {"donnees": "raw data text"}, {"bloc": "raw block text"}, {"pause": S},
                {"accord": {approval.request fields}} (waits for the approval, then approval.responded),
                {"attendre_arret": true}, {"rafale": N, "taille": B} (N message.delta of about B bytes),
                {"barriere": "nom"} (waits until the test creates ~/.qel/barrieres/nom: a state the test looks at
                lasts as long as it needs),
                {"fin": "completed"|"failed"|"cancelled"|"interrupted", "output": …, "error": …, "usage": …}.
                A stop at any time ends the run with run.cancelled. Without a script: two deltas, then
                run.completed with the output "Bonjour !".
    flux switches: "absent" (404 on /events), "muet" (headers, then silence), "fermer_apres": N (close after N
                events per connection), "fermer_sans_fin": true (": stream closed" instead of the final
                event), "troncature": true (replay.truncated first when resuming), "crlf", "multiligne" (data
                over several lines), "morceaux": N (writes of N bytes), "non_json": true (a non-JSON block
                before each event), "ping": S (keepalive comment period, default 10), "coupure_apres": N (reset
                the connection after N events), "bloc_geant": B (B bytes without separator, first connection
                only).
    "reponses": [{"methode": "GET", "chemin": "/raw/path", "statut": 503, "corps": "text" | "json": value,
                 "delai": S, "fois": N, "fois_corps": K}] answers a route (any, known or not) that way, before its
                handler (the text "corps" K times over).
    "sessions": {"id": {"messages": [gateway message, …]}} sessions known besides those runs create.

Every request is traced with its method, raw path, decoded query, the headers that matter (Authorization only as
"Bearer <cle>" when it is exactly the key, else "<autre>") and its body (text and base64), so that tests assert
bytes.

Conversations (listing, changes, search, paged messages, export) and the voice live in passerelle_sessions.py,
with their own control endpoint; a session it does not hold is left to the routes here.

Routes: `ROUTES` maps (method, pattern) to a handler; patterns may hold {name} segments. Later endpoints are
added with the `route` decorator; a handler gets (requete, params) and answers through `requete.json(...)`.
"""
import base64
import ctypes
import http.server
import json
import os
import pathlib
import platform
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

from contrat_passerelle import EVENEMENTS, TERMINAUX
from sondes import sonder, vivant


# --- Environment and switches ---

def dossier_qel():
    v = os.environ.get("QEL_HOME")
    return pathlib.Path(v) if v else pathlib.Path.home() / ".qel"


def lire_ligne_env(ligne):
    """The app's .env grammar: (name, value) or None."""
    ligne = ligne.strip()
    if not ligne or ligne.startswith("#"):
        return None
    if ligne.startswith("export "):
        ligne = ligne[7:]
    if "=" not in ligne:
        return None
    nom, valeur = ligne.split("=", 1)
    nom = nom.strip()
    if not nom or not re.fullmatch(r"[A-Za-z0-9_]+", nom):
        return None
    valeur = valeur.strip()
    if len(valeur) >= 2 and valeur[0] == valeur[-1] == '"':
        # A doubled backslash and a backslash before a double quote are undone; any other backslash stays.
        return nom, re.sub(r'\\([\\"])', r"\1", valeur[1:-1])
    if len(valeur) >= 2 and valeur[0] == valeur[-1] == "'":
        return nom, valeur[1:-1]
    if " #" in valeur:
        valeur = valeur.split(" #", 1)[0].rstrip()
    return nom, valeur


def lire_env():
    try:
        texte = (dossier_qel() / ".env").read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError):
        return {}
    env = {}
    for ligne in texte.split("\n"):
        paire = lire_ligne_env(ligne)
        if paire:
            env[paire[0]] = paire[1]
    return env


def reglages():
    """(scenarios as {name: argument or None}, service switch)."""
    brut = os.environ.get("QEL_FACTICE_PASSERELLE", "")
    service = os.environ.get("QEL_FACTICE_SERVICE", "")
    fichier = dossier_qel() / "passerelle-factice.json"
    if fichier.exists():
        contenu = json.loads(fichier.read_text(encoding="utf-8"))
        brut = ",".join(contenu.get("scenarios", []))
        service = contenu.get("service", service)
    scenarios = {}
    for s in filter(None, (x.strip() for x in brut.split(","))):
        nom, _, arg = s.partition(":")
        scenarios[nom] = arg or None
    return scenarios, service


# The trace's descriptor by path, opened once: each line is then one write, so that a burst of requests does not
# pass the interpreter's lock from thread to thread around an open and a close for every line.
TRACES_OUVERTES = {}


def tracer(**entree):
    chemin = os.environ.get("QEL_FACTICE_TRACE") or str(dossier_qel() / "passerelle-factice.trace")
    entree.setdefault("pid", os.getpid())
    entree["t"] = round(time.time(), 3)
    ligne = (json.dumps(entree, ensure_ascii=False) + "\n").encode()
    try:
        fd = TRACES_OUVERTES.get(chemin)
        if fd is None:
            fd = TRACES_OUVERTES[chemin] = os.open(chemin, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC)
        os.write(fd, ligne)
    except OSError:
        pass


def masques_signaux():
    """SigBlk and SigIgn of this process, to prove the app started us with default signals."""
    r = {}
    try:
        for ligne in pathlib.Path("/proc/self/status").read_text().splitlines():
            cle, _, val = ligne.partition(":")
            if cle in ("SigBlk", "SigIgn"):
                r[cle] = val.strip()
    except OSError:
        pass
    return r


# --- Routes ---

ROUTES = []


def route(methode, motif, cle=True):
    """Registers a handler for `methode` on `motif` ("/v1/runs/{run}/events"); `cle`: the Bearer key is required."""
    expr = re.compile("^" + re.sub(r"\\\{(\w+)\\\}", r"(?P<\1>[^/]+)", re.escape(motif)) + "$")

    def enregistrer(f):
        ROUTES.append((methode, expr, cle, f))
        return f
    return enregistrer


@route("GET", "/health", cle=False)
def sante(requete, params):
    scenarios = requete.server.scenarios
    corps = {"status": "OK" if "statut-OK" in scenarios else "ok"}
    if "version" in scenarios:
        corps["version"] = 3 if scenarios["version"] == "nombre" else scenarios["version"]
    pas_prete = "sante-barriere" in scenarios and not (dossier_qel() / "barrieres" / scenarios["sante-barriere"]).exists()
    requete.json(503 if "sante-503" in scenarios or pas_prete else 200, corps)


# The capability document; later endpoints add their entries here.
CAPACITES = {"object": "capabilities", "endpoints": {}}


@route("GET", "/v1/capabilities")
def capacites(requete, params):
    if "sans-cle" in requete.server.scenarios:
        requete.refus()
        return
    if "capacites" in requete.server.scenarios:
        requete.json(int(requete.server.scenarios["capacites"]), {})
        return
    requete.json(200, CAPACITES)


# --- Runs and sessions, in memory ---

ENTETES_TRACEES = ("Authorization", "X-Qel-Session-Key", "Content-Type", "Accept", "Last-Event-ID")
FINAUX = ("completed", "failed", "cancelled", "interrupted")
VERROU = threading.Lock()
REPONSES_SERVIES = {}
TACHES = {}
SESSIONS = {}
COMPTEURS = {"run": 0, "session": 0, "script": 0}


def lire_fichier():
    # Read with as few system calls as it takes: every request reads it, and each call gives the interpreter's lock
    # to another thread.
    try:
        fd = os.open(dossier_qel() / "passerelle-factice.json", os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return {}
    try:
        morceaux = []
        while morceau := os.read(fd, 1 << 20):
            morceaux.append(morceau)
        return json.loads(b"".join(morceaux).decode("utf-8"))
    except (OSError, ValueError):
        return {}
    finally:
        os.close(fd)


SCRIPT_DEFAUT = {"etapes": [
    {"evenement": {"event": EVENEMENTS["MESSAGE_DELTA"], "delta": "Bonjour"}},
    {"evenement": {"event": EVENEMENTS["MESSAGE_DELTA"], "delta": " !"}},
    {"fin": "completed", "output": "Bonjour !"},
]}


class Tache:
    """One run: its script played by a thread, its events kept (ids 1, 2, …) for every stream and replay."""

    def __init__(self, ident, session, script):
        self.id = ident
        self.session = session
        self.script = script
        self.flux = script.get("flux", {})
        self.statut = "queued"
        self.extra = {}
        self.evenements = []  # (id text, data text, final)
        self.cond = threading.Condition()
        self.arret = False
        self.accord = None
        self.connexions = 0

    def publier(self, donnees, id_texte=None, final=False):
        with self.cond:
            self.evenements.append((id_texte or str(len(self.evenements) + 1), donnees, final))
            self.cond.notify_all()

    def evenement(self, objet, id_texte=None):
        objet = dict(objet)
        objet.setdefault("run_id", self.id)
        objet.setdefault("timestamp", round(time.time(), 3))
        self.publier(json.dumps(objet, ensure_ascii=False), id_texte, final=objet.get("event") in TERMINAUX)

    def terminer(self, statut, **champs):
        with self.cond:
            if self.statut in FINAUX:
                return
            self.statut = statut
            self.extra.update({k: v for k, v in champs.items() if v is not None})
        # A final status names its terminal event ("completed": "run.completed").
        self.evenement({"event": "run." + statut, **{k: v for k, v in champs.items() if v is not None}})
        if statut == "completed" and isinstance(champs.get("output"), str):
            ajouter_message(self.session, {"role": "assistant", "content": champs["output"],
                                           "timestamp": time.time()})

    def attendre(self, condition, delai=None):
        with self.cond:
            return self.cond.wait_for(lambda: self.arret or condition(), delai)

    def jouer(self):
        self.statut = "running"
        for etape in self.script.get("etapes", []):
            if self.arret:
                break
            if "pause" in etape:
                self.attendre(lambda: False, float(etape["pause"]))
            elif "evenement" in etape:
                self.evenement(etape["evenement"], etape.get("id"))
            elif "donnees" in etape:
                self.publier(etape["donnees"], etape.get("id"))
            elif "bloc" in etape:
                self.publier(None, etape["bloc"])
            elif "rafale" in etape:
                morceau = "x" * max(1, int(etape.get("taille", 100)) - 60)
                for _ in range(int(etape["rafale"])):
                    self.evenement({"event": EVENEMENTS["MESSAGE_DELTA"], "delta": morceau})
            elif "accord" in etape:
                demande = dict(etape["accord"])
                demande.setdefault("request_id", f"req_{len(self.evenements) + 1}")
                with self.cond:
                    self.statut = "waiting_approval"
                self.evenement({"event": EVENEMENTS["APPROVAL_REQUEST"], **demande})
                self.attendre(lambda: self.accord is not None)
                if self.arret:
                    break
                with self.cond:
                    choix, self.accord = self.accord, None
                    self.statut = "running"
                self.evenement({"event": EVENEMENTS["APPROVAL_RESPONDED"], "choice": choix})
            elif "attendre_arret" in etape:
                self.attendre(lambda: False)
            elif "barriere" in etape:
                levee = dossier_qel() / "barrieres" / etape["barriere"]
                while not self.arret and not levee.exists():
                    self.attendre(levee.exists, 0.05)
            elif "fin" in etape:
                self.terminer(etape["fin"], output=etape.get("output"), error=etape.get("error"),
                              usage=etape.get("usage"))
                return
        if self.arret:
            self.terminer("cancelled")
        else:
            self.terminer("completed", output="")

    def etat(self):
        with self.cond:
            r = {"object": "run", "run_id": self.id, "status": self.statut}
            if not self.script.get("sans_session"):
                r["session_id"] = self.session
            r.update(self.extra)
            r.update(self.script.get("statut", {}))
            return r


def ajouter_message(session, message):
    with VERROU:
        SESSIONS.setdefault(session, {"messages": []})["messages"].append(message)


def trouver_session(ident):
    fichier = lire_fichier().get("sessions", {})
    if ident in fichier:
        return fichier[ident]
    with VERROU:
        return SESSIONS.get(ident)


def session_absente(requete):
    requete.json(404, {"error": {"code": "session_not_found", "message": "Session not found"}})


def route_tache(methode, motif):
    """A route on one run ({run} in `motif`): an unknown run gets 404 run_not_found; the handler gets the run."""
    def enregistrer(f):
        def avec_tache(requete, params):
            tache = TACHES.get(params["run"])
            if not tache:
                requete.json(404, {"error": {"code": "run_not_found", "message": "Run not found"}})
                return
            f(requete, tache)
        return route(methode, motif)(avec_tache)
    return enregistrer


@route("POST", "/v1/runs")
def creer_tache(requete, params):
    try:
        corps = json.loads(requete.corps_recu() or b"null")
    except ValueError:
        corps = None
    if not isinstance(corps, dict) or not isinstance(corps.get("input"), (str, list)):
        requete.json(400, {"error": {"code": "invalid_request", "message": "input is required"}})
        return
    scripts = lire_fichier().get("taches") or [SCRIPT_DEFAUT]
    with VERROU:
        script = scripts[min(COMPTEURS["script"], len(scripts) - 1)]
        COMPTEURS["script"] += 1
        COMPTEURS["run"] += 1
        ident = script.get("run_id") or f"run_{COMPTEURS['run']}"
        session = corps.get("session_id")
        if session is None:
            COMPTEURS["session"] += 1
            session = f"sess_{COMPTEURS['session']}"
            SESSIONS[session] = {"messages": []}
        elif session not in SESSIONS and session not in lire_fichier().get("sessions", {}):
            SESSIONS[session] = {"messages": []}
        active = any(t.session == session and t.statut not in FINAUX for t in TACHES.values())
    if active:
        requete.json(409, {"error": {"code": "session_active_turn", "message": "A turn is already running"}})
        return
    texte = corps["input"] if isinstance(corps["input"], str) else corps["input"][-1].get("content", "")
    ajouter_message(session, {"role": "user", "content": texte, "timestamp": time.time()})
    tache = Tache(ident, session, script)
    with VERROU:
        TACHES[ident] = tache
    threading.Thread(target=tache.jouer, daemon=True).start()
    reponse = {"object": "run", "run_id": ident, "status": "queued"}
    if script.get("session_reponse"):
        reponse["session_id"] = session
    requete.json(202, reponse)


@route_tache("GET", "/v1/runs/{run}")
def statut_tache(requete, tache):
    requete.json(200, tache.etat())


@route_tache("POST", "/v1/runs/{run}/stop")
def arreter_tache(requete, tache):
    with tache.cond:
        tache.arret = True
        tache.cond.notify_all()
    requete.json(200, {"object": "run", "run_id": tache.id, "status": "stopping"})


@route_tache("POST", "/v1/runs/{run}/approval")
def accord_tache(requete, tache):
    try:
        choix = json.loads(requete.corps_recu()).get("choice")
    except (ValueError, AttributeError):
        choix = None
    if choix not in ("once", "session", "always", "deny"):
        requete.json(400, {"error": {"code": "invalid_choice", "message": "unknown choice"}})
        return
    with tache.cond:
        if tache.statut != "waiting_approval":
            requete.json(409, {"error": {"code": "no_pending_approval", "message": "nothing to approve"}})
            return
        tache.accord = choix
        tache.cond.notify_all()
    requete.json(200, {"ok": True})


@route_tache("GET", "/v1/runs/{run}/events")
def evenements_tache(requete, tache):
    flux = tache.flux
    if flux.get("absent"):
        requete.json(404, {"error": {"code": "not_found", "message": "no event stream"}})
        return
    with tache.cond:
        tache.connexions += 1
        premiere = tache.connexions == 1
    requete.close_connection = True
    if flux.get("illisible") == "json":
        requete.json(200, {"object": "run", "run_id": tache.id, "status": tache.etat()["status"]})
        return
    requete.send_response(200)
    requete.send_header("Content-Type", "text/event-stream")
    requete.send_header("Cache-Control", "no-cache")
    requete.send_header("Connection", "close")
    requete.end_headers()
    fin_ligne = "\r\n" if flux.get("crlf") else "\n"
    taille = int(flux.get("morceaux") or 0)

    def ecrire(texte):
        donnees = texte.encode() if isinstance(texte, str) else texte
        if taille:
            for i in range(0, len(donnees), taille):
                requete.wfile.write(donnees[i:i + taille])
                requete.wfile.flush()
                time.sleep(0.0005)
        else:
            requete.wfile.write(donnees)
            requete.wfile.flush()

    def bloc(id_texte, donnees):
        lignes = []
        if flux.get("non_json"):
            ecrire("data: pas du json" + fin_ligne * 2)
        if id_texte is not None and not flux.get("sans_id"):
            lignes.append("id: " + id_texte)
        if donnees is not None:
            if flux.get("multiligne"):
                try:
                    donnees = json.dumps(json.loads(donnees), ensure_ascii=False, indent=1)
                except ValueError:
                    pass
            lignes += ["data: " + l for l in donnees.split("\n")]
        return fin_ligne.join(lignes) + fin_ligne * 2

    try:
        if flux.get("illisible"):
            ecrire_illisible(ecrire, flux["illisible"])
            return
        if flux.get("muet"):
            while not requete.server.arret.wait(1):
                pass
            return
        if flux.get("bloc_geant") and premiere:
            reste = int(flux["bloc_geant"])
            ecrire("data: ")
            while reste > 0:
                n = min(reste, 1 << 20)
                ecrire(b"x" * n)
                reste -= n
            return
        dernier = None if flux.get("rejouer") else requete.headers.get("Last-Event-ID")
        curseur = 0
        if dernier is not None:
            # Events are numbered 1, 2, … in order (whatever id text a script writes): the replay starts after.
            try:
                curseur = max(0, min(int(dernier), len(tache.evenements)))
            except ValueError:
                curseur = 0
            if flux.get("troncature"):
                ecrire(bloc(None, json.dumps({"event": EVENEMENTS["REPLAY_TRUNCATED"], "run_id": tache.id})))
        if flux.get("fermer_apres") == 0:
            return
        envoyes = 0
        ping = float(flux.get("ping", 10))
        while True:
            with tache.cond:
                tache.cond.wait_for(lambda: len(tache.evenements) > curseur, ping)
                nouveaux = tache.evenements[curseur:]
            if not nouveaux:
                ecrire(": ping" + fin_ligne * 2)
                continue
            lot = []
            for id_texte, donnees, final in nouveaux:
                if final and flux.get("fermer_sans_fin"):
                    lot.append(": stream closed" + fin_ligne * 2)
                    ecrire("".join(lot))
                    return
                lot.append(bloc(id_texte, donnees) if donnees is not None else id_texte + fin_ligne * 2)
                curseur += 1
                envoyes += 1
                if final:
                    ecrire("".join(lot))
                    return
                if flux.get("coupure_apres") and envoyes >= int(flux["coupure_apres"]):
                    ecrire("".join(lot))
                    requete.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    requete.connection.close()
                    return
                if flux.get("fermer_apres") and envoyes >= int(flux["fermer_apres"]):
                    ecrire("".join(lot))
                    return
                if len(lot) >= 256:
                    ecrire("".join(lot))
                    lot = []
            if lot:
                ecrire("".join(lot))
    except OSError:
        pass


def ecrire_illisible(ecrire, genre):
    """What a stream that cannot be read as events gives, until the reader leaves (the write then fails)."""
    if genre == "geant":
        ecrire('data: {"event": "message.delta", "delta": "')
        for _ in range(300):
            ecrire(b"x" * (1 << 20))
        ecrire('"}\n\n')
        return
    if genre == "ligne":
        ecrire("data: ")
    while True:
        if genre == "sans_blanc":
            ecrire(('data: {"event": "message.delta", "delta": "x"}\n' * 4096).encode())
        elif genre == "binaire":
            ecrire(os.urandom(1 << 16))
        else:
            ecrire(b"x" * (1 << 20))


@route("GET", "/api/sessions/{id}/messages")
def messages_session(requete, params):
    session = trouver_session(params["id"])
    if session is None:
        session_absente(requete)
        return
    requete.json(200, {"object": "list", "data": session.get("messages", [])})


# Conversations and voice: a module of their own, whose routes go first.
import passerelle_sessions  # noqa: E402
passerelle_sessions.installer(route, CAPACITES, ROUTES)


class Requete(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body of a kept-alive reply would otherwise wait for the client's delayed acknowledgement
    # (~40 ms each): what a test or bench measures must be the program's time, not the stand-in's.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def octets(self, statut, donnees, type_contenu=None):
        """One whole reply in one write: status line, headers and body."""
        self.send_response(statut)
        if type_contenu:
            self.send_header("Content-Type", type_contenu)
            self.send_header("Content-Length", str(len(donnees)))
        self._headers_buffer.append(b"\r\n")
        self._headers_buffer.append(donnees)
        self.flush_headers()

    def json(self, statut, corps):
        if statut == 204:
            self.octets(204, b"")
            return
        self.octets(statut, json.dumps(corps, ensure_ascii=False).encode(), "application/json")

    def refus(self):
        self.json(401, {"error": {"code": "unauthorized", "message": "clé refusée"}})

    def cle_valide(self):
        attendu = self.server.cle
        return bool(attendu) and self.headers.get("Authorization", "") == "Bearer " + attendu

    def corps_recu(self):
        if not hasattr(self, "_corps"):
            n = int(self.headers.get("Content-Length") or 0)
            self._corps = self.rfile.read(n) if n else b""
        return self._corps

    def tracer_requete(self, methode, chemin, **extra):
        corps = self.corps_recu()
        if chemin.startswith("/__factice/"):
            # The tests' own channel, not the program's requests: its bodies (whole sets of sessions, tens of
            # megabytes) are traced by size, as escaping them into the trace took seconds.
            extra["corps_taille"] = len(corps)
            corps = b""
        entetes = {k: self.headers[k] for k in ENTETES_TRACEES if k in self.headers}
        if "Authorization" in entetes:
            # The key never reaches the trace: only whether the header is exactly "Bearer " and the key.
            entetes["Authorization"] = "Bearer <cle>" if self.cle_valide() else "<autre>"
        try:
            texte = corps.decode("utf-8")
        except UnicodeDecodeError:
            texte = None
        requete = urllib.parse.parse_qs(self.path.partition("?")[2], keep_blank_values=True)
        tracer(evenement="requete", methode=methode, chemin=chemin, brut=self.path, requete=requete,
               entetes=entetes, corps=texte, corps_b64=base64.b64encode(corps).decode(), **extra)

    def reponse_imposee(self, methode, chemin):
        """An answer the file imposes on this route, or None."""
        for r in lire_fichier().get("reponses", []):
            if r.get("methode", methode) != methode or r.get("chemin") != chemin:
                continue
            cle = json.dumps(r, sort_keys=True)  # uses counted per rule, for the gateway's life
            with VERROU:
                deja = REPONSES_SERVIES.get(cle, 0)
                if r.get("fois") is not None and deja >= r["fois"]:
                    continue
                REPONSES_SERVIES[cle] = deja + 1
            return r
        return None

    def servir_imposee(self, r):
        time.sleep(float(r.get("delai", 0)))
        if "json" in r:
            donnees = json.dumps(r["json"], ensure_ascii=False).encode()
        else:
            donnees = r.get("corps", "").encode() * int(r.get("fois_corps", 1))
        try:
            self.octets(int(r.get("statut", 200)), donnees,
                        "application/json" if "json" in r else "text/plain; charset=utf-8")
        except OSError:
            pass  # a reader that stopped at its bound

    def traiter(self, methode):
        self.__dict__.pop("_corps", None)  # one handler serves every request of a kept-alive connection
        if "jamais-prete" in self.server.scenarios:
            time.sleep(3600)
            return
        chemin = self.path.split("?", 1)[0]
        for m, expr, cle, f in ROUTES:
            trouve = expr.match(chemin)
            if m == methode and trouve:
                autorise = self.cle_valide()
                self.tracer_requete(methode, chemin, cle_valide=autorise)
                if cle and not autorise:
                    self.refus()
                    return
                impose = self.reponse_imposee(methode, chemin)
                if impose:
                    self.servir_imposee(impose)
                    return
                f(self, {k: urllib.parse.unquote(v) for k, v in trouve.groupdict().items()})
                return
        self.tracer_requete(methode, chemin, inconnue=True)
        impose = self.reponse_imposee(methode, chemin)
        if impose:
            self.servir_imposee(impose)
            return
        self.json(404, {"error": {"code": "not_found", "message": "route inconnue"}})

    def do_GET(self):
        self.traiter("GET")

    def do_POST(self):
        self.traiter("POST")

    def do_PATCH(self):
        self.traiter("PATCH")

    def do_DELETE(self):
        self.traiter("DELETE")


class Serveur(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # socketserver's default backlog is 5: a burst of connections (two drivers at once) would be refused or
    # retried by the client until its timeout.
    request_queue_size = 128


# --- gateway run ---

def executer(scenarios):
    env = lire_env()
    tracer(evenement="demarrage", pgid=os.getpgid(0), argv=sys.argv, **masques_signaux())
    for nom, code, texte in (("config-78", 78, "configuration invalide"),
                             ("deja", 1, "Gateway already running for this QEL_HOME (use --replace)"),
                             ("cle-refusee", 1, "invalid API_SERVER_KEY"),
                             ("ligne-longue", 1, "x" * 300)):
        if nom in scenarios:
            print(texte, flush=True)
            return code
    if "sortie" in scenarios:
        print("arrêt demandé par le scénario", flush=True)
        return int(scenarios["sortie"] or 1)
    if "muette" in scenarios:
        return 1
    if "efface-journal" in scenarios:
        try:
            os.unlink(os.readlink("/proc/self/fd/1"))
        except OSError:
            pass
        return 1
    for nom in ("meurt", "tue"):
        if nom in scenarios:
            threading.Thread(target=mourir, args=(nom, float(scenarios[nom] or 1)), daemon=True).start()
    if env.get("API_SERVER_ENABLED", "").lower() not in ("1", "on", "yes", "true"):
        print("API disabled", flush=True)
        return 1

    arret = threading.Event()
    signal_recu = []

    def sur_signal(sig, _):
        tracer(evenement="signal", signal=sig)
        if "tetu" in scenarios:
            return
        signal_recu.append(sig)
        arret.set()

    for sig, nom in ((signal.SIGINT, "ignore-int"), (signal.SIGTERM, "ignore-term")):
        signal.signal(sig, signal.SIG_IGN if nom in scenarios else sur_signal)

    if "lent" in scenarios:
        if arret.wait(float(scenarios["lent"] or 5)):
            return 0

    hote = env.get("API_SERVER_HOST", "127.0.0.1")
    port = int(env.get("API_SERVER_PORT", "8642") or 8642)
    Serveur.address_family = socket.AF_INET6 if ":" in hote else socket.AF_INET
    try:
        serveur = Serveur((hote, port), Requete)
    except OSError as e:
        print(f"OSError: [Errno {e.errno}] {e.strerror}", flush=True)
        return 1
    serveur.scenarios = scenarios
    serveur.arret = threading.Event()
    serveur.cle = env.get("API_SERVER_KEY", "")
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    print(f"Passerelle Qel prête sur http://{hote}:{port}", flush=True)
    print("journal : passerelle factice démarrée", file=sys.stderr, flush=True)

    while not arret.wait(0.05):
        pass
    if "arret-lent" in scenarios:
        time.sleep(float(scenarios["arret-lent"] or 2))
    if "fin-par-fil" in scenarios:
        threading.Thread(target=threading.Event().wait).start()
        # The thread's own exit, not the process's: ctypes lets the interpreter's lock go during the call.
        numero = {"x86_64": 60, "aarch64": 93}[platform.machine()]
        ctypes.CDLL(None, use_errno=True).syscall(numero, 0)
    serveur.arret.set()
    serveur.shutdown()
    print("arrêt", flush=True)
    tracer(evenement="fin", signal=signal_recu[0] if signal_recu else None)
    return 0


def mourir(comment, apres):
    time.sleep(apres)
    tracer(evenement="mort", comment=comment)
    if comment == "tue":
        os.kill(os.getpid(), signal.SIGKILL)
    print("arrêt inattendu", flush=True)
    os._exit(1)


# --- gateway restart / stop: the user service ---

def fichier_service():
    return dossier_qel() / ".factice-service.pid"


def arreter_service():
    try:
        pid = int(fichier_service().read_text().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError:
        return
    # A service manager's stop timeout, shortened: a gateway that ignores SIGTERM is left running after it.
    sonder(lambda: not vivant(pid), 5)


def redemarrer_service(service):
    if service == "echec":
        print("Failed to restart qel-gateway.service", file=sys.stderr)
        return 1
    if service == "bloque":
        time.sleep(3600)
        return 1
    arreter_service()
    if service == "muet":
        return 0
    journal = open(dossier_qel() / "factice-service.log", "ab")
    enfant = subprocess.Popen([sys.executable, os.path.abspath(sys.argv[0]), "gateway", "run"],
                              stdin=subprocess.DEVNULL, stdout=journal, stderr=journal,
                              start_new_session=True, close_fds=True)
    fichier_service().write_text(str(enfant.pid))
    tracer(evenement="service-redemarre", enfant=enfant.pid)
    return 0


def principal(args):
    """Entry of the stand-in tool's `gateway` subcommand; `args` are the words after "gateway"."""
    action = args[0] if args else "run"
    scenarios, service = reglages()
    if action == "run":
        return executer(scenarios)
    if action == "restart":
        return redemarrer_service(service)
    if action == "stop":
        tracer(evenement="service-arrete")
        if service == "echec":
            return 1
        arreter_service()
        return 0
    print(f"usage: qel gateway run|restart|stop (reçu {args})", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))

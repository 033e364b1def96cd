"""The stand-in gateway's conversations and voice (standard library only), installed into passerelle_factice.py's
routes by `installer(route, capacites, routes)`. Its routes go first; a session it does not hold is left to the
routes after it (the sessions that runs create).

In-memory sessions, replaced as a whole through the control endpoint (no key):

    POST /__factice/sessions   {"sessions": [summary…], "messages": {id: [message…]},
                                "grandes": {id: [count, bytes per message]},   generated messages, oldest first
                                "sans_fin": {id: bytes per message},   a conversation without end: every page
                                                                       of every offset full, its messages distinct
                                "sans": ["features.session_list_filters.archived", "endpoints.session_search", …],
                                "voix": {"indisponible": "ffmpeg" | "toujours", "echecs": N, "latence": S},
                                "export_brut": "<hex>", "ignore_offset": bool}   the lists' "offset" ignored
    $QEL_HOME/passerelle-sessions.json   the same body, read once at start
    GET  /__factice/journal    every request these routes received: method, path, raw query, decoded query, body,
                               headers Authorization and X-Qel-Session-Key, time

"sans" switches off members of the capability document by their dotted path ("voix" removes both speech entries).
Voice: "indisponible" "ffmpeg" answers 503 tts_unavailable naming ffmpeg for every "wav" request, "toujours" for
every request; "echecs" N makes the first N requests fail with 502 tts_failed; "latence" waits S seconds first.
Success answers a tiny valid WAV (0.2 s of silence) or MP3 frame, by "response_format".
"""
import copy
import json
import os
import pathlib
import struct
import threading
import time
import urllib.parse

CAPACITES_SESSIONS = {
    "features": {"session_list_filters": ["archived", "q"], "audio_speech": {"provider": "edge", "available": True}},
    "endpoints": {"session_search": "/api/sessions/search", "session_export": "/api/sessions/{id}/export",
                  "audio_speech": "/v1/audio/speech"},
}

_verrou = threading.Lock()
_etat = {"sessions": [], "messages": {}, "voix": {}, "appels_voix": 0, "export_brut": None, "ignore_offset": False,
         "sans_fin": {}}
_index = {}  # id → the first session of that id in _etat["sessions"]
_journal = []


def wav_silence(secondes=0.2, frequence=8000):
    donnees = b"\x80" * int(secondes * frequence)
    entete = b"RIFF" + struct.pack("<I", 36 + len(donnees)) + b"WAVE"
    entete += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, frequence, frequence, 1, 8)
    return entete + b"data" + struct.pack("<I", len(donnees)) + donnees


# One MPEG-1 layer III frame (128 kbit/s, 44.1 kHz) whose side information and data are all zero: silence.
MP3_SILENCE = b"\xff\xfb\x90\x64" + b"\x00" * 413


def _capacites(document, sans):
    for chemin in sans:
        if chemin == "voix":
            document["endpoints"].pop("audio_speech", None)
            document["features"].pop("audio_speech", None)
            continue
        *parents, dernier = chemin.split(".")
        noeud = document
        for p in parents:
            noeud = noeud.get(p, {})
        if isinstance(noeud, dict):
            noeud.pop(dernier, None)
        elif isinstance(noeud, list) and dernier in noeud:
            noeud.remove(dernier)
    return document


def _lire_corps(requete):
    if hasattr(requete, "corps_recu"):  # the stand-in may have read it already
        return requete.corps_recu()
    n = int(requete.headers.get("Content-Length") or 0)
    return requete.rfile.read(n) if n else b""


def _octets(requete, statut, donnees, type_contenu):
    requete.octets(statut, donnees, type_contenu)


def _erreur(requete, statut, code, message):
    requete.json(statut, {"error": {"code": code, "message": message}})


def _noter(requete, corps=b""):
    chemin, _, brute = requete.path.partition("?")
    with _verrou:
        _journal.append({"methode": requete.command, "chemin": chemin, "requete": brute,
                         "parametres": urllib.parse.parse_qs(brute, keep_blank_values=True),
                         "corps": corps.decode("utf-8", "replace"),
                         "authorization": requete.headers.get("Authorization"),
                         "cle_session": requete.headers.get("X-Qel-Session-Key"), "t": time.time()})


def _parametres(requete):
    return {k: v[-1] for k, v in urllib.parse.parse_qs(requete.path.partition("?")[2],
                                                       keep_blank_values=True).items()}


def _indexer():
    _index.clear()
    for s in reversed(_etat["sessions"]):
        _index[s.get("id")] = s


def _session(ident):
    return _index.get(ident)


def _messages(ident):
    m = _etat["messages"].get(ident)
    return m if m is not None else []


def message_sans_fin(i, taille):
    """The message at position i of a conversation without end: generated when asked for, never stored."""
    return {"role": "user" if i % 2 == 0 else "assistant", "timestamp": 1765700000 + i,
            "content": f"{i:010d} " + "x" * max(0, taille - 11)}


def _dossier_qel():
    v = os.environ.get("QEL_HOME")
    return pathlib.Path(v) if v else pathlib.Path.home() / ".qel"


def installer(route, capacites, routes):
    """Adds the routes to the stand-in's list `routes`, before the others, and the default entries to its
    capability document `capacites`."""
    base = copy.deepcopy(capacites)
    avant = len(routes)

    def suivante(requete, params, handler):
        """The next route of the stand-in that answers this request."""
        chemin = requete.path.split("?", 1)[0]
        for m, expr, _, f in routes:
            if m == requete.command and f is not handler and expr.match(chemin):
                trouve = expr.match(chemin).groupdict()
                return f(requete, {k: urllib.parse.unquote(v) for k, v in trouve.items()})
        inconnue(requete)

    def appliquer_capacites(sans):
        document = copy.deepcopy(base)
        for cle, valeur in copy.deepcopy(CAPACITES_SESSIONS).items():
            document.setdefault(cle, {}).update(valeur)
        _capacites(document, sans)
        capacites.clear()
        capacites.update(document)

    appliquer_capacites([])

    def remplacer(c):
        messages = c.get("messages", {})
        for ident, (nombre, taille) in c.get("grandes", {}).items():
            messages[ident] = [{"role": "user" if i % 2 == 0 else "assistant", "timestamp": 1765700000 + i,
                                "content": f"{i:08d} " + "x" * max(0, taille - 9)} for i in range(nombre)]
        with _verrou:
            _etat.update(sessions=c.get("sessions", []), messages=messages, voix=c.get("voix", {}), appels_voix=0,
                         export_brut=bytes.fromhex(c["export_brut"]) if "export_brut" in c else None,
                         ignore_offset=c.get("ignore_offset", False), sans_fin=c.get("sans_fin", {}))
            _journal.clear()
            _indexer()
            appliquer_capacites(c.get("sans", []))

    # Sessions there from the start, before any test reaches the control endpoint: a page never has to be
    # reloaded to list them.
    try:
        remplacer(json.loads((_dossier_qel() / "passerelle-sessions.json").read_text(encoding="utf-8")))
    except FileNotFoundError:
        pass

    @route("POST", "/__factice/sessions", cle=False)
    def controle(requete, params):
        remplacer(json.loads(_lire_corps(requete) or b"{}"))
        requete.json(200, {"ok": True})

    @route("GET", "/__factice/journal", cle=False)
    def journal(requete, params):
        with _verrou:
            requete.json(200, list(_journal))

    @route("GET", "/api/sessions")
    def lister(requete, params):
        _noter(requete)
        p = _parametres(requete)
        with _verrou:
            sessions = [s for s in _etat["sessions"] if p.get("archived") != "only" or s.get("archived") is True]
            debut = 0 if _etat["ignore_offset"] else int(p.get("offset", 0))
            requete.json(200, {"data": sessions[debut:debut + int(p.get("limit", 200))]})

    @route("GET", "/api/sessions/search")
    def rechercher(requete, params):
        _noter(requete)
        p = _parametres(requete)
        q = p.get("q", "").lower()
        with _verrou:
            resultats = []
            for s in _etat["sessions"]:
                if p.get("archived") == "exclude" and s.get("archived") is True:
                    continue
                for m in _messages(s.get("id")):
                    contenu = m.get("content") if isinstance(m.get("content"), str) else ""
                    if q and q in contenu.lower():
                        resultats.append({"session_id": s.get("id"), "title": s.get("title"), "snippet": contenu,
                                          "role": m.get("role"), "last_active": s.get("last_active"),
                                          "session_started": s.get("started_at")})
                        break
            requete.json(200, {"data": resultats[:int(p.get("limit", 20))]})

    def inconnue(requete):
        _erreur(requete, 404, "session_not_found", "Session not found")

    @route("GET", "/api/sessions/{id}")
    def lire(requete, params):
        _noter(requete)
        with _verrou:
            s = _session(params["id"])
            requete.json(200, {"session": s}) if s is not None else inconnue(requete)

    @route("PATCH", "/api/sessions/{id}")
    def modifier(requete, params):
        corps = _lire_corps(requete)
        _noter(requete, corps)
        changement = json.loads(corps or b"{}")
        with _verrou:
            s = _session(params["id"])
            if s is None:
                return inconnue(requete)
            if "title" in changement:
                titre = changement["title"]
                if len(titre) > 100:
                    return _erreur(requete, 400, "invalid_title", "Title is too long (max 100 characters)")
                if any(a is not s and a.get("title") == titre for a in _etat["sessions"]):
                    return _erreur(requete, 400, "invalid_title", f"Title '{titre}' is already in use")
                if titre.startswith("!"):
                    return _erreur(requete, 400, "invalid_title", "Title contains forbidden characters")
                s["title"] = titre
            for cle in ("pinned", "archived"):
                if cle in changement:
                    s[cle] = changement[cle]
            requete.json(200, {"session": s})

    @route("DELETE", "/api/sessions/{id}")
    def supprimer(requete, params):
        _noter(requete)
        with _verrou:
            s = _session(params["id"])
            if s is None:
                return inconnue(requete)
            _etat["sessions"].remove(s)
            _indexer()
            requete.json(200, {"deleted": True})

    @route("GET", "/api/sessions/{id}/messages")
    def messages(requete, params):
        _noter(requete)
        p = _parametres(requete)
        with _verrou:
            ident = params["id"]
            connue = _session(ident) is not None
            sans_fin = _etat["sans_fin"].get(ident)
            if connue and sans_fin:
                debut = int(p.get("offset", 0))
                page = [message_sans_fin(i, sans_fin) for i in range(debut, debut + int(p.get("limit", 500)))]
            elif connue:
                tous = _messages(ident)
                debut = 0 if _etat["ignore_offset"] else int(p.get("offset", 0))
                fin = debut + int(p["limit"]) if "limit" in p else len(tous)
                page = tous[debut:fin]
        if connue:
            requete.json(200, {"data": page})
        else:
            suivante(requete, params, messages)

    @route("GET", "/api/sessions/{id}/export")
    def exporter(requete, params):
        _noter(requete)
        with _verrou:
            ident = params["id"]
            s = _session(ident)
            if s is None:
                return inconnue(requete)
            if _etat["export_brut"] is not None:
                return _octets(requete, 200, _etat["export_brut"], "application/json")
            requete.json(200, {"session": s, "messages": _messages(ident), "exported_by": "passerelle factice"})

    @route("POST", "/v1/audio/speech")
    def parler(requete, params):
        corps = _lire_corps(requete)
        _noter(requete, corps)
        demande = json.loads(corps or b"{}")
        with _verrou:
            voix = dict(_etat["voix"])
            _etat["appels_voix"] += 1
            rang = _etat["appels_voix"]
        time.sleep(float(voix.get("latence", 0)))
        if not demande.get("input"):
            return _erreur(requete, 400, "invalid_input", "Input text is empty")
        format_ = demande.get("response_format")
        if voix.get("indisponible") == "toujours":
            return _erreur(requete, 503, "tts_unavailable", "No TTS provider configured")
        if voix.get("indisponible") == "ffmpeg" and format_ == "wav":
            return _erreur(requete, 503, "tts_unavailable", "ffmpeg is required to produce wav audio")
        if rang <= int(voix.get("echecs", 0)):
            return _erreur(requete, 502, "tts_failed", "provider timeout")
        if format_ == "mp3":
            return _octets(requete, 200, MP3_SILENCE, "audio/mpeg")
        _octets(requete, 200, wav_silence(), "audio/wav")

    # First in the list: a pattern of the stand-in's own ("/api/sessions/{id}/messages") must not hide these.
    routes[:] = routes[avant:] + routes[:avant]

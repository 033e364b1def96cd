"""Stand-in for the model providers' public APIs, on 127.0.0.1 only (standard library only).

    with FournisseurFactice() as f:          # listens on 127.0.0.1, a free port
        f.url                                # http://127.0.0.1:PORT
        f.regler("anthropic", 401)           # the next answers of one route: a status, or a named reply
        f.requetes                           # what was asked, in order (see below)

Routes, as the app calls them:

    openrouter-cle      GET /api/v1/key               Authorization "Bearer <CLE_OPENROUTER>" → 200, else 401
    openrouter-modeles  GET /api/v1/models            200 {"data": [...]} (public: no key expected)
    anthropic           GET /v1/models?limit=100      x-api-key <CLE_ANTHROPIC> and anthropic-version
                                                      "2023-06-01" (400 without it) → 200, else 401
    google              GET /v1beta/models?pageSize=200   x-goog-api-key <CLE_GOOGLE> → 200, a key in the
                                                      query → 400, else 400 API_KEY_INVALID
    compatible          GET <base>/models, any base   no Authorization, or "Bearer <CLE_COMPATIBLE>" → 200,
                                                      another key → 401

The base of the OpenAI-compatible route chooses the list: a base containing "/local" answers a local service's
list (qwen2.5:7b, llama3.2), any other the OpenAI list. `regler(route, reply)` overrides a route until it is
reset with `regler(route, None)`: a status (int, with a small JSON error body), "ferme" (the connection closed
without any answer), "non-json" (200 with an HTML page), or a dict / list (200 with that JSON).

Each request is logged as {"methode", "chemin", "requete", "en_tetes"} (header names in lower case). Header
values that carry a key are logged as "sha256:<hex>" of the key (`empreinte`), so a log written to a file
(`journal=`) never holds a key: compare with `empreinte(cle)`.

From a shell: /usr/bin/python3 fournisseur_factice.py [--port N] [--journal FICHIER] prints its address, then
serves until interrupted.
"""
import argparse
import hashlib
import http.server
import json
import sys
import threading
import urllib.parse

CLE_OPENROUTER = "sk-or-v1-factice-bonne"
CLE_ANTHROPIC = "sk-ant-factice-bonne"
CLE_GOOGLE = "AIza-factice-bonne"
CLE_COMPATIBLE = "sk-factice-bonne"

MODELES_OPENROUTER = {"data": [{"id": "openai/gpt-5"}, {"id": "google/gemini-2.5-pro"},
                               {"id": "openai/gpt-5"}, {"nom": "sans-id"}, "texte", {"id": 42}]}
MODELES_ANTHROPIC = {"data": [{"id": "claude-sonnet-4-5"}, {"id": "claude-opus-4-1"}], "has_more": False}
MODELES_GOOGLE = {"models": [{"name": "models/gemini-2.5-pro"}, {"name": "models/embedding-001"},
                             {"name": "models/gemini-2.5-pro"}]}
MODELES_OPENAI = {"object": "list", "data": [{"id": "gpt-5"}, {"id": "o3"}, {"id": "dall-e-3"},
                                             {"id": "chatgpt-4o-latest"}, {"id": "text-embedding-3-small"},
                                             {"id": "omni-moderation-latest"}]}
MODELES_LOCAUX = {"object": "list", "data": [{"id": "qwen2.5:7b"}, {"id": "llama3.2"}]}

EN_TETES_SECRETS = ("authorization", "x-api-key", "x-goog-api-key")


def empreinte(cle):
    return "sha256:" + hashlib.sha256(cle.encode()).hexdigest()


def masquer(nom, valeur):
    if nom not in EN_TETES_SECRETS:
        return valeur
    if nom == "authorization" and valeur.startswith("Bearer "):
        return "Bearer " + empreinte(valeur[len("Bearer "):])
    return empreinte(valeur)


class _Gestionnaire(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FournisseurFactice/1"

    def log_message(self, *args):
        pass

    # --- answers ---

    def _envoyer(self, statut, corps, type_contenu="application/json"):
        if not isinstance(corps, (bytes, str)):
            corps = json.dumps(corps)
        if isinstance(corps, str):
            corps = corps.encode()
        self.send_response(statut)
        self.send_header("Content-Type", type_contenu)
        self.send_header("Content-Length", str(len(corps)))
        self.end_headers()
        self.wfile.write(corps)

    def _reglage(self, route):
        """Plays the override of `route` when there is one; True when it answered."""
        r = self.server.fournisseur.reglage(route)
        if r is None:
            return False
        if r == "ferme":
            self.close_connection = True
            return True
        if r == "non-json":
            self._envoyer(200, "<!doctype html><title>Bienvenue</title>", "text/html")
        elif isinstance(r, int):
            self._envoyer(r, {"error": {"message": f"statut {r} simulé"}})
        else:
            self._envoyer(200, r)
        return True

    # --- routes ---

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        requete = urllib.parse.parse_qs(url.query)
        self.server.fournisseur.noter({
            "methode": "GET",
            "chemin": url.path,
            "requete": url.query,
            "en_tetes": {k.lower(): masquer(k.lower(), v) for k, v in self.headers.items()},
        })
        h = {k.lower(): v for k, v in self.headers.items()}
        if url.path == "/api/v1/key":
            if self._reglage("openrouter-cle"):
                return
            if h.get("authorization") == "Bearer " + CLE_OPENROUTER:
                self._envoyer(200, {"data": {"label": "test", "usage": 0}})
            else:
                self._envoyer(401, {"error": {"message": "No auth credentials found", "code": 401}})
        elif url.path == "/api/v1/models":
            if not self._reglage("openrouter-modeles"):
                self._envoyer(200, MODELES_OPENROUTER)
        elif url.path == "/v1/models" and requete.get("limit") == ["100"]:
            if self._reglage("anthropic"):
                return
            if h.get("anthropic-version") != "2023-06-01":
                self._envoyer(400, {"type": "error", "error": {"type": "invalid_request_error",
                                                               "message": "anthropic-version: header is required"}})
            elif h.get("x-api-key") == CLE_ANTHROPIC:
                self._envoyer(200, MODELES_ANTHROPIC)
            else:
                self._envoyer(401, {"type": "error", "error": {"type": "authentication_error",
                                                               "message": "invalid x-api-key"}})
        elif url.path == "/v1beta/models":
            if self._reglage("google"):
                return
            if "key" in requete:
                self._envoyer(400, {"error": {"code": 400, "message": "key in query refused by the stand-in"}})
            elif h.get("x-goog-api-key") == CLE_GOOGLE and requete.get("pageSize") == ["200"]:
                self._envoyer(200, MODELES_GOOGLE)
            else:
                self._envoyer(400, {"error": {"code": 400, "status": "INVALID_ARGUMENT",
                                              "message": "API key not valid. API_KEY_INVALID"}})
        elif url.path.endswith("/models"):
            if self._reglage("compatible"):
                return
            auth = h.get("authorization")
            if auth is not None and auth != "Bearer " + CLE_COMPATIBLE:
                self._envoyer(401, {"error": {"message": "Incorrect API key provided", "code": "invalid_api_key"}})
            else:
                self._envoyer(200, MODELES_LOCAUX if "/local" in url.path else MODELES_OPENAI)
        else:
            self._envoyer(404, {"error": {"message": "not found"}})

    def _refuser(self):
        self.server.fournisseur.noter({"methode": self.command, "chemin": self.path, "requete": "",
                                       "en_tetes": {k.lower(): masquer(k.lower(), v)
                                                    for k, v in self.headers.items()}})
        self._envoyer(405, {"error": {"message": "method not allowed"}})

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = _refuser


class FournisseurFactice:
    def __init__(self, port=0, journal=None):
        self._verrou = threading.Lock()
        self._reglages = {}
        self._requetes = []
        self._journal = journal
        self._serveur = http.server.ThreadingHTTPServer(("127.0.0.1", port), _Gestionnaire)
        self._serveur.daemon_threads = True
        self._serveur.fournisseur = self
        self.port = self._serveur.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._fil = None

    def demarrer(self):
        self._fil = threading.Thread(target=self._serveur.serve_forever, kwargs={"poll_interval": 0.1},
                                     daemon=True)
        self._fil.start()
        return self

    def arreter(self):
        self._serveur.shutdown()
        self._serveur.server_close()

    def __enter__(self):
        return self.demarrer()

    def __exit__(self, *exc):
        self.arreter()

    def regler(self, route, reponse):
        with self._verrou:
            if reponse is None:
                self._reglages.pop(route, None)
            else:
                self._reglages[route] = reponse

    def reglage(self, route):
        with self._verrou:
            return self._reglages.get(route)

    def noter(self, entree):
        with self._verrou:
            self._requetes.append(entree)
            if self._journal:
                with open(self._journal, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entree, ensure_ascii=False) + "\n")

    @property
    def requetes(self):
        with self._verrou:
            return list(self._requetes)

    def vider(self):
        with self._verrou:
            self._requetes.clear()


def principal(argv):
    p = argparse.ArgumentParser(description="Fournisseur de modèles factice sur 127.0.0.1.")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--journal")
    a = p.parse_args(argv)
    f = FournisseurFactice(a.port, a.journal)
    print(f.url, flush=True)
    try:
        f._serveur.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        f._serveur.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))

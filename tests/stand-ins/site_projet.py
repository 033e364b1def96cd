"""Stand-in for the project site on 127.0.0.1 (standard library only): `install.sh` and `releases/latest.txt`.

    with SiteProjet() as site:                  # http://127.0.0.1:<port>
    with SiteProjet(tls=autorite_test(d)) as s: # https, with a certificate of a test authority made by openssl
        site.url                                 # the base address, for QEL_DESKTOP_BASE_URL
        site.scenario_installeur = "404"
        site.requetes                            # [{"methode", "chemin", "entetes"}], in arrival order

`install.sh` serves the substitute installer (installeur_substitut.sh) byte for byte, or, by `scenario_installeur`:
    "normal"          the substitute installer
    "404", "500"      that status with a short HTML page
    "html"            an HTML page with status 200
    "pas-installeur"  a shell script that is not the installer
    "diese-seul"      the two bytes "#!"
    "ligne-vide"      the installer's text after an empty first line
    "deuxieme-ligne"  an interpreter line, then "# Installeur Qel" on the second line
    "lent"            the headers, then the body a byte at a time, far slower than any download limit
    "coupe"           the headers announce more than is sent, then the connection closes
    "redirection-http"  from https, a 302 to the same file over plain http
`releases/latest.txt` serves `version_publiee` ("0.4.2\n"), or by `scenario_version`: "normal", "404", "html".
The application's updates (over https, with `tls`): `desktop/latest.json` answers `manifeste` (a dict sent as
JSON, or bytes as they are) with `statut_manifeste` (404 when there is no manifest); every path of `paquets`
serves its bytes, with a Content-Length, or by `scenario_paquet`: "sans-longueur" (close-delimited, in pieces),
"lent" (with its length, in 20 pieces over about 4 s), "goutte" (with its length, then 2 bytes a second,
for DUREE_MAX_LENTE at most), "500". `publier_maj(...)` fills both for one release,
signed with `signer_minisign` (the test build's key, build/essai-maj/maj-essai.key, unless another is given).
A POST to any path is the report endpoint: each is kept in `rapports` ({"chemin", "entetes", "corps"}, the body as
bytes) and answered by the next entry of `reponses_rapports` (then `reponse_rapport_defaut`): a pair (status, body
bytes), or "silence" (no answer until the client gives up) or "coupe" (the connection closes with no answer),
each after `attente_rapports` seconds.

From a shell (tests that are not in Python): `python3 site_projet.py [--tls DOSSIER]` prints the base address on
its first line, then serves until its standard input closes.
"""
import base64
import http.server
import json
import pathlib
import socketserver
import ssl
import subprocess
import sys
import threading
import time

ICI = pathlib.Path(__file__).resolve().parent
INSTALLEUR = ICI / "installeur_substitut.sh"

PAGE_HTML = ("<!DOCTYPE html>\n<html lang=\"fr\"><head><title>Qel</title></head>\n"
             "<body><p>Bienvenue sur le site de Qel.</p></body></html>\n")

# The slow scenarios never hold a server thread for longer than this.
DUREE_MAX_LENTE = 20.0


PAQUET_MAJ = "/paquets/Qel-Doveroz-0.1.6.AppImage"


def signer_minisign(dossier, contenu, cle, version="0.1.6", cible="linux-x86_64"):
    """The base64 of the .minisig file of `contenu` made with the secret key `cle` by the release signing script,
    for `version` and `cible`, as a release manifest carries it."""
    paquet = pathlib.Path(dossier) / "paquet"
    paquet.write_bytes(contenu)
    if len(version) > 1000:
        # A hostile manifest's version, refused before any download: what the signature names does not matter, and
        # a command line could not carry it.
        version = "version-trop-longue"
    r = subprocess.run([str(ICI.parents[1] / "scripts/signer_publication.sh"), str(cle), str(paquet), version, cible],
                       check=True, capture_output=True)
    return r.stdout.decode()


class Autorite:
    """A test certificate authority and a server certificate for 127.0.0.1 and localhost."""

    def __init__(self, dossier):
        self.dossier = pathlib.Path(dossier)
        self.ca = self.dossier / "ca.pem"
        self.certificat = self.dossier / "serveur.pem"
        self.cle = self.dossier / "serveur.key"


def autorite_test(dossier):
    """Makes the authority and the server's certificate with the openssl command-line tool."""
    d = pathlib.Path(dossier)
    d.mkdir(parents=True, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=d, check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Autorite de test Qel",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "serveur.key", "-out", "serveur.csr", "-subj", "/CN=127.0.0.1")
    (d / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                               "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "serveur.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "serveur.pem", "-days", "2", "-extfile", "ext.cnf")
    return Autorite(d)


class _Serveur(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or hangs up is part of the scenarios.
        pass


class SiteProjet:
    def __init__(self, tls=None):
        self.tls = tls
        self.scenario_installeur = "normal"
        self.scenario_version = "normal"
        self.version_publiee = "0.4.2\n"
        self.manifeste = None
        self.statut_manifeste = 200
        self.paquets = {}
        self.scenario_paquet = "normal"
        self.requetes = []
        self.rapports = []
        self.reponses_rapports = []
        self.reponse_rapport_defaut = (201, b'{"id":"R-42"}')
        # Seconds each report waits before its answer, as a loaded site would.
        self.attente_rapports = 0
        self._verrou = threading.Lock()
        site = self

        class Gestionnaire(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with site._verrou:
                    site.requetes.append({"methode": "GET", "chemin": self.path,
                                          "entetes": {k.lower(): v for k, v in self.headers.items()}})
                if self.path == "/install.sh":
                    site._installeur(self)
                elif self.path == "/releases/latest.txt":
                    site._version(self)
                elif self.path == "/desktop/latest.json":
                    site._manifeste(self)
                elif self.path in site.paquets:
                    site._paquet(self, site.paquets[self.path])
                else:
                    self._repondre(404, PAGE_HTML.encode(), "text/html")

            def do_POST(self):
                corps = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with site._verrou:
                    site.rapports.append({"chemin": self.path, "corps": corps,
                                          "entetes": {k.lower(): v for k, v in self.headers.items()}})
                    reponse = (site.reponses_rapports.pop(0) if site.reponses_rapports
                               else site.reponse_rapport_defaut)
                # A slow server, so that two senders' passes overlap; their count of POSTs never depends on it.
                time.sleep(site.attente_rapports)
                if reponse == "silence":
                    time.sleep(DUREE_MAX_LENTE)
                    self.close_connection = True
                elif reponse == "coupe":
                    self.close_connection = True
                else:
                    self._repondre(reponse[0], reponse[1], "application/json")

            def _repondre(self, statut, corps, type_="text/plain; charset=utf-8", entetes=()):
                self.send_response(statut)
                self.send_header("Content-Type", type_)
                self.send_header("Content-Length", str(len(corps)))
                for k, v in entetes:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(corps)

        self._gestionnaire = Gestionnaire
        self._serveur = _Serveur(("127.0.0.1", 0), Gestionnaire)
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(tls.certificat, tls.cle)
            self._serveur.socket = ctx.wrap_socket(self._serveur.socket, server_side=True,
                                                   do_handshake_on_connect=False)
        self.port = self._serveur.server_address[1]
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"
        self._fil = threading.Thread(target=self._serveur.serve_forever, daemon=True)
        # A second, plain-http listener for the redirection scenario.
        self._clair = None

    # --- The two files ---

    def _installeur(self, h):
        s = self.scenario_installeur
        texte = INSTALLEUR.read_bytes()
        if s == "normal":
            h._repondre(200, texte, "text/x-shellscript")
        elif s in ("404", "500"):
            h._repondre(int(s), PAGE_HTML.encode(), "text/html")
        elif s == "html":
            h._repondre(200, PAGE_HTML.encode(), "text/html")
        elif s == "pas-installeur":
            h._repondre(200, b"#!/bin/sh\necho 'Bonjour'\n", "text/x-shellscript")
        elif s == "diese-seul":
            h._repondre(200, b"#!", "text/x-shellscript")
        elif s == "ligne-vide":
            h._repondre(200, b"\n" + texte, "text/x-shellscript")
        elif s == "deuxieme-ligne":
            h._repondre(200, b"#!/usr/bin/env bash\n# Installeur Qel\nexit 0\n", "text/x-shellscript")
        elif s == "lent":
            h.send_response(200)
            h.send_header("Content-Length", str(len(texte)))
            h.end_headers()
            fin = time.monotonic() + DUREE_MAX_LENTE
            try:
                for i in range(len(texte)):
                    if time.monotonic() > fin:
                        break
                    h.wfile.write(texte[i:i + 1])
                    h.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            h.close_connection = True
        elif s == "coupe":
            h.send_response(200)
            h.send_header("Content-Length", str(len(texte) + 100_000))
            h.end_headers()
            h.wfile.write(texte[:200])
            h.wfile.flush()
            h.close_connection = True
        elif s == "redirection-http":
            h._repondre(302, b"", entetes=[("Location", f"http://127.0.0.1:{self._port_clair()}/install.sh")])
        else:
            raise ValueError(f"scénario inconnu : {s}")

    def _version(self, h):
        s = self.scenario_version
        if s == "normal":
            h._repondre(200, self.version_publiee.encode())
        elif s == "404":
            h._repondre(404, PAGE_HTML.encode(), "text/html")
        elif s == "html":
            h._repondre(200, PAGE_HTML.encode(), "text/html")
        else:
            raise ValueError(f"scénario inconnu : {s}")

    def _manifeste(self, h):
        m = self.manifeste
        if m is None:
            h._repondre(404, PAGE_HTML.encode(), "text/html")
        else:
            corps = m if isinstance(m, bytes) else json.dumps(m).encode()
            h._repondre(self.statut_manifeste, corps, "application/json")

    def _paquet(self, h, contenu):
        s = self.scenario_paquet
        if s == "normal":
            h._repondre(200, contenu, "application/octet-stream")
        elif s == "500":
            h._repondre(500, PAGE_HTML.encode(), "text/html")
        elif s == "lent":
            h.send_response(200)
            h.send_header("Content-Type", "application/octet-stream")
            h.send_header("Content-Length", str(len(contenu)))
            h.end_headers()
            morceau = max(1, -(-len(contenu) // 20))
            try:
                for i in range(0, len(contenu), morceau):
                    h.wfile.write(contenu[i:i + morceau])
                    h.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        elif s == "goutte":
            h.send_response(200)
            h.send_header("Content-Type", "application/octet-stream")
            h.send_header("Content-Length", str(len(contenu)))
            h.end_headers()
            fin = time.monotonic() + DUREE_MAX_LENTE
            try:
                for i in range(0, len(contenu), 2):
                    if time.monotonic() > fin:
                        break
                    h.wfile.write(contenu[i:i + 2])
                    h.wfile.flush()
                    time.sleep(1)  # the drip's own pace, two bytes a second: what the client must give up on
            except OSError:
                pass
            h.close_connection = True
        elif s == "sans-longueur":
            h.send_response(200)
            h.send_header("Content-Type", "application/octet-stream")
            h.send_header("Connection", "close")
            h.end_headers()
            for i in range(0, len(contenu), 4096):
                h.wfile.write(contenu[i:i + 4096])
                h.wfile.flush()
            h.close_connection = True
        else:
            raise ValueError(f"scénario inconnu : {s}")

    def publier_maj(self, signataire, version="0.1.6", contenu=b"\x7fELF nouvelle image 0.1.6\n" * 3000,
                    signature=None, notes="Corrections.", pub_date="2026-12-20T10:00:00Z", plat=False):
        """Publishes one release of the application: its package at PAQUET_MAJ and the manifest naming it,
        signed by `signataire` (a `signer_minisign` partial or any function of the bytes and the version) unless
        `signature` is given. Returns the package's bytes."""
        self.paquets[PAQUET_MAJ] = contenu
        paquet = {"url": f"{self.url}{PAQUET_MAJ}",
                  "signature": signature if signature is not None else signataire(contenu, version)}
        m = {"version": version, "notes": notes, "pub_date": pub_date}
        if plat:
            m.update(paquet)
        else:
            m["platforms"] = {"linux-x86_64": paquet}
        self.manifeste = m
        return contenu

    def _port_clair(self):
        if self._clair is None:
            self._clair = _Serveur(("127.0.0.1", 0), self._gestionnaire)
            threading.Thread(target=self._clair.serve_forever, daemon=True).start()
        return self._clair.server_address[1]

    # --- Life ---

    def demarrer(self):
        self._fil.start()
        return self

    def arreter(self):
        for s in (self._serveur, self._clair):
            if s is not None:
                s.shutdown()
                s.server_close()

    def requetes_de(self, chemin):
        with self._verrou:
            return [r for r in self.requetes if r["chemin"] == chemin]

    def __enter__(self):
        return self.demarrer()

    def __exit__(self, *exc):
        self.arreter()


def principal(argv):
    tls = None
    if len(argv) == 2 and argv[0] == "--tls":
        tls = autorite_test(argv[1])
    with SiteProjet(tls=tls) as site:
        print(site.url, flush=True)
        for ligne in sys.stdin:
            mots = ligne.split()
            # "installeur SCENARIO", "version SCENARIO" or "publiee TEXTE" switch scenarios from a shell.
            if len(mots) >= 2 and mots[0] == "installeur":
                site.scenario_installeur = mots[1]
            elif len(mots) >= 2 and mots[0] == "version":
                site.scenario_version = mots[1]
            elif mots and mots[0] == "publiee":
                site.version_publiee = ligne.split(" ", 1)[1] if " " in ligne else ""
            print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(principal(sys.argv[1:]))

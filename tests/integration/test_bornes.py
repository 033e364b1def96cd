"""What a hostile gateway, a hand-edited record or a kill leave to the app, through qel-pilote: a refusal's body is
read only up to a bound, a server's name and version are stored and shown short and inert, an export without end
stops before the disk is full, and files half written by a kill are swept at the next start."""
import http.server
import json
import os
import pathlib
import socketserver
import subprocess
import threading
import time

import pytest

from passerelle_outils import ecrire_env_passerelle
from pilote import BUILD, Pilote, environnement_isole
from test_conversations import Passerelle

APP = ".local/share/fr.mervale.qel"
CLE = "k" * 24
MIO = 1 << 20


class Refus:
    """A gateway that answers every request with one status and a body given as pieces (so that tens of megabytes
    are never built at once)."""

    def __init__(self):
        self.statut, self.pieces = 500, []
        banc = self

        class Gestionnaire(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                pieces = banc.pieces
                self.send_response(banc.statut)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(sum(len(p) * n for p, n in pieces)))
                self.end_headers()
                try:
                    for piece, fois in pieces:
                        for _ in range(fois):
                            self.wfile.write(piece)
                except OSError:
                    pass  # the client read what it wanted and left

        class Serveur(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.serveur = Serveur(("127.0.0.1", 0), Gestionnaire)
        self.port = self.serveur.server_address[1]
        threading.Thread(target=self.serveur.serve_forever, daemon=True).start()

    def fermer(self):
        self.serveur.shutdown()
        self.serveur.server_close()


def corps(texte, fois=1):
    return [(texte.encode(), fois)]


# A body, and what the error text quotes of it after "Qel a répondu 500 : " (a short excerpt, filler cut short).
PROFOND = '{"error":{"code":"c","message":"court"},"x":' + "[" * 20_000 + "]" * 20_000 + "}"
CORPS_DE_REFUS = {
    "message JSON de 60 Mo": (
        [(b'{"error":{"code":"c","message":"', 1), (b"m" * MIO, 60), (b'"}}', 1)],
        '{"error":{"code":"c","message":"mmm…'),
    "tableaux imbriqués sur 66 Mo": ([(b"[" * MIO, 33), (b"]" * MIO, 33)], "[[[…"),
    "message JSON de 1000 caractères": (corps('{"error":{"message":"' + "é" * 1000 + '"}}'), "ééé…"),
    "JSON court mais trop profond": (corps(PROFOND), '{"error":{"code":"c","message":"court"},"x":[[[…'),
    "texte de 1000 caractères": (corps("t" * 1000), "ttt…"),
}


@pytest.fixture(scope="module")
def refus(tmp_path_factory):
    r = Refus()
    r.home = tmp_path_factory.mktemp("refus")
    ecrire_env_passerelle(r.home, CLE, port=r.port)
    yield r
    r.fermer()


@pytest.mark.parametrize("cas", CORPS_DE_REFUS)
def test_corps_de_refus_lu_jusqu_a_une_borne(refus, cas):
    refus.pieces, attendu = CORPS_DE_REFUS[cas]
    p = Pilote(refus.home, limite_memoire=1536 * MIO)
    try:
        debut = time.monotonic()
        assert p.erreur("lister_conversations", delai=30) == "Qel a répondu 500 : " + attendu
        assert time.monotonic() - debut < 15
        assert p.fermer(delai=30) == 0
    finally:
        p.tuer()


def test_nom_et_version_du_serveur_courts_et_inertes(tmp_path):
    # A record written by hand or by an older copy: 200,000 characters of name laced with controls and
    # bidirectional overrides, a version of 150,000 (the record stays under its 1 MiB bound).
    dossier = tmp_path / APP
    dossier.mkdir(parents=True)
    nom = "Mon\u200f serveur" + "é\u202e\x1b\u2066\r" * 40_000
    (dossier / "serveur.json").write_text(json.dumps({
        "mode": "direct", "url": "http://127.0.0.1:9", "nom": nom, "version": "1.2.3\u202e" + "9" * 150_000},
        ensure_ascii=False))
    with Pilote(tmp_path) as p:
        connexion = p.appeler("etat_qel")["connexion"]
    assert connexion["nom"] == "Mon serveur" + "é" * 69
    assert connexion["versionServeur"] == "1.2.3" + "9" * 59


def test_export_sans_fin_arrete_avant_de_remplir_le_disque(tmp_path):
    # A gateway that serves distinct pages for ever, and a download folder on a small disk of its own: the export
    # stops with a French error while the disk still has room, and leaves nothing on it.
    if os.environ.get("QEL_ESSAI_MONTAGES_PRIVES") != "1":
        pytest.skip("un système de fichiers de test ne se monte que dans l’espace de noms du test, en root")
    telechargements = tmp_path / "Téléchargements"
    telechargements.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=200m", "tmpfs", str(telechargements)], check=True)
    g = Passerelle(tmp_path)
    try:
        (tmp_path / ".config").mkdir(exist_ok=True)
        (tmp_path / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        g.regler(sessions=[{"id": "sans-fin", "title": "Sans fin"}], sans_fin={"sans-fin": 4000},
                 sans=["endpoints.session_export"])
        with Pilote(tmp_path) as p:
            texte = p.erreur("exporter_conversation", {"sessionId": "sans-fin", "format": "markdown"}, delai=600)
        assert texte == (f"Il n’y a pas assez de place sur le disque pour exporter cette conversation dans "
                         f"{telechargements}. Libérez de la place, puis réessayez.")
        assert list(telechargements.iterdir()) == []
        disque = os.statvfs(telechargements)
        assert disque.f_bfree == disque.f_blocks
        # It read on while there was room: an empty disk took about a quarter of itself in pages.
        assert len(g.journal("/api/sessions/sans-fin/messages")) > 10
    finally:
        g.arreter()
        subprocess.run(["umount", "-l", str(telechargements)], check=False)


# Files beside our records and the image, old (a kill long ago) or recent (a write under way), and whether the next
# start sweeps them.
VIEUX = time.time() - 3600
RESTES = [
    (f"{APP}/reglages.json.tmp-0123456789ab", VIEUX, False),
    (f"{APP}/archives.json.tmp-a1b2c3d4e5f6", None, True),  # another copy writing right now
    (f"{APP}/rapports-en-attente/r1.json.tmp-0123456789ab", VIEUX, False),
    (f"{APP}/notes.tmp-court", VIEUX, True),  # not a name we write
    (".qel/rapports.json.tmp-0123456789ab", VIEUX, False),
    (".qel/config.yaml.tmp-0123456789ab", VIEUX, True),  # the assistant's own
    (".qel/.env.tmp-0123456789ab", VIEUX, False),  # the gateway's key in it
    (".qel/.env.tmp-a1b2c3d4e5f6", None, True),
    ("dotfiles/qel.env.tmp-0123456789ab", VIEUX, False),  # beside the file .env links to
    ("dotfiles/autre.tmp-0123456789ab", VIEUX, True),
    ("images/.Qel-Doveroz.AppImage.maj-Ab12Cd", VIEUX, False),  # an earlier version's name
    ("images/.Qel-Doveroz.AppImage.maj-0123456789ab", VIEUX, False),
    ("images/.Autre.AppImage.maj-Ab12Cd", VIEUX, True),
]


def test_temporaires_abandonnes_balayes_au_demarrage(tmp_path):
    for chemin, date, _ in RESTES:
        f = tmp_path / chemin
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_text("à moitié")
        if date:
            os.utime(f, (date, date))
    (tmp_path / "dotfiles/qel.env").write_text("API_SERVER_KEY=k\n")
    (tmp_path / ".qel/.env").symlink_to("../dotfiles/qel.env")
    lien = tmp_path / APP / "serveur.json.tmp-0123456789ab"
    lien.symlink_to(tmp_path / ".qel/config.yaml.tmp-0123456789ab")
    os.utime(lien, (VIEUX, VIEUX), follow_symlinks=False)
    image = tmp_path / "images/Qel-Doveroz.AppImage"
    image.write_bytes(b"\x7fELF")
    env = environnement_isole(tmp_path, APPIMAGE=str(image), APPDIR=str(BUILD))
    with Pilote(tmp_path, env) as p:
        p.appeler("etat_qel")
    for chemin, _, garde in RESTES:
        assert (tmp_path / chemin).exists() == garde, chemin
    assert lien.is_symlink() and image.exists()

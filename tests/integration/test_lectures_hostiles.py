"""Files the app reads but does not own, made hostile: a FIFO or a device in place of one must block no reader
(nor the exit, which reads the settings), and a file far larger than any the app writes reads as unusable, costs
no more than a small one and is left as it is. The journal is read from its end, whatever lies before it. JSON
nested too deep is skipped or unusable, never parsed whole; a link or a FIFO planted in place of one of our own
files is neither followed nor written through."""
import http.server
import json
import os
import threading

import pytest

from installation import installer_outil
from passerelle_outils import arreter_passerelles, ecrire_env_passerelle
from pilote import Pilote, environnement_isole

APP = ".local/share/fr.mervale.qel"
MIO = 1 << 20
# Far above what the driver needs, far below the giant files below: reading one whole cannot succeed.
MEMOIRE = 1536 * MIO
GEANT = 4 << 30

# Each file, a command that reads it and what the answer shows when the file is unusable.
LECTEURS = {
    f"{APP}/reglages.json": ("lire_reglages", None, lambda r: r["theme"] == "systeme"),
    f"{APP}/journal.jsonl": ("lire_journal", {"limite": 10}, lambda r: r == []),
    f"{APP}/serveur.json": ("etat_qel", None, lambda r: r["connexion"]["mode"] == "local"),
    ".qel/rapports.json": ("etat_qel", None, lambda r: r["rapportsAutomatiques"] is None),
    ".qel/.env": ("etat_qel", None, lambda r: r["passerelle"]["port"] == 8642),
    ".qel/config.yaml": ("etat_qel", None, lambda r: r["configure"] is False),
    # Read at start-up, to find where the assistant is installed.
    ".local/bin/qel": ("etat_qel", None, lambda r: r["installe"] is False),
}


def appeler_puis_quitter(home, commande, args):
    """The answer of one call; the driver must then end by itself (its exit handler reads the settings)."""
    p = Pilote(home, limite_memoire=MEMOIRE)
    try:
        r = p.appeler(commande, args, delai=20)
        assert p.fermer(delai=20) == 0
        return r
    finally:
        p.tuer()


@pytest.mark.parametrize("fichier", LECTEURS)
@pytest.mark.parametrize("sorte", ["fifo", "/dev/zero", "dossier"])
def test_ni_fifo_ni_peripherique_ne_bloquent(tmp_path, fichier, sorte):
    chemin = tmp_path / fichier
    chemin.parent.mkdir(parents=True)
    if sorte == "fifo":
        os.mkfifo(chemin)
    elif sorte == "dossier":
        chemin.mkdir()
    else:
        chemin.symlink_to(sorte)
    commande, args, inutilisable = LECTEURS[fichier]
    assert inutilisable(appeler_puis_quitter(tmp_path, commande, args))
    assert chemin.is_dir() if sorte == "dossier" else chemin.is_fifo() if sorte == "fifo" else chemin.is_symlink()


# A record the reader would take, then blank lines, which every one of these formats skips.
ENREGISTREMENTS = {
    f"{APP}/reglages.json": (b'{"theme":"sombre"}', lambda r: r["theme"] == "sombre"),
    f"{APP}/serveur.json": (b'{"mode":"direct","url":"http://127.0.0.1:9"}',
                            lambda r: r["connexion"]["mode"] == "direct"),
    ".qel/rapports.json": (b'{"automatique":true}', lambda r: r["rapportsAutomatiques"] is True),
    ".qel/.env": (b"API_SERVER_PORT=9999\n", lambda r: r["passerelle"]["port"] == 9999),
    ".qel/config.yaml": (b"model:\n  default: m\n", lambda r: r["configure"] is True),
}


@pytest.mark.parametrize("fichier", ENREGISTREMENTS)
def test_enregistrement_trop_grand_inutilisable_et_garde(tmp_path, fichier):
    chemin = tmp_path / fichier
    chemin.parent.mkdir(parents=True)
    debut, lu = ENREGISTREMENTS[fichier]
    commande, args, inutilisable = LECTEURS[fichier]
    for taille, attendu in [(MIO, lu), (MIO + 1, inutilisable)]:
        contenu = debut + b"\n" * (taille - len(debut))
        chemin.write_bytes(contenu)
        assert attendu(appeler_puis_quitter(tmp_path, commande, args)), taille
        assert chemin.read_bytes() == contenu


def creer_geant(chemin, fin):
    """A sparse file of GEANT bytes of zeros followed by `fin`: cheap on disk, ruinous to read whole."""
    chemin.parent.mkdir(parents=True, exist_ok=True)
    with open(chemin, "wb") as f:
        f.truncate(GEANT)
        f.seek(GEANT)
        f.write(fin)
    return os.stat(chemin)


def test_geants_sans_lecture_entiere(tmp_path):
    entrees = [{"n": i, "titre": "é" * i} for i in range(12)]
    lignes = "".join(json.dumps(e, ensure_ascii=False) + "\n" for e in entrees).encode()
    cas = [
        (f"{APP}/reglages.json", b'\n{"theme":"sombre"}', "lire_reglages", None,
         lambda r: r["theme"] == "systeme"),
        # Only the end is read: the newest entries come back, the zeros before them are never loaded.
        (f"{APP}/journal.jsonl", b"\n" + lignes, "lire_journal", {"limite": 10}, lambda r: r == entrees[-10:]),
        (f"{APP}/journal.jsonl", b"\n" + lignes, "lire_journal", {"limite": 5000}, lambda r: r == entrees),
    ]
    for fichier, fin, commande, args, attendu in cas:
        chemin = tmp_path / fichier
        avant = creer_geant(chemin, fin)
        assert attendu(appeler_puis_quitter(tmp_path, commande, args)), (fichier, args)
        apres = os.stat(chemin)
        assert (apres.st_size, apres.st_blocks, apres.st_ino) == (avant.st_size, avant.st_blocks, avant.st_ino)
        chemin.unlink()


# --- JSON nested beyond any depth a reader copies, prints or compares safely ---

PROFOND = b"[" * 100_000 + b"]" * 100_000


class ServeurErreur:
    """A loopback HTTP server that answers every request with one status and body."""

    def __init__(self, statut, corps):
        class Gestionnaire(http.server.BaseHTTPRequestHandler):
            def _repondre(self):
                self.send_response(statut)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(corps)))
                self.end_headers()
                self.wfile.write(corps)

            do_GET = do_POST = do_PATCH = do_DELETE = _repondre

            def log_message(self, *args):
                pass

        self.serveur = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Gestionnaire)
        self.port = self.serveur.server_address[1]
        threading.Thread(target=self.serveur.serve_forever, daemon=True).start()

    def fermer(self):
        self.serveur.shutdown()
        self.serveur.server_close()


# Each file with a deeply nested value where the reader expects one, what the home holds besides, the command
# that reads it and what the answer must show: the bad value is skipped (a journal line) or the record read as
# unusable, and the program keeps running.
IMBRIQUES = [
    (f"{APP}/journal.jsonl", b'{"n":1}\n' + PROFOND + b'\n{"n":2}\n', "lire_journal", {"limite": 10},
     lambda r: r == [{"n": 1}, {"n": 2}]),
    (f"{APP}/journal.jsonl", b'{"n":1,"x":' + PROFOND + b'}\n{"n":2}\n', "lire_journal", {"limite": 10},
     lambda r: r == [{"n": 2}]),
    (f"{APP}/reglages.json", b'{"theme":"sombre","x":' + PROFOND + b"}", "lire_reglages", None,
     lambda r: r["theme"] == "systeme"),
    (f"{APP}/serveur.json", b'{"mode":"direct","url":"http://127.0.0.1:9","x":' + PROFOND + b"}", "etat_qel", None,
     lambda r: r["connexion"]["mode"] == "local"),
    (".qel/rapports.json", b'{"automatique":true,"x":' + PROFOND + b"}", "etat_qel", None,
     lambda r: r["rapportsAutomatiques"] is None),
]


@pytest.mark.parametrize("fichier,contenu,commande,args,attendu", IMBRIQUES,
                         ids=[f"{c[0].rsplit('/', 1)[-1]}-{i}" for i, c in enumerate(IMBRIQUES)])
def test_json_trop_imbrique_ignore(tmp_path, fichier, contenu, commande, args, attendu):
    chemin = tmp_path / fichier
    chemin.parent.mkdir(parents=True, exist_ok=True)
    chemin.write_bytes(contenu)
    assert attendu(appeler_puis_quitter(tmp_path, commande, args))
    assert chemin.read_bytes() == contenu


def test_corps_d_erreur_trop_imbrique(tmp_path):
    # The gateway's error body: its message is not taken from a value nested that deep.
    serveur = ServeurErreur(500, b'{"error":{"message":"m","x":' + PROFOND + b"}}")
    try:
        ecrire_env_passerelle(tmp_path, "k" * 24, port=serveur.port)
        with Pilote(tmp_path) as p:
            erreur = p.erreur("lister_conversations", delai=30)
            assert erreur == 'Qel a répondu 500 : {"error":{"message":"m","x":[[[…'
            assert p.appeler("lire_journal", {"limite": 1}) == []
    finally:
        serveur.fermer()


# --- Links and other files planted where the program keeps its own files ---

REFUS_LIEN = "n’est pas un fichier ordinaire"


def planter(home, fichier, sorte):
    """A link to a file of the user's, or a FIFO, at `fichier`; returns the file that must stay as it is."""
    chemin = home / fichier
    chemin.parent.mkdir(parents=True, exist_ok=True)
    cible = home / "documents-precieux.txt"
    cible.write_text("ne pas toucher\n")
    if sorte == "lien":
        chemin.symlink_to(cible)
    else:
        os.mkfifo(chemin)
    return chemin, cible


def journal_par_commande(p):
    return p.erreur("ajouter_journal", {"entree": {"t": 1, "titre": "x"}})


def installation_par_commande(p):
    return p.erreur("installer_qel", {"version": None})


def passerelle_par_commande(p):
    return p.erreur("demarrer_passerelle", delai=60)


# Each of our files, the command that writes it (expected to refuse) and what the home needs for it.
ECRITURES = {
    f"{APP}/journal.jsonl": (journal_par_commande, False),
    f"{APP}/installation.log": (installation_par_commande, False),
    f"{APP}/passerelle.log": (passerelle_par_commande, True),
}


@pytest.mark.parametrize("sorte", ["lien", "fifo"])
@pytest.mark.parametrize("fichier", ECRITURES)
def test_fichier_propre_remplace_refuse(tmp_path, fichier, sorte):
    ecrire, outil = ECRITURES[fichier]
    if outil:
        installer_outil(tmp_path)
    chemin, cible = planter(tmp_path, fichier, sorte)
    try:
        p = Pilote(tmp_path, environnement_isole(tmp_path, QEL_DESKTOP_TEST_DELAIS="surveillance=600000"))
        try:
            erreur = ecrire(p)
            assert REFUS_LIEN in erreur and fichier.rsplit("/", 1)[-1] in erreur, erreur
            # Nothing reads through it either: the journal shows nothing of the link's target.
            assert p.appeler("lire_journal", {"limite": 10}) == []
            assert p.fermer(delai=60) == 0
        finally:
            p.tuer()
    finally:
        arreter_passerelles(tmp_path)
    assert cible.read_text() == "ne pas toucher\n"
    assert chemin.is_symlink() if sorte == "lien" else chemin.is_fifo()

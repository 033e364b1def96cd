"""Files the app reads but does not own, made hostile: a FIFO or a device in place of one must block no reader
(nor the exit, which reads the settings), and a file far larger than any the app writes reads as unusable, costs
no more than a small one and is left as it is. The journal is read from its end, whatever lies before it."""
import json
import os

import pytest

from pilote import Pilote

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

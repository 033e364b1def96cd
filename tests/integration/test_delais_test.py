"""The README's list of test delays is the modules' tables: it passes on the real tree, and fails when a name, a
value or a table is missing from it, or when two tables declare one name; the writing mode brings it up to date."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).parents[2]))
BUILD = pathlib.Path(os.environ.get("QEL_BUILD", SOURCES / "build"))
SCRIPT = SOURCES / "scripts" / "delais_test.py"
OUTIL = BUILD / "liste-delais"


def lancer(racine, *options, outil=OUTIL):
    return subprocess.run([sys.executable, str(SCRIPT), str(outil), "--racine", str(racine), *options],
                          capture_output=True, text=True)


def test_la_liste_du_readme_est_a_jour():
    r = lancer(SOURCES, "--verifier")
    assert r.returncode == 0, r.stderr
    readme = (SOURCES / "README.md").read_text()
    # Every module's names are there, those of the follower and of the reports among them.
    for nom in ("installation_annulation", "prete_enfant", "distant_totale", "suivi_silence", "rapports_premiere",
                "rapports_connexion", "maj_debit", "ouvrir_xdg_open", "page_annulation"):
        assert f"| `{nom}` |" in readme, nom


@pytest.fixture
def copie(tmp_path):
    (tmp_path / "web" / "src" / "coquille").mkdir(parents=True)
    shutil.copy(SOURCES / "README.md", tmp_path / "README.md")
    shutil.copy(SOURCES / "web" / "src" / "coquille" / "delais.ts", tmp_path / "web" / "src" / "coquille")
    return tmp_path


@pytest.mark.parametrize("avant, apres", [
    ("| `suivi_silence` | 90 s |", "| `suivi_silence` | 60 s |"),  # a value changed in the code
    ("| `rapports_periode` |", "| `rapports_periode_ancien` |"),  # a name renamed in the code
])
def test_une_liste_perimee_echoue_puis_se_reecrit(copie, avant, apres):
    readme = copie / "README.md"
    texte = readme.read_text()
    assert avant in texte
    readme.write_text(texte.replace(avant, apres))
    r = lancer(copie, "--verifier")
    assert r.returncode == 1 and "n’est plus à jour" in r.stderr
    assert lancer(copie).returncode == 0
    assert readme.read_text() == texte


def test_une_table_de_la_page_ajoutee_entre_dans_la_liste(copie):
    ts = copie / "web" / "src" / "coquille" / "delais.ts"
    ts.write_text(ts.read_text().replace(
        "  page_toast:", "  page_nouveau: { defaut: 1500, role: 'a new wait' },\n  page_toast:"))
    assert lancer(copie, "--verifier").returncode == 1
    assert lancer(copie).returncode == 0
    assert "| `page_nouveau` | 1.5 s | a new wait |" in (copie / "README.md").read_text()


def test_un_nom_declare_deux_fois_echoue(copie, tmp_path):
    outil = tmp_path / "outil.sh"
    outil.write_text("#!/bin/sh\nprintf 'A\\tsante\\t1\\tx\\nB\\tsante\\t2\\ty\\n'\n")
    outil.chmod(0o755)
    r = lancer(copie, "--verifier", outil=outil)
    assert r.returncode == 1 and "« sante » est déclaré deux fois" in r.stderr

"""The include check that keeps the native modules layered: it passes on the real tree and stops on an upward
include, a private header used from outside, a folder no module declares, a cycle in the table, an include of a
module reached only through another, a declared module nothing includes, and a namespace that is not its
folder's."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).parents[2]))
SCRIPT = SOURCES / "scripts" / "verifier_couches.py"


def table_du_build():
    """The module table as CMakeLists.txt declares it (one qel_module call per folder)."""
    texte = (SOURCES / "CMakeLists.txt").read_text()
    table = []
    for m in re.finditer(r"qel_module\((\w+)([^)]*)\)", texte):
        if m.group(1) == "nom":
            continue
        utilise = re.search(r"UTILISE((?:\s+\w+)+?)(?:\s+(?:EXTERNES|SOURCES)|\s*$)", m.group(2))
        noms = utilise.group(1).split() if utilise else []
        table.append(f"{m.group(1)}:{','.join(noms)}")
    return table


def verifier(src, table, tmp_path):
    return subprocess.run([sys.executable, str(SCRIPT), str(src), str(tmp_path / "ok"), *table],
                          capture_output=True, text=True)


def test_le_vrai_arbre_est_en_couches(tmp_path):
    r = verifier(SOURCES / "src", table_du_build(), tmp_path)
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "ok").exists()


def ecrire(racine, chemin, texte):
    f = racine / chemin
    f.parent.mkdir(parents=True, exist_ok=True)
    f.write_text(texte)


@pytest.mark.parametrize("chemin, texte, table, attendu", [
    ("lib/a.cpp", '#include "haut/b.h"\n', ["lib:", "haut:lib"], "« lib » inclut"),
    ("haut/b.cpp", '#include "bas/interne.h"\n', ["lib:", "bas:lib", "haut:bas,lib"], "privé au module « bas »"),
    ("orphelin/c.cpp", '#include "lib/a.h"\n', ["lib:"], "sans module déclaré"),
    ("lib/a.cpp", "", ["lib:haut", "haut:lib"], "cycle"),
    # Reached only through another module: allowed by the layers, refused until it is declared.
    ("haut/b.cpp", '#include "lib/a.h"\n', ["lib:", "haut:milieu", "milieu:lib"],
     "inclut « #include \"lib/a.h\" » sans déclarer « lib »"),
    # Declared, but nothing of it is included any more.
    ("haut/b.cpp", '#include "lib/a.h"\n', ["lib:", "bas:lib", "haut:bas,lib"],
     "le module « haut » déclare « bas » sans rien en inclure"),
    # A namespace that is not its folder's.
    ("lib/b.h", "namespace qel::maj {\n}\n", ["lib:"], "« namespace qel::maj » dans le dossier « lib »"),
    ("haut/b.h", '#include "lib/a.h"\nnamespace qel {\n}\n', ["lib:", "haut:lib"], "(attendu : qel::haut)"),
])
def test_une_faute_arrete_la_construction(tmp_path, chemin, texte, table, attendu):
    src = tmp_path / "src"
    ecrire(src, "lib/a.h", "")
    for nom in (e.partition(":")[0] for e in table):
        (src / nom).mkdir(parents=True, exist_ok=True)
    ecrire(src, chemin, texte)
    r = verifier(src, table, tmp_path)
    assert r.returncode == 1
    assert attendu in r.stderr
    assert not (tmp_path / "ok").exists()

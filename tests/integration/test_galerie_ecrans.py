"""Every screen of the page photographed in each theme (scripts/comparer_ecrans.py, which compares two builds of
the page pixel by pixel): each scene draws, the same scene photographed again gives the same pixels, and a pixel
changed is seen. Without this the comparison could pass by showing nothing, or fail on every run.

Needs the CMake build's `photographe`; builds the screens' gallery itself. Differences, drawn, stay in
<build>/artefacts/ecrans/ for review.
"""
import os
import pathlib
import subprocess
import sys

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("QEL_BUILD", SOURCES / "build"))


def test_chaque_ecran_se_dessine_et_se_redessine_a_l_identique():
    artefacts = BUILD / "artefacts/ecrans"
    env = dict(os.environ, QEL_PHOTOGRAPHE=str(BUILD / "tests/outils/photographe"))
    r = subprocess.run([sys.executable, str(SOURCES / "scripts/comparer_ecrans.py"), "controle",
                        "--ecarts", str(artefacts)], env=env, capture_output=True, text=True, timeout=850)
    assert r.returncode == 0, (r.stdout + r.stderr)[-4000:]

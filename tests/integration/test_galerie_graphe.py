"""The lens graph's gallery, photographed in WebKitGTK at frozen times: the same time gives the same pixels.

Needs the CMake build: the tool `photographe` and the pages in <build>/galerie; builds nothing itself.
The photographs stay in <build>/artefacts/galerie/ for review.
"""
import os
import pathlib
import shutil
import subprocess

import pytest

from png_brut import lire_png, pixels

SOURCES = pathlib.Path(os.environ.get("QEL_SOURCES", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("QEL_BUILD", SOURCES / "build"))
PHOTOGRAPHE = pathlib.Path(os.environ.get("QEL_PHOTOGRAPHE", BUILD / "tests/outils/photographe"))
GALERIE = BUILD / "galerie/index.html"
ARTEFACTS = BUILD / "artefacts/galerie"
TEMPS = 12


def photographier(cliches, delai=400):
    """Runs the tool under Xvfb in a private bus; `cliches` is a list of (time, path). The deadline only bounds a
    failure: a busy machine takes minutes to draw the whole gallery in software."""
    for outil in ("dbus-run-session", "xvfb-run"):
        if shutil.which(outil) is None:
            pytest.fail(f"{outil} manque (paquets dbus et xvfb)")
    if not PHOTOGRAPHE.is_file():
        pytest.fail(f"outil absent : {PHOTOGRAPHE} (construire avec CMake)")
    if not GALERIE.is_file():
        pytest.fail(f"galerie absente : {GALERIE} (construire avec CMake ; voir {GALERIE.parent}.log)")
    commande = [
        "dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
        str(PHOTOGRAPHE), "--url", f"{GALERIE.as_uri()}?t={TEMPS}", "--delai", str(delai - 20),
    ]
    for temps, chemin in cliches:
        commande += ["--cliche", f"{temps}:{chemin}"]
    r = subprocess.run(commande, capture_output=True, text=True, timeout=delai)
    assert r.returncode == 0, r.stderr[-3000:]


def difference(a, b):
    """Text describing how two photographs differ, or None when their pixels are identical."""
    la, lb = lire_png(a), lire_png(b)
    if la[:3] != lb[:3]:
        return f"tailles différentes : {la[:2]} et {lb[:2]}"
    if la[3] == lb[3]:
        return None
    largeur, bpp, pa = pixels(a)
    _, _, pb = pixels(b)
    ecarts = [(x // bpp, y) for y, (ra, rb) in enumerate(zip(pa, pb)) if ra != rb
              for x in range(0, largeur * bpp, bpp) if ra[x:x + bpp] != rb[x:x + bpp]]
    if not ecarts:
        return None
    xs, ys = [e[0] for e in ecarts], [e[1] for e in ecarts]
    return f"{len(ecarts)} pixels diffèrent, dans x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}"


@pytest.fixture(scope="module")
def photos():
    if ARTEFACTS.exists():
        shutil.rmtree(ARTEFACTS)
    ARTEFACTS.mkdir(parents=True)
    a, autre, b = ARTEFACTS / "galerie-t12.png", ARTEFACTS / "galerie-t14.5.png", ARTEFACTS / "galerie-t12-bis.png"
    photographier([(TEMPS, a), (TEMPS + 2.5, autre), (TEMPS, b)])
    c = ARTEFACTS / "galerie-t12-second-processus.png"
    photographier([(TEMPS, c)])
    return a, autre, b, c


def test_meme_temps_memes_pixels(photos):
    a, _, b, c = photos
    assert difference(a, b) is None, "même page, même temps : " + str(difference(a, b))
    assert difference(a, c) is None, "autre processus, même temps : " + str(difference(a, c))


def test_le_temps_change_l_image_et_la_galerie_est_dessinee(photos):
    a, autre, _, _ = photos
    largeur, hauteur, bpp, brut = lire_png(a)
    assert largeur == 1280 and hauteur > 2000, (largeur, hauteur)
    assert lire_png(autre)[3] != brut, "l’image ne dépend pas du temps : la galerie n’est pas figée par __qelSetTime"
    # The first scene (358 × 300 from 14, 14) has a painted night frame: a blank page would not.
    _, bpp, lignes = pixels(a, lignes_max=300)
    echantillon = [lignes[y][x * bpp:x * bpp + 3] for y in range(40, 300, 20) for x in range(30, 360, 20)]
    sombres = sum(1 for p in echantillon if sum(p) < 200)
    assert sombres > 0.8 * len(echantillon), f"{sombres} pixels sombres sur {len(echantillon)}"

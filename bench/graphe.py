#!/usr/bin/python3
"""Drawing time per frame of the lens graph in WebKitGTK with software rendering (figures, not a test).

A busy scene (12 agents, 4 human nodes, the user node, phase "executing") is drawn frame after frame in the
bench page of the gallery; each sample is the mean of several drawings of one frame, because the page's
clock counts whole milliseconds. Needs `npm --prefix web run build:galerie` and the tool `photographe`.

    bench/graphe.py [--build build] [--images 300] [--repetitions 10] [--tailles 358x300,716x600,358x56]
Goal: median under 2 ms, 99th percentile under 6 ms (hero 358 × 300).
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys

RACINE = pathlib.Path(__file__).resolve().parents[1]


def mesurer(outil, page, largeur, hauteur, variante, images, repetitions):
    env = dict(os.environ, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1", LIBGL_ALWAYS_SOFTWARE="1",
               WEBKIT_DISABLE_DMABUF_RENDERER="1")
    url = f"{page.as_uri()}?w={largeur}&h={hauteur}&variante={variante}"
    commande = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", str(outil),
                "--url", url, "--delai", "600", "--script", f"return await window.__banc({images}, {repetitions});"]
    r = subprocess.run(commande, capture_output=True, text=True, timeout=660, env=env)
    if r.returncode != 0:
        sys.exit(f"mesure impossible ({variante} {largeur}×{hauteur}) : {r.stderr.strip()[-2000:]}")
    lignes = [l for l in r.stdout.splitlines() if l.startswith("{")]
    return json.loads(lignes[-1])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--outil", help="chemin de photographe (par défaut <build>/tests/outils/photographe)")
    p.add_argument("--images", type=int, default=300)
    p.add_argument("--repetitions", type=int, default=10)
    p.add_argument("--tailles", default="358x300,716x600,358x56")
    a = p.parse_args()
    outil = pathlib.Path(a.outil or pathlib.Path(a.build) / "tests/outils/photographe")
    page = RACINE / "web/dist-galerie/banc.html"
    for chemin, conseil in ((outil, "construire avec CMake"), (page, "npm --prefix web run build:galerie")):
        if not chemin.is_file():
            sys.exit(f"absent : {chemin} ({conseil})")
    print(f"Lentille — 12 agents, 4 humains, nœud Vous ; {a.images} images × {a.repetitions} dessins ; "
          "WebKitGTK, rendu logiciel")
    print(f"{'variante':<9} {'taille':>9}  {'médiane':>8} {'p99':>8} {'max':>8}   {'+ rendu méd.':>12} {'p99':>8}")
    for taille in a.tailles.split(","):
        largeur, hauteur = (int(x) for x in taille.split("x"))
        variante = "bar" if hauteur <= 80 else "hero"
        m = mesurer(outil, page, largeur, hauteur, variante, a.images, a.repetitions)
        d, r = m["dessin"], m["dessinEtRendu"]
        print(f"{variante:<9} {m['taille']:>9}  {d['mediane']:>6.2f}ms {d['p99']:>6.2f}ms {d['max']:>6.2f}ms"
              f"   {r['mediane']:>10.2f}ms {r['p99']:>6.2f}ms")
    print("Objectif (hero 358×300) : médiane < 2 ms, 99e centile < 6 ms.")


if __name__ == "__main__":
    main()

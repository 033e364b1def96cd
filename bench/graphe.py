#!/usr/bin/python3
"""Drawing time per frame of the lens graph in WebKitGTK with software rendering (figures, not a test).

A busy scene (12 agents, 4 human nodes, the user node, phase "executing") runs frame after frame in the
gallery's bench page, served on 127.0.0.1 with cross-origin isolation so that the page's clock counts in
tens of microseconds; each frame (clock step, agents' moves, drawing) is timed alone.
Needs the CMake build: the tool `photographe` and the pages in <build>/galerie.

    bench/graphe.py [--build build] [--images 600] [--tailles 358x300,716x600,358x56] [--premieres 3]
Goal: median under 2 ms, 99th percentile under 6 ms.

Then the first two seconds of a graph as the app opens one (the welcome's hero at 960×640, the main window's bar at
700×56, six agents at rest), each in a fresh page: its creation, the longest frame interval and the graph's longest
frame. Goal: no frame over 50 ms, creation included.
On a busy machine the other processes make the slowest frames; `chrt -f 50 taskset -c 4-7 bench/graphe.py`
(as root) gives steadier figures.
"""
import argparse
import functools
import http.server
import json
import os
import pathlib
import statistics
import subprocess
import sys
import threading

RACINE = pathlib.Path(__file__).resolve().parents[1]


class Isole(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def mesurer(outil, base, largeur, hauteur, variante, images):
    url = f"{base}/banc.html?w={largeur}&h={hauteur}&variante={variante}"
    return executer(outil, url, f"return await window.__banc({images});")


def executer(outil, url, script):
    env = dict(os.environ, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1", LIBGL_ALWAYS_SOFTWARE="1",
               WEBKIT_DISABLE_DMABUF_RENDERER="1")
    commande = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", str(outil),
                "--url", url, "--delai", "600", "--script", script]
    for _ in range(2):
        r = subprocess.run(commande, capture_output=True, text=True, timeout=660, env=env)
        if r.returncode == 0:
            break
    if r.returncode != 0:
        sys.exit(f"mesure impossible ({url}) : {r.stderr.strip()[-2000:]}")
    lignes = [l for l in r.stdout.splitlines() if l.startswith("{")]
    return json.loads(lignes[-1])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--outil", help="chemin de photographe (par défaut <build>/tests/outils/photographe)")
    p.add_argument("--images", type=int, default=600)
    p.add_argument("--tailles", default="358x300,716x600,358x56")
    p.add_argument("--premieres", type=int, default=3, help="pages ouvertes pour les premières images")
    a = p.parse_args()
    outil = pathlib.Path(a.outil or pathlib.Path(a.build) / "tests/outils/photographe")
    pages = pathlib.Path(a.build) / "galerie"
    for chemin, conseil in ((outil, "construire avec CMake"), (pages / "banc.html", "construire avec CMake")):
        if not chemin.is_file():
            sys.exit(f"absent : {chemin} ({conseil})")
    serveur = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Isole, directory=str(pages)))
    threading.Thread(target=serveur.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{serveur.server_address[1]}"
    try:
        print(f"Lentille — 12 agents, 4 humains, nœud Vous, phase executing ; {a.images} images ; "
              "WebKitGTK, rendu logiciel")
        print(f"{'variante':<9} {'taille':>9}  {'médiane':>8} {'p99':>8} {'max':>8}   {'+ rendu méd.':>12} {'p99':>8}")
        for taille in filter(None, a.tailles.split(",")):
            largeur, hauteur = (int(x) for x in taille.split("x"))
            variante = "bar" if hauteur <= 80 else "hero"
            m = mesurer(outil, base, largeur, hauteur, variante, a.images)
            if not m.get("isole"):
                print("  (page non isolée : horloge à la milliseconde, chiffres grossiers)")
            d, r = m["dessin"], m["dessinEtRendu"]
            print(f"{variante:<9} {m['taille']:>9}  {d['mediane']:>6.2f}ms {d['p99']:>6.2f}ms {d['max']:>6.2f}ms"
                  f"   {r['mediane']:>10.2f}ms {r['p99']:>6.2f}ms")
        print("Objectif : médiane < 2 ms, 99e centile < 6 ms.")
        if a.premieres > 0:
            print(f"Premières 2 s d’un graphe neuf (six agents au repos ; médiane de {a.premieres} pages)")
            print(f"{'variante':<9} {'création':>9} {'pire intervalle':>16} {'pire image du graphe':>21}")
            for variante in ("hero", "bar"):
                ms = [executer(outil, f"{base}/banc.html?premieres", f"return await window.__premieres('{variante}');")
                      for _ in range(a.premieres)]
                creation = statistics.median(m["creation"] for m in ms)
                pire = statistics.median(m["intervalles"]["max"] for m in ms)
                dessin = statistics.median(m["dessins"]["max"] for m in ms)
                print(f"{variante:<9} {creation:>7.1f}ms {pire:>14.1f}ms {dessin:>19.1f}ms")
            print("Objectif : aucune image au-delà de 50 ms, création comprise.")
    finally:
        serveur.shutdown()


if __name__ == "__main__":
    main()

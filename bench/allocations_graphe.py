#!/usr/bin/python3
"""Bytes the lens graph's animation allocates per frame, in WebKit's own JavaScript engine (figures, not a test).

The busy scene of bench/graphe.py runs in the engine's shell (`jsc`, from libjavascriptcoregtk-4.0-bin) with the
collector off and a page whose canvas allocates nothing (bench/graphe_jsc/page.ts): the peak memory of a run with
`--images` more frames, minus that of a short run, divided by the difference, is what the drawing code allocates
per frame. A loop that allocates nothing stays near zero; whatever it allocates shows up in the web process's
memory curve (bench/memoire.py) as a saw-tooth. Canvas gradients, which the browser allocates natively, are not
counted here.

    bench/allocations_graphe.py [--images 2800]
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

RACINE = pathlib.Path(__file__).resolve().parents[1]


def pic_ko(paquet, variante, images):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "jsc", "--useGC=false", str(paquet), "--", variante, str(images)],
                       capture_output=True, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--images", type=int, default=2800)
    a = p.parse_args()
    if not shutil.which("jsc"):
        print("Allocations du graphe : jsc absent (libjavascriptcoregtk-4.0-bin) ; non mesurées.")
        return 0
    with tempfile.TemporaryDirectory(prefix="qel-banc-jsc-") as d:
        config = pathlib.Path(d) / "vite.config.mjs"
        config.write_text(
            "export default { logLevel: 'warn', build: { outDir: %r, emptyOutDir: true, minify: false, "
            "target: 'es2020', lib: { entry: %r, formats: ['iife'], name: 'banc', fileName: () => 'b.js' } } };"
            % (d + "/sortie", str(RACINE / "bench" / "graphe_jsc" / "main.ts")))
        subprocess.run(["npx", "vite", "build", "--config", str(config)], cwd=RACINE / "web", check=True,
                       stdout=subprocess.DEVNULL)
        paquet = pathlib.Path(d) / "sortie" / "b.js"
        print(f"== Graphe : octets alloués par image (JavaScriptCore, ramasse-miettes coupé, {a.images} images)")
        for variante in ("hero", "compact", "bar"):
            base = pic_ko(paquet, variante, 300)
            long = pic_ko(paquet, variante, 300 + a.images)
            print(f"  {variante:8} {max(0, long - base) * 1024 / a.images:8.0f} o/image")
    return 0


if __name__ == "__main__":
    sys.exit(main())

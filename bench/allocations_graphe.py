#!/usr/bin/python3
"""Bytes the lens graph's animation allocates per frame, in WebKit's own JavaScript engine (figures, not a test).

The busy scene of bench/graphe.py, and the two screens the app opens on, run in the engine's shell (`jsc`, from
libjavascriptcoregtk-4.0-bin) with the collector off and a page whose canvas allocates nothing
(bench/graphe_jsc/page.ts). Two figures per scene: the growth of the collector's heap over `--images` frames after
a warm-up, divided by their number, which is what the drawing code allocates per frame to within a 16 kB block; and,
as measured before that figure existed, the peak memory of the process with `--images` more frames minus that of a
short run, divided by the difference, which also counts the engine's compiled code and varies by a few kB. A loop that allocates nothing stays near zero; whatever it allocates shows up in the web process's
memory curve (bench/memoire.py) as a saw-tooth. Canvas gradients, patterns and canvases are native objects the
browser allocates and the collector frees late, which the shell's memory does not see: the page counts how many the
drawing creates, and the same run prints them per frame.

    bench/allocations_graphe.py [--images 2800]
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

RACINE = pathlib.Path(__file__).resolve().parents[1]


def mesurer(paquet, variante, images):
    """Peak memory in kB; heap growth per frame; native objects created per frame (gradients, patterns, canvases)."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "jsc", "--useGC=false", str(paquet), "--", variante, str(images)],
                       capture_output=True, text=True, check=True)
    lignes = r.stdout.splitlines()
    creations = next((l.split()[1:] for l in lignes if l.startswith("creations ")), ["0", "0", "0"])
    tas = next((float(l.split()[1]) for l in lignes if l.startswith("tas ")), 0.0)
    return int(r.stderr.strip().splitlines()[-1]), tas, [float(x) for x in creations]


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
        for variante in ("hero", "compact", "bar", "accueil", "barre-repos"):
            base, _, _ = mesurer(paquet, variante, 300)
            long, tas, (degrades, motifs, toiles) = mesurer(paquet, variante, 300 + a.images)
            print(f"  {variante:11} tas {tas:7.0f} o/image (pic du processus {max(0, long - base) * 1024 / a.images:6.0f}) ; "
                  f"par image : {degrades:.2f} dégradés, {motifs:.2f} motifs, {toiles:.2f} toiles")
    return 0


if __name__ == "__main__":
    sys.exit(main())

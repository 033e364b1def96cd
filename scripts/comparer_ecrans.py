#!/usr/bin/env python3
"""Photographs every screen of the page (web/galerie/ecrans.html, scenes in web/galerie/scenes.ts) in each theme,
and compares two sets of photographs pixel by pixel.

  comparer_ecrans.py photographier DOSSIER [--source ARBRE] [--scenes a,b]
      builds the screens' gallery from ARBRE (this tree by default) and writes DOSSIER/<scene>.<theme>.png
  comparer_ecrans.py comparer AVANT APRES [--ecarts DOSSIER]
      exit 1 with the list of photographs that differ; each difference drawn as DOSSIER/<name>.png
  comparer_ecrans.py verifier REVISION [--ecarts DOSSIER] [--garder DOSSIER]
      the same comparison between a git revision (built in a scratch tree, with this tree's gallery and scenes,
      so a revision from before the gallery can be checked) and this tree, as it stands on disk
  comparer_ecrans.py controle [--ecarts DOSSIER]
      self-check for the test suite: every scene draws in every theme, photographed again (in one theme of each
      desktop preference) it gives the same pixels, and a one-pixel change is found

Themes: the page's light and dark choice, the system's choice followed while the desktop is dark, and the
page's light choice over a dark desktop. Needs the CMake build's `photographe` (QEL_PHOTOGRAPHE, or
build/tests/outils/photographe), Xvfb and dbus-run-session; runs under a private bus of its own, each process of
photographs under an X server of its own.
"""
import argparse
import concurrent.futures
import contextlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
from png_brut import lire_png, pixels  # noqa: E402

# name: (the page's theme setting, the desktop dark)
THEMES = {
    "clair": ("clair", False),
    "sombre": ("sombre", False),
    "systeme-sombre": ("systeme", True),
    "clair-bureau-sombre": ("clair", True),
}
LARGEUR, HAUTEUR = 1100, 760
FICHIERS_GALERIE = ["galerie/ecrans.html", "galerie/ecrans.ts", "galerie/vue.ts", "galerie/scenes.ts",
                    "vite.ecrans.config.ts"]
MARQUE = "QEL_COMPARER_ECRANS_AFFICHAGE"


def scenes(source):
    texte = (source / "web/galerie/scenes.ts").read_text()
    corps = texte[texte.index("export const SCENES"):]
    return re.findall(r"^  '?([a-z-]+)'?: \{", corps, re.M)


def construire(source, sortie):
    r = subprocess.run(["npx", "vite", "build", "--config", "vite.ecrans.config.ts", "--logLevel", "error",
                        "--outDir", str(sortie)], cwd=source / "web", capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"la galerie des écrans ne se construit pas dans {source} :\n{r.stdout}{r.stderr}")
    return sortie / "ecrans.html"


def photographe():
    chemin = pathlib.Path(os.environ.get("QEL_PHOTOGRAPHE", RACINE / "build/tests/outils/photographe"))
    if not chemin.is_file():
        sys.exit(f"outil absent : {chemin} (construire avec CMake, ou QEL_PHOTOGRAPHE)")
    return chemin


@contextlib.contextmanager
def ecran_prive():
    """An X server of its own for one process of photographs: the windows of one server are drawn one after the
    other by its single thread, and four processes sharing one took three times as long as one alone."""
    lecture, ecriture = os.pipe()
    serveur = subprocess.Popen(["Xvfb", "-displayfd", str(ecriture), "-screen", "0", "1280x1024x24", "-nolisten",
                                "tcp"], pass_fds=(ecriture,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(ecriture)
    try:
        with os.fdopen(lecture) as f:
            numero = f.readline().strip()
        if not numero:
            sys.exit(f"Xvfb ne démarre pas (code {serveur.wait()})")
        yield f":{numero}"
    finally:
        serveur.terminate()
        serveur.wait()


def photographier(source, dossier, themes=tuple(THEMES), seulement=None, encore=None):
    """Every scene in each of `themes` into `dossier`; with `encore` (a folder and themes), the same page
    photographed a second time, at the same time, in processes of their own."""
    travaux = [(dossier, theme) for theme in themes]
    if encore:
        travaux += [(encore[0], theme) for theme in encore[1]]
    for d, _ in travaux:
        d.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="ecrans-") as tmp:
        page = construire(source, pathlib.Path(tmp) / "galerie")
        outil = photographe()
        noms = [n for n in scenes(source) if not seulement or n in seulement]

        # One process per theme, its pages one after the other: a web process starts once.
        def un(travail):
            dossier, theme = travail
            reglage, bureau_sombre = THEMES[theme]
            env = dict(os.environ, NO_AT_BRIDGE="1")
            env.pop("GTK_THEME", None)
            if bureau_sombre:
                env["GTK_THEME"] = "Adwaita:dark"
            commande = [str(outil), "--largeur", str(LARGEUR), "--hauteur", str(HAUTEUR), "--delai", "900"]
            for scene in noms:
                commande += ["--url", f"{page.as_uri()}?scene={scene}&theme={reglage}",
                             "--cliche", f"0:{dossier / f'{scene}.{theme}.png'}", "--script", "return document.title"]
            with ecran_prive() as affichage:
                env["DISPLAY"] = affichage
                r = subprocess.run(commande, env=env, capture_output=True, text=True, timeout=960)
            titres = [l for l in r.stdout.splitlines() if "ERREUR" in l]
            if r.returncode != 0 or titres:
                return f"{theme} : " + "\n".join(titres + [r.stderr.strip()[-600:]])
            return None

        with concurrent.futures.ThreadPoolExecutor(len(travaux)) as pool:
            echecs = [e for e in pool.map(un, travaux) if e]
        total = len(noms) * len(themes)
    if echecs:
        sys.exit("des écrans n’ont pas pu être photographiés :\n" + "\n".join(echecs))
    return total


def ecrire_png(chemin, largeur, lignes, bpp=3):
    def bloc(genre, corps):
        return struct.pack(">I", len(corps)) + genre + corps + struct.pack(">I", zlib.crc32(genre + corps))
    brut = b"".join(b"\0" + bytes(l) for l in lignes)
    chemin.write_bytes(b"\x89PNG\r\n\x1a\n" + bloc(b"IHDR", struct.pack(">IIBBBBB", largeur, len(lignes), 8,
                                                                       6 if bpp == 4 else 2, 0, 0, 0))
                       + bloc(b"IDAT", zlib.compress(brut, 6)) + bloc(b"IEND", b""))


def difference(a, b, image_ecarts=None):
    """None when the pixels are the same, else a text; draws the differing pixels in red over the first, faded."""
    la, lb = lire_png(a), lire_png(b)
    if la[:3] != lb[:3]:
        return f"tailles différentes : {la[0]}×{la[1]} et {lb[0]}×{lb[1]}"
    if la[3] == lb[3]:
        return None
    largeur, bpp, pa = pixels(a)
    _, _, pb = pixels(b)
    n, xs, ys, sortie = 0, [], [], []
    for y, (ra, rb) in enumerate(zip(pa, pb)):
        ligne = bytearray()
        for x in range(0, largeur * bpp, bpp):
            if ra[x:x + bpp] != rb[x:x + bpp]:
                n += 1
                xs.append(x // bpp)
                ys.append(y)
                ligne += b"\xff\x00\x00"
            else:
                ligne += bytes(255 - (255 - c) // 4 for c in ra[x:x + 3])
        sortie.append(ligne)
    if n == 0:
        return None
    if image_ecarts:
        image_ecarts.parent.mkdir(parents=True, exist_ok=True)
        ecrire_png(image_ecarts, largeur, sortie)
    return f"{n} pixels diffèrent, dans x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}"


def comparer(avant, apres, ecarts=None):
    noms_a = {p.name for p in avant.glob("*.png")}
    noms_b = {p.name for p in apres.glob("*.png")}
    problemes = [f"{n} : absent de {apres}" for n in sorted(noms_a - noms_b)]
    problemes += [f"{n} : absent de {avant}" for n in sorted(noms_b - noms_a)]
    for nom in sorted(noms_a & noms_b):
        d = difference(avant / nom, apres / nom, ecarts / nom if ecarts else None)
        if d:
            problemes.append(f"{nom} : {d}")
    if not noms_a:
        problemes.append(f"aucune photographie dans {avant}")
    return problemes


def conclure(problemes, total, ecarts):
    if problemes:
        print(f"{len(problemes)} écran(s) diffèrent sur {total} :", file=sys.stderr)
        for p in problemes:
            print("  " + p, file=sys.stderr)
        if ecarts:
            print(f"images des écarts : {ecarts}", file=sys.stderr)
        return 1
    print(f"{total} photographies identiques, pixel pour pixel.")
    return 0


def arbre_de(revision, dossier):
    subprocess.run(["git", "-C", str(RACINE), "worktree", "add", "--detach", "--quiet", str(dossier), revision],
                   check=True)
    (dossier / "web/node_modules").symlink_to(RACINE / "web/node_modules")
    for f in FICHIERS_GALERIE:
        (dossier / "web" / f).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(RACINE / "web" / f, dossier / "web" / f)
    # A revision from before the dark tokens' build step writes both blocks by hand: built without the step.
    config = dossier / "web/vite.ecrans.config.ts"
    if not (dossier / "web/theme-sombre.ts").exists():
        config.write_text("".join(l for l in config.read_text().splitlines(True) if "heme-sombre" not in l
                                  and "themeSombre" not in l))
    return dossier


def sous_affichage():
    """Runs this script again under a private session bus, once (each process of photographs gets an X server of
    its own)."""
    if os.environ.get(MARQUE):
        return None
    for outil in ("dbus-run-session", "Xvfb"):
        if shutil.which(outil) is None:
            sys.exit(f"{outil} manque (paquets dbus et xvfb)")
    env = dict(os.environ, **{MARQUE: "1"})
    return subprocess.run(["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]], env=env).returncode


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sous = p.add_subparsers(dest="action", required=True)
    a = sous.add_parser("photographier")
    a.add_argument("dossier", type=pathlib.Path)
    a.add_argument("--source", type=pathlib.Path, default=RACINE)
    a.add_argument("--scenes", help="les seules scènes à photographier, séparées par des virgules")
    c = sous.add_parser("comparer")
    c.add_argument("avant", type=pathlib.Path)
    c.add_argument("apres", type=pathlib.Path)
    c.add_argument("--ecarts", type=pathlib.Path)
    v = sous.add_parser("verifier")
    v.add_argument("revision")
    v.add_argument("--ecarts", type=pathlib.Path)
    v.add_argument("--garder", type=pathlib.Path, help="dossier où garder les deux jeux de photographies")
    k = sous.add_parser("controle")
    k.add_argument("--ecarts", type=pathlib.Path)
    args = p.parse_args()

    if args.action == "comparer":
        problemes = comparer(args.avant, args.apres, args.ecarts)
        return conclure(problemes, len(list(args.avant.glob("*.png"))), args.ecarts)

    code = sous_affichage()
    if code is not None:
        return code
    if args.action == "photographier":
        n = photographier(args.source.resolve(), args.dossier,
                          seulement=args.scenes.split(",") if args.scenes else None)
        print(f"{n} photographies dans {args.dossier}")
        return 0
    with tempfile.TemporaryDirectory(prefix="comparer-ecrans-") as tmp:
        tmp = pathlib.Path(tmp)
        garde = args.garder if args.action == "verifier" and args.garder else tmp
        avant, apres = garde / "avant", garde / "apres"
        if args.action == "verifier":
            arbre = tmp / "arbre"
            try:
                arbre_de(args.revision, arbre)
                total = photographier(arbre, avant)
            finally:
                subprocess.run(["git", "-C", str(RACINE), "worktree", "remove", "--force", str(arbre)],
                               capture_output=True)
            photographier(RACINE, apres)
            return conclure(comparer(avant, apres, args.ecarts), total, args.ecarts)
        # controle: every scene in every theme draws; again in one theme of each desktop preference, the same.
        photographier(RACINE, avant, encore=(apres, ("clair", "systeme-sombre")))
        total = len(list(apres.glob("*.png")))
        problemes = comparer(avant, apres, args.ecarts)
        problemes = [p for p in problemes if "absent de" not in p or p.endswith(str(avant))]
        premier = sorted(apres.glob("*.png"))[0]
        largeur, bpp, lignes = pixels(premier)
        lignes = [bytearray(l) for l in lignes]
        lignes[0][0] ^= 0xff
        ecrire_png(premier, largeur, lignes, bpp)
        if not difference(avant / premier.name, premier):
            problemes.append(f"un pixel changé dans {premier.name} n’est pas vu")
        return conclure(problemes, total, args.ecarts)


if __name__ == "__main__":
    sys.exit(main())

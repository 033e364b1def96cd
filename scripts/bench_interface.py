#!/usr/bin/python3
"""Figures of the web interface, for `make bench`: the embedded assets' size, and the time from the window's
creation to the root router's first screen (the onboarding for a new user, the main window otherwise).

    scripts/bench_interface.py [BUILD] [--lancements N] [--tailles-seules]

Sizes come from the table the build embeds (BUILD/genere/actifs_embarques.cpp: brotli at quality 11, as the
executable holds them), else from web/dist compressed here with the brotli tool. Goal: page JavaScript and CSS
under 136 KiB compressed, fonts aside.

Timing: each launch runs BUILD/qel-desktop in a private desktop (tests/e2e/harness.py) with its HTML answer
held back for a fixed time, so that the WebDriver session is there before the page arrives; the page is then
polled until the router's screen shows. Window creation is the page's navigation start (the window loads its
page as soon as it exists); the hold is taken off the figure.
"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
# The Markdown parser of the answers weighs about 37 KiB of it.
OBJECTIF_KIO = 136
RETENUE_MS = 2500
POLICES = (".woff2", ".woff", ".ttf", ".otf")


# --- Sizes ---

def tailles_embarquees(build):
    """[(path, raw bytes, compressed bytes)] from the generated table, or None."""
    table = build / "genere" / "actifs_embarques.cpp"
    if not table.is_file():
        return None
    texte = table.read_text()
    tableaux = {m.group(1): m.group(2).count(",") + 1 if m.group(2) else 0
                for m in re.finditer(r"const unsigned char (d\d+)\[\] = \{([^}]*)\};", texte)}
    entrees = re.findall(r'\{"([^"]+)", (d\d+), sizeof d\d+, (\d+)\}', texte)
    return [(cle, int(brut), tableaux[nom]) for cle, nom, brut in entrees]


def tailles_dist(dist):
    fichiers = sorted(p for p in dist.rglob("*") if p.is_file())
    r = []
    for p in fichiers:
        compresse = subprocess.run(["brotli", "-c", "-q", "11", str(p)], check=True, capture_output=True).stdout
        r.append(("/" + p.relative_to(dist).as_posix(), p.stat().st_size, len(compresse)))
    return r


def kio(n):
    return f"{n / 1024:.1f}".replace(".", ",") + " Kio"


def afficher_tailles(build):
    entrees = tailles_embarquees(build)
    source = f"{build}/genere/actifs_embarques.cpp"
    if entrees is None:
        dist = RACINE / "web" / "dist"
        if not (dist / "index.html").is_file():
            print("Interface web : ni table embarquée ni web/dist ; tailles non mesurées.")
            return
        entrees = tailles_dist(dist)
        source = "web/dist (brotli -q 11)"
    print(f"== Interface web : actifs embarqués ({source})")
    largeur = max(len(c) for c, _, _ in entrees)
    for cle, brut, comp in entrees:
        print(f"  {cle:<{largeur}}  {kio(brut):>11}  {kio(comp):>11}")
    polices = [e for e in entrees if e[0].endswith(POLICES)]
    page = [e for e in entrees if e[0].endswith((".js", ".css"))]
    def somme(liste, i):
        return sum(e[i] for e in liste)
    print(f"  total                       brut {kio(somme(entrees, 1))}, brotli {kio(somme(entrees, 2))}")
    print(f"  polices                     brut {kio(somme(polices, 1))}, brotli {kio(somme(polices, 2))}")
    comp = somme(page, 2)
    verdict = "tenu" if comp < OBJECTIF_KIO * 1024 else "DÉPASSÉ"
    print(f"  JS + CSS de la page         brut {kio(somme(page, 1))}, brotli {kio(comp)}"
          f"  (objectif < {OBJECTIF_KIO} Kio : {verdict})")


# --- Time to the first screen ---

_SONDE = """
const ecran = document.querySelector('.fenetre') ? 'fenetre'
  : document.querySelector('.parcours') ? 'parcours'
  : document.querySelector('.demarrage') ? 'demarrage' : null;
const nav = performance.getEntriesByType('navigation')[0];
return {ecran, t: performance.now(), origine: performance.timeOrigin, url: location.href,
        reponse: nav ? nav.responseStart : null};
"""


_CADENCE = """
const fini = arguments[0]; const ts = []; const t0 = performance.now();
function f(t) {
  ts.push(t);
  if (performance.now() - t0 < 2000) { requestAnimationFrame(f); return; }
  const d = ts.slice(1).map((x, i) => x - ts[i]).sort((a, b) => a - b);
  // A page that drew at most one frame in the whole window stalled for all of it: say so rather than nothing.
  if (d.length === 0) d.push(performance.now() - t0);
  fini({mediane: d[Math.floor(d.length / 2)], pire: d[d.length - 1]});
}
requestAnimationFrame(f);
"""


def un_lancement(harness, outils, bureau, termine):
    with harness.Profil() as profil:
        if termine:
            outils.terminer_parcours(profil)
        debut = time.time() * 1000
        app = harness.Application(bureau, profil, env={"QEL_DESKTOP_RETARD_PAGE_TEST": RETENUE_MS})
        try:
            with harness.Pilote(app) as session:
                premier = session.executer(_SONDE)
                if premier["url"].startswith(harness.ORIGINE) and premier["ecran"] in ("fenetre", "parcours"):
                    return None  # the session came too late to see the page arrive
                fin = time.monotonic() + 60
                vus = []
                while time.monotonic() < fin:
                    m = session.executer(_SONDE)
                    if m["url"].startswith(harness.ORIGINE) and m["ecran"]:
                        vus.append(m["ecran"])
                    if m["ecran"] in ("fenetre", "parcours"):
                        creation = m["t"] - RETENUE_MS
                        lancement = m["origine"] + m["t"] - RETENUE_MS - debut
                        # Frame pacing over the next two seconds (the welcome's lens animates).
                        cadence = session.executer_async(_CADENCE)
                        return creation, lancement, m["ecran"], "demarrage" in vus, cadence
                return None
        finally:
            outils.fermer_application(app)
            outils.arreter_passerelles(profil.home)


def afficher_temps(build, lancements):
    if not (build / "qel-desktop").is_file():
        print(f"Interface web : {build}/qel-desktop absent ; temps du premier écran non mesuré.")
        return
    artefacts = tempfile.mkdtemp(prefix="qel-bench-interface-")
    os.environ["QEL_BUILD"] = str(build)
    os.environ["QEL_ARTEFACTS"] = artefacts
    sys.path.insert(0, str(RACINE / "tests" / "e2e"))
    import harness
    import parcours_outils as outils

    print(f"== Interface web : de la création de la fenêtre au premier écran du routeur "
          f"(médiane de {lancements} lancements, Xvfb)")
    with harness.Bureau() as bureau:
        for termine, nom in ((False, "parcours d’accueil"), (True, "fenêtre principale")):
            mesures, perdus = [], 0
            for _ in range(lancements):
                r = un_lancement(harness, outils, bureau, termine)
                if r is None:
                    perdus += 1
                else:
                    mesures.append(r)
            if not mesures:
                print(f"  {nom} : aucune mesure ({perdus} lancements perdus)")
                continue
            creation = [m[0] for m in mesures]
            lancement = [m[1] for m in mesures]
            ecrans = {m[2] for m in mesures}
            splash = sum(1 for m in mesures if m[3])
            print(f"  {nom} ({'/'.join(sorted(ecrans))}) : fenêtre → écran {statistics.median(creation):.0f} ms "
                  f"(de {min(creation):.0f} à {max(creation):.0f}) ; lancement du processus → écran "
                  f"{statistics.median(lancement):.0f} ms ; écran de démarrage vu {splash}/{len(mesures)}"
                  + (f" ; {perdus} lancements perdus" if perdus else ""))
            images = [m[4]["mediane"] for m in mesures]
            pires = [m[4]["pire"] for m in mesures]
            print(f"    images pendant les 2 s suivantes : intervalle médian {statistics.median(images):.0f} ms, "
                  f"plus longue {statistics.median(pires):.0f} ms (médiane des lancements ; 17 ms = 60 images/s)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?", default=str(RACINE / "build"))
    p.add_argument("--lancements", type=int, default=7)
    p.add_argument("--tailles-seules", action="store_true")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    if not a.isole and not a.tailles_seules:
        # In a network namespace of its own, as the tests: the stand-in gateways never meet another program.
        isoler = RACINE / "scripts" / "isoler.sh"
        os.execv(str(isoler), [str(isoler), sys.executable, str(pathlib.Path(__file__).resolve()), *sys.argv[1:],
                               "--isole"])
    build = pathlib.Path(a.build).resolve()
    afficher_tailles(build)
    if not a.tailles_seules:
        afficher_temps(build, a.lancements)


if __name__ == "__main__":
    main()

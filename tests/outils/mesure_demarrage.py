#!/usr/bin/python3
"""Start-up time and memory of qel-desktop against bare WebKitGTK windows (tests/outils/fenetre-nue.cpp).

In one private desktop (Xvfb and a session bus, see tests/e2e/harness.py), each program is started several times,
alternately, in its own profile. Both print, through the same code (src/coquille/mesure.h), the CLOCK_MONOTONIC
instants of the end of their page's first load and of its first contentful paint. The goal is timed from just
before the process is spawned to that first paint, the first screen on the window: the load's end can come later
(it also waits for what the page fetches after its first render) or earlier (a page painted after its load); the
time to the load's end is printed too, as earlier figures were. The time to the first paint is also split at the
moment the program asks for its page: its own start-up before, the engine's and the page's part after. The memory
is the PSS summed over the program and every process it started (UI, web and network processes), one second after
the load. The first run of each is a warm-up and is not counted. Prints the medians and the ratios to the bare
windows.

Two floors: the bare window with WebKit's defaults, and the same window with the app's engine settings (cache
model, page cache, drawing mode: coquille/moteur.h). The goals are ratios to the second, which differs from the app
only by what the app adds over the engine.

    mesure_demarrage.py --build build [--essais 7] [--dessin direct|composite] [--reference OTHER/qel-desktop]

--dessin composite runs every program with composited layers rasterised on the CPU (QEL_DESKTOP_DESSIN=composite,
WEBKIT_SKIA_ENABLE_CPU_RENDERING=1); the default is the app's own mode.

--reference adds another build of qel-desktop (e.g. main's) to the same alternation, so that a change is compared
with its reference under the same load.
"""
import argparse
import contextlib
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import time

ICI = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(ICI.parent / "e2e"))
from harness import Bureau, Profil, processus  # noqa: E402
from sondes import sonder  # noqa: E402

OBJECTIF_TEMPS, OBJECTIF_MEMOIRE = 1.05, 1.10


def pss_ko(pid):
    """The PSS of a process and of every process under it, in kB."""
    enfants = {}
    for p in processus():
        enfants.setdefault(p["ppid"], []).append(p["pid"])
    total, a_voir = 0, [pid]
    while a_voir:
        p = a_voir.pop()
        a_voir.extend(enfants.get(p, []))
        try:
            for ligne in pathlib.Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if ligne.startswith("Pss:"):
                    total += int(ligne.split()[1])
        except OSError:
            pass
    return total


def instants(journal, marques):
    """{mark: ns} of the marks the program has printed so far."""
    journal.seek(0)
    vus = {}
    for ligne in journal.read().decode(errors="replace").splitlines():
        for marque in marques:
            if f"qel-desktop : {marque} " in ligne:
                vus.setdefault(marque, int(ligne.split()[-1]))
    return vus


def attendre_marques(proc, journal, marques, quoi, delai=60):
    # The instants are the program's own, from its log: the step of this wait does not shift them.
    vus = {}

    def complet():
        vus.update(instants(journal, marques))
        return len(vus) == len(marques) or proc.poll() is not None

    sonder(complet, delai, pas=0.01)
    if len(vus) == len(marques):
        return vus
    journal.seek(0)
    fin_journal = journal.read().decode(errors="replace")[-2000:]
    etat = "en cours" if proc.poll() is None else f"terminé ({proc.returncode})"
    manque = ", ".join(m for m in marques if m not in vus)
    raise RuntimeError(f"{quoi} (manque : {manque} ; processus {etat}) ; fin du journal :\n{fin_journal}")


@contextlib.contextmanager
def programme_charge(binaire, env, journal_stderr, marques=(), arguments=()):
    """Starts `binaire` and waits for its page to load (and for the other `marques`); yields (process,
    CLOCK_MONOTONIC ns just before the spawn, ns of the load as the program printed it, {mark: ns}), and ends the
    program on leaving."""
    # The program writes through its own opening of the file: sharing one would share its offset, and a mark
    # written while this side had sought back to the start to read would overwrite the first marks.
    with open(journal_stderr, "wb") as sortie:
        debut = time.monotonic_ns()
        proc = subprocess.Popen([str(binaire), *arguments], env=env, cwd=env["HOME"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=sortie)
    journal = open(journal_stderr, "rb")
    try:
        vus = attendre_marques(proc, journal, ("page chargée", *marques), f"{binaire.name} : page jamais chargée")
        yield proc, debut, vus["page chargée"], vus
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        journal.close()


def env_dessin(dessin):
    """The environment that selects a drawing mode, for the app and its floors alike."""
    return {"QEL_DESKTOP_DESSIN": "composite", "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"} if dessin == "composite" else {}


def un_essai(binaire, arguments, env, dossier):
    """(ms to the first paint, ms to the load's end, MiB, ms to the moment the program asks for its page)."""
    with programme_charge(binaire, env, dossier / "stderr.txt", ("première image",), arguments) as (
            proc, debut, charge, vus):
        time.sleep(1.0)
        # A build older than this mark (--reference) has none.
        with open(dossier / "stderr.txt", "rb") as journal:
            demande = instants(journal, ("chargement demandé",)).get("chargement demandé")
        return ((vus["première image"] - debut) / 1e6, (charge - debut) / 1e6, pss_ko(proc.pid) / 1024,
                (demande - debut) / 1e6 if demande else float("nan"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--essais", type=int, default=7)
    p.add_argument("--dessin", choices=("direct", "composite"), default="direct")
    p.add_argument("--reference", type=pathlib.Path)
    args = p.parse_args()
    build = pathlib.Path(args.build).resolve()
    nue = build / "tests" / "outils" / "fenetre-nue"
    programmes = {"qel-desktop": (build / "qel-desktop", ()), "fenêtre nue": (nue, ()),
                  "fenêtre réglée": (nue, ("--reglages-app",))}
    if args.reference:
        programmes["référence"] = (args.reference.resolve(), ())
    for nom, (chemin, _) in programmes.items():
        if not chemin.exists():
            sys.exit(f"{chemin} est introuvable : construisez d’abord le projet")

    mesures = {nom: [] for nom in programmes}
    with Bureau() as bureau:
        profils = {nom: Profil() for nom in programmes}
        try:
            noms = list(programmes)
            for essai in range(args.essais + 1):
                # The order turns from one trial to the next: no program always runs right after the same other.
                for nom in noms[essai % len(noms):] + noms[:essai % len(noms)]:
                    chemin, arguments = programmes[nom]
                    env = dict(profils[nom].env)
                    env.update(bureau.env)
                    env.update(env_dessin(args.dessin))
                    env["QEL_DESKTOP_MESURE"] = "1"
                    m = un_essai(chemin, arguments, env, profils[nom].home)
                    if essai > 0:
                        mesures[nom].append(m)
        finally:
            for profil in profils.values():
                profil.fermer()

    def mediane(nom, i):
        return statistics.median(m[i] for m in mesures[nom])

    print(f"Démarrage et mémoire (PSS, tous processus), dessin {args.dessin}, médianes sur {args.essais} essais :")
    print(f"  {'':14} {'1re image':>18} {'page chargée':>18} {'mémoire':>9}")
    for nom in programmes:
        colonnes = []
        for i in (0, 1):
            valeurs = sorted(m[i] for m in mesures[nom])
            colonnes.append(f"{mediane(nom, i):5.0f} ({valeurs[0]:.0f}–{valeurs[-1]:.0f})")
        print(f"  {nom:14} {colonnes[0]:>18} {colonnes[1]:>18} {mediane(nom, 2):6.1f} Mo")
    # Where the time to the first paint goes: the program's own start-up, up to the moment it asks for its page,
    # then the engine's and the page's part, from that moment to the first paint.
    print("  jusqu’à la 1re image, médianes : le programme jusqu’à la demande de sa page, puis le moteur et la page")
    for nom in programmes:
        page = statistics.median(m[0] - m[3] for m in mesures[nom])
        print(f"  {nom:14} {mediane(nom, 3):5.0f} ms puis {page:5.0f} ms")
    rt, rc, rm = (mediane("fenêtre réglée", i) / mediane("fenêtre nue", i) for i in (0, 1, 2))
    print(f"  fenêtre réglée / fenêtre nue (ce que font les réglages du moteur seuls) : 1re image {rt:.2f}, "
          f"page chargée {rc:.2f}, mémoire {rm:.2f}")
    for nom in programmes:
        if nom.startswith("fenêtre"):
            continue
        rn = mediane(nom, 2) / mediane("fenêtre nue", 2)
        rt, rc, rm = (mediane(nom, i) / mediane("fenêtre réglée", i) for i in (0, 1, 2))
        print(f"  {nom} / fenêtre réglée : rapport temps jusqu’à la 1re image {rt:.2f} (objectif ≤ {OBJECTIF_TEMPS:.2f}) "
              f"{'atteint' if rt <= OBJECTIF_TEMPS else 'manqué'} ; jusqu’à la page chargée {rc:.2f} ; "
              f"mémoire {rm:.2f} (objectif ≤ {OBJECTIF_MEMOIRE:.2f}) {'atteint' if rm <= OBJECTIF_MEMOIRE else 'manqué'} ; mémoire / fenêtre nue {rn:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Memory of qel-desktop over a minute against bare WebKitGTK windows (figures, not a test).

In one private desktop (tests/e2e/harness.py), the bare window (tests/outils/fenetre-nue.cpp) with WebKit's
defaults, the same window with the app's engine settings (coquille/moteur.h), the app on its welcome screen (animated lens graph) and the app on its main window each run alone for `--duree` seconds after
their page has loaded. Every 5 s the PSS of the program and of every process it started is summed, so are the
pages they wrote (private dirty memory, which other programs sharing the same libraries do not move), and the web
process's own written pages are noted: a loop that allocates at each frame shows as a saw-tooth in that curve.

    bench/memoire.py [--build build] [--duree 60] [--dessin direct|composite]
Goals: the app (the program and the engine's processes) at most 1.10× the bare window with its engine settings at
2 s and at the end, on both screens; no growth beyond 5 % between the two. The assistant's gateway the app starts
on its main window is Qel's own program (here a stand-in): it is shown apart. At the end, what each process holds
is printed by kind of mapping (libraries, heap, anonymous memory, shared image buffers, fonts, files). --dessin as in tests/outils/mesure_demarrage.py.
"""
import argparse
import os
import pathlib
import sys
import time

from isolement import dans_son_reseau  # noqa: E402

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests" / "e2e"))
sys.path.insert(0, str(RACINE / "tests" / "outils"))

OBJECTIF_RAPPORT, OBJECTIF_CROISSANCE = 1.10, 0.05
# Written pages only: a library's clean pages count as private whenever no other process on the machine happens to
# have them in memory, and WebKit's own library alone moves the web process by about 30 MB as other WebKit programs
# start and end.
PRIVE = ("Private_Dirty:",)


def memoire_ko(pid, champs=("Pss:",)):
    """Fields of /proc/<pid>/smaps_rollup summed, in kB (PSS by default; Private_Dirty gives what the process alone
    holds, which other programs sharing its libraries do not change)."""
    total = 0
    try:
        for ligne in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if ligne.startswith(champs):
                total += int(ligne.split()[1])
    except OSError:
        pass
    return total


def arbre(harness, pid):
    """The program and the engine's processes under it ({pid: name}), and the other processes it started (the
    assistant's gateway: Qel's own program, here a stand-in, which the bare window does not run)."""
    enfants = {}
    for p in harness.processus():
        enfants.setdefault(p["ppid"], []).append(p)
    siens, autres, a_voir = {pid: "programme"}, [], [pid]
    while a_voir:
        for p in enfants.get(a_voir.pop(), []):
            if p["nom"].startswith("WebKit"):
                siens[p["pid"]] = p["nom"]
            else:
                autres.append(p["pid"])
            a_voir.append(p["pid"])
    return siens, autres


def genre(mappage):
    """The kind of a mapping of /proc/<pid>/smaps, for the accounting of what a process holds."""
    if mappage == "[heap]":
        return "tas"
    if mappage == "":
        return "anonyme"
    if mappage.startswith(("/memfd:", "/dev/shm", "/SYSV")):
        return "tampons partagés"
    if any(e in mappage for e in (".ttf", ".otf", ".ttc", ".pcf")):
        return "polices"
    if ".so" in mappage:
        return "bibliothèques"
    return "fichiers" if mappage.startswith("/") else "autres"


def decomposer_ko(pid):
    """PSS of a process by kind of mapping, in kB ({} when it is gone)."""
    total, mappage = {}, ""
    try:
        lignes = pathlib.Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return total
    for ligne in lignes:
        champs = ligne.split()
        if champs and "-" in champs[0] and not champs[0].endswith(":"):
            mappage = " ".join(champs[5:])
        elif ligne.startswith("Pss:"):
            cle = genre(mappage)
            total[cle] = total.get(cle, 0) + int(champs[1])
    return total


def mesurer(harness, binaire, arguments, env, dossier, duree):
    from mesure_demarrage import programme_charge  # after main() has pointed the harness at the build
    with programme_charge(binaire, env, dossier / "stderr-memoire.txt", arguments=arguments) as (proc, _, _, _):
        charge = time.monotonic()
        points = []
        for t in [2] + list(range(5, duree + 1, 5)):
            time.sleep(max(0.0, charge + t - time.monotonic()))
            siens, autres = arbre(harness, proc.pid)
            total = sum(memoire_ko(p) for p in siens)
            prive = {p: memoire_ko(p, PRIVE) for p in siens}
            web = sum(prive[p] for p, nom in siens.items() if nom.startswith("WebKitWebProces"))
            points.append((t, total / 1024, web / 1024, sum(prive.values()) / 1024,
                           sum(memoire_ko(p) for p in autres) / 1024))
        # What each process holds at the end, by kind of mapping (MiB): the accounting against the floor.
        compte = {nom: {k: v / 1024 for k, v in decomposer_ko(p).items()} for p, nom in siens.items()}
        return points, compte


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--duree", type=int, default=60)
    p.add_argument("--sans-animation", action="store_true",
                   help="réglage « Réduire les animations » : ce que coûte le graphe animé, par différence")
    p.add_argument("--dessin", choices=("direct", "composite"), default="direct")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    dans_son_reseau(__file__, a.isole)
    build = pathlib.Path(a.build).resolve()
    os.environ["QEL_BUILD"] = str(build)
    os.environ.setdefault("QEL_ARTEFACTS", "/tmp/qel-bench-memoire")
    import harness
    import parcours_outils as outils
    from mesure_demarrage import env_dessin

    nue = build / "tests" / "outils" / "fenetre-nue"
    print(f"(dessin {a.dessin})")
    if a.sans_animation:
        print("(réglage « Réduire les animations » activé)")
    app = build / "qel-desktop"
    for chemin in (nue, app):
        if not chemin.exists():
            sys.exit(f"{chemin} est introuvable : construisez d’abord le projet")
    cas = (("fenêtre nue", nue, (), False), ("fenêtre réglée", nue, ("--reglages-app",), False),
           ("accueil", app, (), None), ("fenêtre principale", app, (), True))
    resultats, comptes = {}, {}
    with harness.Bureau() as bureau:
        for nom, binaire, arguments, termine in cas:
            with harness.Profil() as profil:
                if termine:
                    outils.terminer_parcours(profil, reduireAnimations=a.sans_animation)
                elif a.sans_animation and binaire == app:
                    outils.ecrire_reglages(profil, reduireAnimations=True)
                env = dict(profil.env)
                env.update(bureau.env)
                env.update(env_dessin(a.dessin))
                env["QEL_DESKTOP_MESURE"] = "1"
                try:
                    resultats[nom], comptes[nom] = mesurer(harness, binaire, arguments, env, profil.home, a.duree)
                finally:
                    outils.arreter_passerelles(profil.home)

    nue_debut, nue_fin = resultats["fenêtre réglée"][0][1], resultats["fenêtre réglée"][-1][1]
    print(f"== Mémoire (PSS de tous les processus) à 2 s et à {a.duree} s après le chargement de la page ; "
          f"rapports à la fenêtre réglée")
    for nom in ("fenêtre nue", "fenêtre réglée"):
        print(f"  {nom:20}  {resultats[nom][0][1]:6.1f} Mo  {resultats[nom][-1][1]:6.1f} Mo")
    for nom in ("accueil", "fenêtre principale"):
        points = resultats[nom]
        debut, fin = points[0][1], points[-1][1]
        r1, r2 = debut / nue_debut, fin / nue_fin
        croissance = fin / debut - 1
        tenu = r1 <= OBJECTIF_RAPPORT and r2 <= OBJECTIF_RAPPORT and croissance <= OBJECTIF_CROISSANCE
        print(f"  {nom:20}  {debut:6.1f} Mo  {fin:6.1f} Mo   rapports {r1:.2f} et {r2:.2f}, croissance "
              f"{100 * croissance:+.1f} %  (objectif ≤ {OBJECTIF_RAPPORT:.2f} et ≤ "
              f"{100 * OBJECTIF_CROISSANCE:.0f} % : {'atteint' if tenu else 'manqué'})")
    # PSS splits each shared library among every process mapping it, so other WebKit programs on the machine move
    # it by tens of megabytes; the private memory of the same processes is what these programs alone hold.
    prive_nue = resultats["fenêtre réglée"][0][3], resultats["fenêtre réglée"][-1][3]
    print(f"  mémoire privée écrite de tous les processus (indépendante des autres programmes) : fenêtre nue "
          f"{resultats['fenêtre nue'][0][3]:.1f} Mo et {resultats['fenêtre nue'][-1][3]:.1f} Mo, fenêtre réglée "
          f"{prive_nue[0]:.1f} Mo et {prive_nue[1]:.1f} Mo")
    for nom in ("accueil", "fenêtre principale"):
        debut, fin = resultats[nom][0][3], resultats[nom][-1][3]
        print(f"    {nom:20}  {debut:6.1f} Mo  {fin:6.1f} Mo   rapports {debut / prive_nue[0]:.2f} et "
              f"{fin / prive_nue[1]:.2f}, croissance {100 * (fin / debut - 1):+.1f} %")
    print("  processus web, mémoire privée écrite toutes les 5 s (Mo) :")
    for nom, points in resultats.items():
        print(f"    {nom:20} " + " ".join(f"{w:5.0f}" for _, _, w, _, _ in points))
    for nom, points in resultats.items():
        if points[-1][4]:
            print(f"  hors compte, {nom} : la passerelle de l’assistant qu’elle a démarrée (son programme à lui, ici "
                  f"une doublure), {points[0][4]:.1f} Mo et {points[-1][4]:.1f} Mo")
    print(f"  ce que tient chaque processus à {a.duree} s, par genre de projection (PSS, Mo) :")
    for nom, compte in comptes.items():
        for processus, genres in compte.items():
            print(f"    {nom:20} {processus:16} {sum(genres.values()):6.1f} : " + ", ".join(
                f"{k} {v:.1f}" for k, v in sorted(genres.items(), key=lambda x: -x[1]) if v >= 0.5))
    return 0


if __name__ == "__main__":
    sys.exit(main())

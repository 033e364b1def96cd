#!/usr/bin/python3
"""Start-up time and memory of qel-desktop against a bare WebKitGTK window (tests/outils/fenetre-nue.cpp).

In one private desktop (Xvfb and a session bus, see tests/e2e/harness.py), each program is started several times,
alternately, in its own profile: the time runs from just before the process is spawned to the end of its page's
load (both print the CLOCK_MONOTONIC instant of WEBKIT_LOAD_FINISHED), and the memory is the PSS summed over the
program and every process it started (UI, web and network processes), one second after the load. The first run of
each is a warm-up and is not counted. Prints the medians and the ratios to the bare window.

    mesure_demarrage.py --build build [--essais 7]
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


@contextlib.contextmanager
def programme_charge(binaire, env, journal_stderr):
    """Starts `binaire` and waits for its page to load; yields (process, CLOCK_MONOTONIC ns just before the
    spawn, ns of the load as the program printed it), and ends the program on leaving."""
    journal = open(journal_stderr, "w+b")
    debut = time.monotonic_ns()
    proc = subprocess.Popen([str(binaire)], env=env, cwd=env["HOME"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=journal)
    try:
        fin = time.monotonic() + 60
        charge = None
        while charge is None:
            if time.monotonic() > fin or proc.poll() is not None:
                raise RuntimeError(f"{binaire.name} : page jamais chargée")
            time.sleep(0.01)
            journal.seek(0)
            for ligne in journal.read().decode(errors="replace").splitlines():
                if "page chargée" in ligne:
                    charge = int(ligne.split()[-1])
        yield proc, debut, charge
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        journal.close()


def un_essai(binaire, env, dossier):
    with programme_charge(binaire, env, dossier / "stderr.txt") as (proc, debut, charge):
        time.sleep(1.0)
        return (charge - debut) / 1e6, pss_ko(proc.pid) / 1024


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--essais", type=int, default=7)
    args = p.parse_args()
    build = pathlib.Path(args.build).resolve()
    programmes = {"qel-desktop": build / "qel-desktop", "fenêtre nue": build / "tests" / "outils" / "fenetre-nue"}
    for nom, chemin in programmes.items():
        if not chemin.exists():
            sys.exit(f"{chemin} est introuvable : construisez d’abord le projet")

    mesures = {nom: [] for nom in programmes}
    with Bureau() as bureau:
        profils = {nom: Profil() for nom in programmes}
        try:
            for essai in range(args.essais + 1):
                for nom, chemin in programmes.items():
                    env = dict(profils[nom].env)
                    env.update(bureau.env)
                    env["QEL_DESKTOP_MESURE"] = "1"
                    m = un_essai(chemin, env, profils[nom].home)
                    if essai > 0:
                        mesures[nom].append(m)
        finally:
            for profil in profils.values():
                profil.fermer()

    medianes = {nom: (statistics.median(t for t, _ in m), statistics.median(mo for _, mo in m))
                for nom, m in mesures.items()}
    print(f"Démarrage jusqu’à la page chargée et mémoire (PSS, tous processus), médianes sur {args.essais} essais :")
    for nom, (t, mo) in medianes.items():
        etendue = sorted(t for t, _ in mesures[nom])
        print(f"  {nom:12} {t:7.0f} ms  ({etendue[0]:.0f}–{etendue[-1]:.0f})   {mo:6.1f} Mo")
    rt = medianes["qel-desktop"][0] / medianes["fenêtre nue"][0]
    rm = medianes["qel-desktop"][1] / medianes["fenêtre nue"][1]
    print(f"  rapport temps   {rt:.2f} (objectif ≤ {OBJECTIF_TEMPS:.2f}) {'atteint' if rt <= OBJECTIF_TEMPS else 'manqué'}")
    print(f"  rapport mémoire {rm:.2f} (objectif ≤ {OBJECTIF_MEMOIRE:.2f}) {'atteint' if rm <= OBJECTIF_MEMOIRE else 'manqué'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

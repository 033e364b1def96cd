#!/usr/bin/python3
"""Cost of journal appends once the journal has been trimmed (figures, not a test).

200 appends of 1 kB entries, one after the other through qel-pilote, to a journal of 1 kB lines that has just
been trimmed (its first append crossed the bound), against 200 such appends to an empty journal. Each run has
a fresh temporary home; the median of the runs is printed.

    bench/journal.py [--build build] [--ajouts 200] [--tours 5]
Goal: the trimmed journal within 2x of the empty one.
"""
import argparse
import json
import pathlib
import statistics
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
from pilote import Pilote  # noqa: E402

BORNE = 4_000_000
ENTREE = {"type": "outil", "titre": "x" * 1000, "etat": "qel"}


def journal(home):
    return pathlib.Path(home) / ".local/share/fr.mervale.qel/journal.jsonl"


def remplir_au_dela_de_la_borne(fichier):
    fichier.parent.mkdir(parents=True, exist_ok=True)
    ligne = json.dumps(ENTREE, separators=(",", ":")) + "\n"
    fichier.write_text(ligne * (BORNE // len(ligne) + 1))


def mesurer(binaire, ajouts, rogne):
    with tempfile.TemporaryDirectory(prefix="qel-bench-journal-") as home:
        if rogne:
            remplir_au_dela_de_la_borne(journal(home))
        with Pilote(home, binaire=binaire) as p:
            p.appeler("ajouter_journal", {"entree": ENTREE})
            debut = time.perf_counter()
            for i in range(ajouts):
                p.appeler("ajouter_journal", {"entree": dict(ENTREE, i=i)})
            duree = time.perf_counter() - debut
            taille = journal(home).stat().st_size
    return duree, taille


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--ajouts", type=int, default=200)
    parser.add_argument("--tours", type=int, default=5)
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    # Alternated, so that a change in the machine's load weighs on both.
    vide, rogne = [], []
    for _ in range(args.tours):
        vide.append(mesurer(binaire, args.ajouts, False))
        rogne.append(mesurer(binaire, args.ajouts, True))
    t_vide = statistics.median(d for d, _ in vide)
    t_rogne = statistics.median(d for d, _ in rogne)
    print(f"journal : {args.ajouts} ajouts à un journal vide : {t_vide:.3f} s")
    print(f"journal : {args.ajouts} ajouts à un journal rogné de longues lignes : {t_rogne:.3f} s "
          f"(fichier final : {rogne[-1][1] / 1e6:.2f} Mo)")
    print(f"journal : rapport {t_rogne / t_vide:.2f}× (objectif : 2× au plus)")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Cost of journal appends once the journal has been trimmed, and of reading its newest entries (figures, not a test).

200 appends of 1 kB entries, one after the other through qel-pilote, to a journal of 1 kB lines that has just
been trimmed (its first append crossed the bound), against 200 such appends to an empty journal. Each run has
a fresh temporary home; the median of the runs is printed.

Then `lire_journal` with a limit of 100 on journals of 1,000, 10,000 and 100,000 lines of about 100 bytes (written
here, as another program or an older version could leave them), against its floor: the same read of a journal of
100 such lines, which holds exactly what is answered. Median of `--lectures` reads each.

    bench/journal.py [--build build] [--ajouts 200] [--tours 5] [--lectures 50]
Goals: the trimmed journal within 2x of the empty one; a read of 100 entries within 1.5x of its floor.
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
sys.path.insert(0, str(RACINE / "bench"))
from attentes import Pilote as PiloteChronometre  # noqa: E402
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


def lecture(binaire, lignes, lectures):
    """Median seconds of `lire_journal` with a limit of 100 on a journal of `lignes` lines."""
    with tempfile.TemporaryDirectory(prefix="qel-bench-journal-") as home:
        fichier = journal(home)
        fichier.parent.mkdir(parents=True, exist_ok=True)
        with fichier.open("w", encoding="utf-8") as f:
            for i in range(lignes):
                f.write(json.dumps({"type": "message", "titre": f"Entrée {i:06d} du journal, é à ü", "etat": "qel"},
                                   ensure_ascii=False, separators=(",", ":")) + "\n")
        p = PiloteChronometre(binaire, home)
        try:
            durees = []
            for _ in range(lectures):
                d, r = p.appeler("lire_journal", {"limite": 100})
                assert len(r["ok"]) == min(100, lignes), len(r["ok"])
                durees.append(d)
        finally:
            p.fermer()
    return statistics.median(durees)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--ajouts", type=int, default=200)
    parser.add_argument("--tours", type=int, default=5)
    parser.add_argument("--lectures", type=int, default=50)
    parser.add_argument("--lecture-seule", action="store_true", help="only the reads")
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    if not args.lecture_seule:
        ajouts(binaire, args)
    lectures(binaire, args)


def ajouts(binaire, args):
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


def lectures(binaire, args):
    plancher = lecture(binaire, 100, args.lectures)
    for lignes in (1000, 10_000, 100_000):
        d = lecture(binaire, lignes, args.lectures)
        print(f"journal : les 100 dernières entrées d’un journal de {lignes} lignes en {d * 1000:.2f} ms, "
              f"plancher {plancher * 1000:.2f} ms (un journal de 100 lignes), {d / plancher:.2f}× le plancher "
              f"(objectif : au plus 1,5×)", flush=True)


if __name__ == "__main__":
    main()

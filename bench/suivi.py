#!/usr/bin/python3
"""Throughput and memory of the run-event follower (figures, not a test).

One run of 100,000 message.delta events (about 10 MB of text) from the stand-in gateway to qel://evenement
lines out of qel-pilote: events per second (from the command's answer to the final event) and the driver's
peak memory growth; then a run whose stream first sends a 64 MiB block without separator.

    bench/suivi.py [--build build] [--evenements 100000]
Goal: at least 20,000 events/s; peak memory growth under 32 MiB in both cases.
"""
import argparse
import pathlib
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
from passerelle_outils import PasserelleFactice  # noqa: E402
from pilote import Pilote, environnement_isole  # noqa: E402

CLE = "cle-de-bench-0123456789"


def memoire_kio(pid, champ):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith(champ + ":"):
            return int(ligne.split()[1])
    return 0


def mesurer(binaire, script):
    """(seconds from the answer to the final event, events received, peak memory growth in MiB)."""
    with tempfile.TemporaryDirectory(prefix="qel-bench-suivi-") as home:
        passerelle = PasserelleFactice(home, CLE)
        try:
            passerelle.regler(taches=[script])
            env = environnement_isole(home, QEL_DESKTOP_TEST_DELAIS="surveillance=600000,suivi_pause=50")
            with Pilote(home, env, binaire=binaire) as p:
                avant = memoire_kio(p.proc.pid, "VmHWM")
                run = p.appeler("envoyer_message", {"sessionId": None, "texte": "bench"})["runId"]
                debut = time.perf_counter()
                p.evenement("qel://evenement", 600, lambda c: c.get("event") == "run.completed")
                duree = time.perf_counter() - debut
                pic = memoire_kio(p.proc.pid, "VmHWM")
                recus = sum(1 for m in p.tous_evenements if m["charge"].get("run_id") == run)
            return duree, recus, (pic - avant) / 1024
        finally:
            passerelle.arreter()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--evenements", type=int, default=100_000)
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    n = args.evenements
    duree, recus, pic = mesurer(binaire, {"etapes": [{"rafale": n, "taille": 100}, {"fin": "completed"}]})
    print(f"suivi : {recus} événements en {duree:.2f} s, soit {recus / duree:,.0f} événements/s ; "
          f"pic de mémoire du pilote : +{pic:.1f} Mio (objectif ≥ 20 000/s, < 32 Mio)")
    duree, recus, pic = mesurer(binaire, {"flux": {"bloc_geant": 64 << 20},
                                          "etapes": [{"evenement": {"event": "message.delta", "delta": "x"}},
                                                     {"fin": "completed"}]})
    print(f"suivi : bloc de 64 Mio sans séparateur franchi en {duree:.2f} s ; "
          f"pic de mémoire du pilote : +{pic:.1f} Mio (objectif < 32 Mio)")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Export of a long conversation (figures, not a test): 50,000 messages of about 1 kB read from the stand-in gateway
in pages of 500 and written as Markdown and as JSON, through qel-pilote. Prints the time of each export, the file's
size and the driver's peak memory (VmHWM) after the exports, against the file's size.

    bench/export.py [--build build] [--messages 50000] [--taille 1000]
Goal: time linear in size; peak memory under 3x the file's size.
"""
import argparse
import pathlib
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
from pilote import Pilote  # noqa: E402
from test_conversations import Passerelle  # noqa: E402


def memoire_max(pid):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith("VmHWM:"):
            return int(ligne.split()[1]) * 1024
    return 0


def mesurer(binaire, messages, taille, format_):
    with tempfile.TemporaryDirectory(prefix="qel-bench-export-") as home:
        g = Passerelle(home)
        try:
            g.regler(sessions=[{"id": "longue", "title": "Longue"}], grandes={"longue": [messages, taille]},
                     sans=["endpoints.session_export"])
            with Pilote(home, binaire=binaire) as p:
                p.appeler("lire_reglages")  # started and settled
                avant = memoire_max(p.proc.pid)
                debut = time.perf_counter()
                chemin = p.appeler("exporter_conversation", {"sessionId": "longue", "format": format_}, delai=600)
                duree = time.perf_counter() - debut
                pic = memoire_max(p.proc.pid)
                octets = pathlib.Path(chemin).stat().st_size
        finally:
            g.arreter()
    return duree, octets, avant, pic


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--messages", type=int, default=50_000)
    parser.add_argument("--taille", type=int, default=1000)
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    for format_ in ("markdown", "json"):
        for n in (args.messages // 5, args.messages):
            duree, octets, avant, pic = mesurer(binaire, n, args.taille, format_)
            print(f"export {format_} : {n} messages, {octets / 1e6:.1f} Mo en {duree:.2f} s "
                  f"({octets / 1e6 / duree:.1f} Mo/s) ; mémoire du pilote : {avant / 1e6:.0f} Mo une fois démarré, "
                  f"{pic / 1e6:.0f} Mo au plus ({pic / octets:.2f}× le fichier ; objectif : moins de 3×)")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Export of a long conversation (figures, not a test): 100,000 messages of about 1 kB read from the stand-in gateway
in pages of 500 and written as Markdown and as JSON, through qel-pilote. Prints the time of each export against its
floor, the stand-in's own time for the same requests (the session, the pages, and for JSON the capabilities) sent from
here on a kept-alive connection, the file's size and the driver's peak memory (VmHWM) after the exports.

    bench/export.py [--build build] [--messages 100000] [--taille 1000] [--tours 3]
Each figure is the median of `--tours` runs.
Goals: at most 1.5x the floor at 100,000 messages; peak memory under 3x the file's size.
"""
import argparse
import pathlib
import statistics
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
sys.path.insert(0, str(RACINE / "bench"))
from attentes import Brut  # noqa: E402
from pilote import Pilote  # noqa: E402
from test_conversations import Passerelle  # noqa: E402


def memoire_max(pid):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith("VmHWM:"):
            return int(ligne.split()[1]) * 1024
    return 0


def mesurer(binaire, messages, taille, format_, tours):
    """Medians over `tours` runs, each the requests alone then the export by a fresh driver, alternated so that a
    change in the machine's load weighs on both."""
    durees, planchers, avants, pics, octets = [], [], [], [], 0
    with tempfile.TemporaryDirectory(prefix="qel-bench-export-") as home:
        g = Passerelle(home)
        try:
            g.regler(sessions=[{"id": "longue", "title": "Longue"}], grandes={"longue": [messages, taille]},
                     sans=["endpoints.session_export"])
            for _ in range(tours):
                planchers.append(requetes_seules(g, format_))
                with Pilote(home, binaire=binaire) as p:
                    p.appeler("lire_reglages")  # started and settled
                    avants.append(memoire_max(p.proc.pid))
                    debut = time.perf_counter()
                    chemin = pathlib.Path(p.appeler("exporter_conversation", {"sessionId": "longue",
                                                                              "format": format_}, delai=600))
                    durees.append(time.perf_counter() - debut)
                    pics.append(memoire_max(p.proc.pid))
                    octets = chemin.stat().st_size
                    chemin.unlink()
        finally:
            g.arreter()
    m = statistics.median
    return m(durees), m(planchers), octets, m(avants), m(pics)


def requetes_seules(g, format_):
    """The stand-in's time for the requests the export sends, read whole one after the other."""
    brut = Brut(g)
    debut = time.perf_counter()
    if format_ == "json":
        brut.requete("GET", "/v1/capabilities")
    brut.requete("GET", "/api/sessions/longue")
    decalage = 0
    while True:
        _, _, corps = brut.requete("GET", "/api/sessions/longue/messages?order=oldest&limit=500"
                                          f"&include_compacted=true&offset={decalage}")
        if corps.count(b'"role"') < 500:
            break
        decalage += 500
    return time.perf_counter() - debut


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--messages", type=int, default=100_000)
    parser.add_argument("--taille", type=int, default=1000)
    parser.add_argument("--tours", type=int, default=3)
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    for format_ in ("markdown", "json"):
        for n in (args.messages // 5, args.messages):
            duree, plancher, octets, avant, pic = mesurer(binaire, n, args.taille, format_, args.tours)
            print(f"export {format_} : {n} messages, {octets / 1e6:.1f} Mo en {duree:.2f} s "
                  f"({octets / 1e6 / duree:.1f} Mo/s), plancher {plancher:.2f} s (les mêmes requêtes seules), "
                  f"{duree / plancher:.2f}× le plancher (objectif à {args.messages} : au plus 1,5×) ; "
                  f"mémoire du pilote : {avant / 1e6:.0f} Mo une fois démarré, "
                  f"{pic / 1e6:.0f} Mo au plus ({pic / octets:.2f}× le fichier ; objectif : moins de 3×)", flush=True)


if __name__ == "__main__":
    main()

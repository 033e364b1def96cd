#!/usr/bin/python3
"""Peak memory of the two large transfers (figures, not a test), each against the driver at rest: the export of a
conversation of about 200 MB (200,000 messages of 1 kB, as Markdown) from the stand-in gateway, and the download
and install of a 200 MB update package from the stand-in project site. Both stream what they read to disk.

    bench/flux_memoire.py [--build build] [--mo 200]
Goal: each under 64 MiB above the driver at rest (VmHWM once settled).
"""
import argparse
import os
import pathlib
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
from pilote import Pilote  # noqa: E402
from test_conversations import Passerelle  # noqa: E402

MIO = 1 << 20
OBJECTIF = 64 * MIO


def memoire_max(pid):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith("VmHWM:"):
            return int(ligne.split()[1]) * 1024
    return 0


def export(binaire, mo):
    with tempfile.TemporaryDirectory(prefix="qel-bench-flux-") as home:
        g = Passerelle(home)
        try:
            g.regler(sessions=[{"id": "longue", "title": "Longue"}], grandes={"longue": [mo * 1000, 1000]},
                     sans=["endpoints.session_export"])
            with Pilote(home, binaire=binaire) as p:
                p.appeler("lire_reglages")
                repos = memoire_max(p.proc.pid)
                debut = time.perf_counter()
                chemin = p.appeler("exporter_conversation", {"sessionId": "longue", "format": "markdown"}, delai=1800)
                duree = time.perf_counter() - debut
                pic = memoire_max(p.proc.pid)
                octets = pathlib.Path(chemin).stat().st_size
        finally:
            g.arreter()
    return octets, duree, repos, pic


def telechargement(binaire, mo):
    import test_maj  # needs minisign and the build's test key

    with tempfile.TemporaryDirectory(prefix="qel-bench-flux-") as racine:
        b = test_maj.Banc(racine)
        try:
            b.publier(contenu=b"\x7fELF" + os.urandom(mo * 1_000_000 - 4))
            with Pilote(b.env["HOME"], b.env, binaire=binaire) as p:
                p.appeler("verifier_maj_app")
                repos = memoire_max(p.proc.pid)
                debut = time.perf_counter()
                p.appeler("installer_maj_app", delai=1800)
                duree = time.perf_counter() - debut
                pic = memoire_max(p.proc.pid)
            octets = b.image.stat().st_size
        finally:
            b.fermer()
    return octets, duree, repos, pic


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--mo", type=int, default=200)
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    for nom, mesure in (("export d’une conversation", export), ("téléchargement d’une mise à jour", telechargement)):
        octets, duree, repos, pic = mesure(binaire, args.mo)
        ecart = pic - repos
        print(f"{nom} : {octets / 1e6:.0f} Mo en {duree:.1f} s ; pilote au repos {repos / MIO:.0f} Mio, au plus "
              f"{pic / MIO:.0f} Mio, soit {ecart / MIO:.1f} Mio au-dessus (objectif : moins de 64 Mio"
              f"{'' if ecart < OBJECTIF else ' — dépassé'})")


if __name__ == "__main__":
    main()

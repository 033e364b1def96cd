#!/usr/bin/python3
"""Peak disk use and memory of the export of a conversation without end (figures, not a test): the stand-in gateway
serves distinct pages of 500 messages of 4 kB at every offset, as a hostile or broken gateway could, and the export
must stop at its cap with nothing left behind. Disk: the blocks of the files the driver holds open in the download
folder (the document's body gathered without a name, then the document), sampled every 20 ms; memory: VmHWM
against the driver at rest.

    bench/export_sans_fin.py [--build build]
Goals: the disk never past the cap (1 GiB) and nothing left at the end; memory under 64 MiB above the driver at
rest.
"""
import argparse
import os
import pathlib
import sys
import tempfile
import threading
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
sys.path.insert(0, str(RACINE / "bench"))
from flux_memoire import MIO, OBJECTIF as OBJECTIF_MEMOIRE, memoire_max  # noqa: E402
from pilote import Pilote  # noqa: E402
from test_conversations import Passerelle  # noqa: E402

PLAFOND = 1 << 30


def disque_tenu(pid, dossier):
    """The blocks of the files that process holds open in `dossier` (named or not), and of the files there."""
    total = 0
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                cible = os.readlink(f"/proc/{pid}/fd/{fd}")
                if cible.startswith(str(dossier) + "/"):
                    total += os.stat(f"/proc/{pid}/fd/{fd}").st_blocks * 512
            except OSError:
                pass
    except OSError:
        pass
    for f in dossier.iterdir():
        try:
            total += f.stat().st_blocks * 512
        except OSError:
            pass
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    with tempfile.TemporaryDirectory(prefix="qel-bench-sans-fin-") as home:
        home = pathlib.Path(home)
        dossier = home / "Téléchargements"
        dossier.mkdir()
        (home / ".config").mkdir(exist_ok=True)
        (home / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        g = Passerelle(home)
        try:
            g.regler(sessions=[{"id": "sans-fin", "title": "Sans fin"}], sans_fin={"sans-fin": 4000},
                     sans=["endpoints.session_export"])
            with Pilote(home, binaire=binaire) as p:
                p.appeler("lire_reglages")
                repos = memoire_max(p.proc.pid)
                pic_disque = [0]
                fini = threading.Event()

                def surveiller():
                    while not fini.wait(0.02):
                        pic_disque[0] = max(pic_disque[0], disque_tenu(p.proc.pid, dossier))
                threading.Thread(target=surveiller, daemon=True).start()
                debut = time.perf_counter()
                r = p.reponse(p.envoyer("exporter_conversation", {"sessionId": "sans-fin", "format": "markdown"}),
                              3600)
                duree = time.perf_counter() - debut
                fini.set()
                pic = memoire_max(p.proc.pid)
            pages = len(g.journal("/api/sessions/sans-fin/messages"))
            restes = list(dossier.iterdir())
        finally:
            g.arreter()
    issue = r.get("erreur", "aucune erreur : le document a été écrit")
    ecart = pic - repos
    print(f"export d’une conversation sans fin : {pages} pages lues en {duree:.1f} s, puis « {issue} » ; "
          f"disque au plus {pic_disque[0] / MIO:.0f} Mio (plafond : {PLAFOND / MIO:.0f} Mio"
          f"{'' if pic_disque[0] <= PLAFOND else ' — dépassé'}), {len(restes)} fichier(s) laissé(s) ; "
          f"pilote au repos {repos / MIO:.0f} Mio, au plus {pic / MIO:.0f} Mio, soit {ecart / MIO:.1f} Mio au-dessus "
          f"(objectif : moins de 64 Mio{'' if ecart < OBJECTIF_MEMOIRE else ' — dépassé'})")


if __name__ == "__main__":
    main()

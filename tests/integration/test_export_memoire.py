"""An export of any length, through qel-pilote: the document is written as it is read, so the driver's memory stays
about where it was (on its own here: the longest of the bounds' tests, run beside the others)."""
import os
import pathlib

from pilote import Pilote
from test_conversations import Passerelle

MIO = 1 << 20


def memoire_max(pid):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith("VmHWM:"):
            return int(ligne.split()[1]) * 1024
    return 0


def test_export_long_en_memoire_bornee(tmp_path):
    # 100,000 messages of 1 kB: a document of about 100 MB, written as it is read.
    g = Passerelle(tmp_path)
    try:
        g.regler(sessions=[{"id": "longue", "title": "Longue"}], grandes={"longue": [100_000, 1000]},
                 sans=["endpoints.session_export"])
        with Pilote(tmp_path) as p:
            p.appeler("lire_reglages")
            repos = memoire_max(p.proc.pid)
            chemin = pathlib.Path(p.appeler("exporter_conversation", {"sessionId": "longue", "format": "markdown"},
                                           delai=600))
            pic = memoire_max(p.proc.pid)
        assert chemin.stat().st_size > 100_000_000
        # Under the sanitizers every freed block waits in quarantine: the bound speaks of the normal build only.
        if not os.environ.get("QEL_RAPPORTS_SANITIZERS"):
            assert pic - repos < 64 * MIO, f"{(pic - repos) / MIO:.0f} Mio au-dessus du repos"
        # Nothing beside the document: its body was gathered in a file without a name.
        assert [f.name for f in chemin.parent.iterdir() if "Qel" in f.name] == [chemin.name]
        with chemin.open("rb") as f:
            assert f.read(9) == b"# Longue\n"
            assert b"- Messages : 100000\n" in f.read(500)
    finally:
        g.arreter()

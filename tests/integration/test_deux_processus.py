"""Two qel-pilote processes on one home (two sessions, or the app and the headless driver): settings writes
and journal appends from both at once end as they would in one process. The last write wins, no reader ever
sees a half-written file, and every acknowledged journal entry is kept until the trim drops the oldest."""
import json
import re
import threading

from pilote import Pilote

CLES = ["theme", "reduireAnimations", "garderActif", "notifications", "parcoursTermine", "voixSource",
        "voixVitesse", "voixAuto", "majAuto"]


def test_deux_processus_sur_un_meme_home(tmp_path):
    dossier = tmp_path / ".local/share/fr.mervale.qel"
    reglages, journal = dossier / "reglages.json", dossier / "journal.jsonl"
    n = 150
    # Entries of 30 kB: the journal crosses its bound every few dozen appends, so trims run among the appends
    # of the other process.
    remplissage = "x" * 30_000

    lus, fin = [], threading.Event()

    def lire_sans_cesse():
        while not fin.is_set():
            try:
                lus.append(reglages.read_bytes())
            except FileNotFoundError:
                pass

    lecteur = threading.Thread(target=lire_sans_cesse)
    lecteur.start()
    try:
        with Pilote(tmp_path) as a, Pilote(tmp_path) as b:
            # One caller per process, each waiting for its answers: a process's writes land in its order.
            def marteler(nom, p):
                for i in range(n):
                    for commande, args in (("ecrire_reglages", {"reglages": {"theme": f"{nom}-{i}"}}),
                                           ("ajouter_journal", {"entree": {"p": nom, "i": i, "x": remplissage}})):
                        r = p.reponse(p.envoyer(commande, args), delai=120)
                        if "erreur" in r:
                            refus.append((nom, i, commande, r["erreur"]))

            refus = []
            fils = [threading.Thread(target=marteler, args=(nom, p)) for nom, p in (("a", a), ("b", b))]
            for f in fils:
                f.start()
            for f in fils:
                f.join()
            assert refus == []
    finally:
        fin.set()
        lecteur.join()

    # Each process's last write came after all its others: one of them is the file.
    assert json.loads(reglages.read_text())["theme"] in ("a-149", "b-149")
    for contenu in lus:
        lu = json.loads(contenu)
        assert list(lu) == CLES and re.fullmatch(r"[ab]-\d+", lu["theme"]), contenu[:200]

    entrees = [json.loads(l) for l in journal.read_text().splitlines()]
    assert all(e["x"] == remplissage for e in entrees)
    assert len(journal.read_bytes()) <= 4_000_000
    for nom in ("a", "b"):
        # The journal keeps a tail of the appends: each process's entries from some point on, none missing.
        suite = [e["i"] for e in entrees if e["p"] == nom]
        assert len(suite) > 10 and suite == list(range(n - len(suite), n)), nom
    assert sorted(f.name for f in dossier.iterdir() if ".tmp" in f.name) == []

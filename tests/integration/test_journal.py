"""`ajouter_journal` and `lire_journal` through the headless driver: the file's lines, the trim at the size
bound, the reader's limits and bad lines, and bursts of appends."""
import json
import shutil

from pilote import Pilote

BORNE = 4_000_000


def journal(home):
    return home / ".local/share/fr.mervale.qel/journal.jsonl"


def remplir(fichier, taille, largeur=600):
    """Numbered lines ({"n": i, "p": "xx…"}) making exactly `taille` bytes; returns how many."""
    fichier.parent.mkdir(parents=True, exist_ok=True)
    lignes, total, n = [], 0, 0
    while total < taille:
        base = len(json.dumps({"n": n, "p": ""}, separators=(",", ":"))) + 1
        reste = taille - total
        pad = largeur if reste >= 2 * (base + largeur) else reste - base
        lignes.append(json.dumps({"n": n, "p": "x" * pad}, separators=(",", ":")))
        total += base + pad
        n += 1
    fichier.write_text("\n".join(lignes) + "\n")
    assert fichier.stat().st_size == taille
    return n


def test_ajout_cree_dossier_et_fichier_avec_cles_triees(tmp_path):
    with Pilote(tmp_path) as p:
        assert p.appeler("lire_journal", {"limite": 10}) == []
        shutil.rmtree(journal(tmp_path).parent)
        entree = {"type": "tache", "t": 1712345678901, "titre": "Qel commence une tâche", "etat": "qel",
                  "runId": "r1", "detail": None}
        assert p.appeler("ajouter_journal", {"entree": entree}) is None
        assert p.appeler("ajouter_journal", {"entree": {"t": 2, "type": "outil", "titre": "x"}}) is None
        assert p.appeler("ajouter_journal", {"entree": "texte seul"}) is None
        assert journal(tmp_path).read_text() == (
            '{"detail":null,"etat":"qel","runId":"r1","t":1712345678901,"titre":"Qel commence une tâche","type":"tache"}\n'
            '{"t":2,"titre":"x","type":"outil"}\n'
            '"texte seul"\n')
        assert p.appeler("lire_journal", {"limite": 2}) == [{"t": 2, "type": "outil", "titre": "x"}, "texte seul"]
        assert "missing required key entree" in p.erreur("ajouter_journal", {})


def test_lecture_limites_et_mauvaises_lignes(tmp_path):
    f = journal(tmp_path)
    f.parent.mkdir(parents=True)
    f.write_bytes(b'{"a":1}\r\n\n   \n{"a":2}\r\n\t\n{"a":3}\npas du json\n{"a":4}')
    with Pilote(tmp_path) as p:
        cas = [(0, []), (1, [{"a": 4}]), (2, [{"a": 4}]), (3, [{"a": 3}, {"a": 4}]),
               (100000, [{"a": 1}, {"a": 2}, {"a": 3}, {"a": 4}])]
        for limite, attendu in cas:
            assert p.appeler("lire_journal", {"limite": limite}) == attendu, limite
        remplir(f, 700_000, largeur=100)
        lu = p.appeler("lire_journal", {"limite": 100000})
        total = len(f.read_text().splitlines())
        assert len(lu) == 5000 and lu[-1]["n"] == total - 1 and lu[0]["n"] == total - 5000
        for mauvais in (-1, 2.5, "3"):
            assert "invalid args `limite` for command `lire_journal`" in p.erreur("lire_journal", {"limite": mauvais})


def test_rognage_a_la_borne(tmp_path):
    f = journal(tmp_path)
    entree = {"t": 1, "titre": "dernière"}
    ligne = json.dumps(entree, separators=(",", ":"), ensure_ascii=False).encode() + b"\n"
    with Pilote(tmp_path) as p:
        # Landing exactly on the bound: nothing is trimmed.
        n = remplir(f, BORNE - len(ligne))
        assert p.appeler("ajouter_journal", {"entree": entree}) is None
        assert f.stat().st_size == BORNE and len(f.read_bytes().splitlines()) == n + 1
        # One byte more: the last 5000 lines stay, the new entry last, with a final line feed.
        n = remplir(f, BORNE - len(ligne) + 1)
        assert n > 5000
        assert p.appeler("ajouter_journal", {"entree": entree}) is None
        contenu = f.read_bytes()
        lignes = contenu.splitlines()
        assert contenu.endswith(b"\n") and len(lignes) == 5000
        assert lignes[-1] == ligne.rstrip(b"\n")
        assert json.loads(lignes[0])["n"] == n - 4999
        assert p.appeler("lire_journal", {"limite": 1}) == [entree]
        assert not f.with_name("journal.jsonl.tmp").exists()

        # A trim that cannot be written keeps the journal as the append left it; the next append trims.
        n = remplir(f, BORNE - len(ligne) + 1)
        f.with_name("journal.jsonl.tmp").mkdir()
        assert p.erreur("ajouter_journal", {"entree": entree}) == "Is a directory"
        assert f.stat().st_size == BORNE + 1 and f.read_bytes().endswith(ligne)
        f.with_name("journal.jsonl.tmp").rmdir()
        assert p.appeler("ajouter_journal", {"entree": entree}) is None
        lignes = f.read_bytes().splitlines()
        assert len(lignes) == 5000 and lignes[-2:] == [ligne.rstrip(b"\n")] * 2
    assert not f.with_name("journal.jsonl.tmp").exists()


def test_ajouts_simultanes(tmp_path):
    f = journal(tmp_path)
    # Close to the bound, so that the burst crosses it and one trim runs among the appends.
    remplir(f, BORNE - 100)
    with Pilote(tmp_path) as p:
        ids = [p.envoyer("ajouter_journal", {"entree": {"i": i, "titre": "é" * (i % 7), "type": "outil"}})
               for i in range(200)]
        for i in ids:
            assert p.reponse(i)["ok"] is None
        lu = p.appeler("lire_journal", {"limite": 5000})
    lignes = f.read_text().splitlines()
    assert len(lignes) <= 5000 + 200
    nouvelles = [json.loads(l) for l in lignes if '"i":' in l]
    assert sorted(e["i"] for e in nouvelles) == list(range(200))
    assert all(e == {"i": e["i"], "titre": "é" * (e["i"] % 7), "type": "outil"} for e in nouvelles)
    assert all(json.loads(l) for l in lignes)
    assert len(lu) == min(5000, len(lignes))

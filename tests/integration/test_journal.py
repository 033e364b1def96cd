"""`ajouter_journal` and `lire_journal` through the headless driver: the file's lines, the trim at the size
bound, the reader's limits and bad lines, and bursts of appends."""
import json
import shutil

from pilote import BUILD, Pilote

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


def test_lecture_depuis_la_fin(tmp_path):
    # Lines of multi-byte text up to 16 kB, blank lines among them and a torn last line: the newest entries are
    # found however far back they start, and a limit past the file's lines gives them all.
    f = journal(tmp_path)
    f.parent.mkdir(parents=True)
    lignes = []
    for i in range(400):
        lignes.append(json.dumps({"n": i, "t": "é€😀" * (i % 7 * 250)}, ensure_ascii=False))
        if i % 50 == 0:
            lignes.append(" \t ")
    texte = "\n".join(lignes) + '\n{"n": "coupée'
    f.write_text(texte, encoding="utf-8")
    non_vides = [l for l in texte.split("\n") if l.strip()]

    def attendu(limite):
        garde = non_vides[len(non_vides) - limite:] if limite < len(non_vides) else non_vides
        return [json.loads(l) for l in garde if l.endswith("}")]

    with Pilote(tmp_path) as p:
        for limite in (1, 2, 30, 100, 399, 400, 401, 5000):
            assert p.appeler("lire_journal", {"limite": limite}) == attendu(limite), limite


def temporaires(f):
    return sorted(x.name for x in f.parent.glob(f.name + ".tmp*"))


def test_rognage_a_la_borne(tmp_path):
    f = journal(tmp_path)
    entree = {"t": 1, "titre": "dernière"}
    ligne = json.dumps(entree, separators=(",", ":"), ensure_ascii=False).encode() + b"\n"
    with Pilote(tmp_path) as p:
        # Landing exactly on the bound: nothing is trimmed.
        n = remplir(f, BORNE - len(ligne))
        assert p.appeler("ajouter_journal", {"entree": entree}) is None
        assert f.stat().st_size == BORNE and len(f.read_bytes().splitlines()) == n + 1
        # One byte more: the newest 5000 lines, or fewer when they would fill more than half the bound (long
        # lines), so that the next trim is far away; the new entry last, with a final line feed.
        for largeur, lignes_gardees in [(100, 5000), (600, None)]:
            n = remplir(f, BORNE - len(ligne) + 1, largeur)
            assert n > 5000
            avant = f.read_bytes() + ligne
            assert p.appeler("ajouter_journal", {"entree": entree}) is None
            contenu = f.read_bytes()
            lignes = contenu.splitlines()
            assert contenu.endswith(b"\n") and avant.endswith(contenu), largeur
            assert len(contenu) <= BORNE // 2 and len(lignes) <= 5000, largeur
            if lignes_gardees:
                assert len(lignes) == lignes_gardees
            else:
                # Every whole line of the last half of the bound.
                queue = avant[-BORNE // 2:]
                assert contenu == queue[queue.index(b"\n") + 1:]
            assert lignes[-1] == ligne.rstrip(b"\n")
            assert json.loads(lignes[0])["n"] == n - len(lignes) + 1
            assert p.appeler("lire_journal", {"limite": 1}) == [entree]
    assert temporaires(f) == []


def test_entree_trop_longue_gardee_coupee(tmp_path):
    f = journal(tmp_path)
    plafond = 64 * 1024
    marque = "… [coupé]"
    vide = len(json.dumps({"p": ""}, separators=(",", ":")))
    with Pilote(tmp_path) as p:
        p.appeler("ajouter_journal", {"entree": {"premiere": 1}})
        # Up to the cap an entry is stored as given; past it, its longest text is cut and marked, the rest kept.
        for taille in [plafond - 1, plafond, plafond + 1, 1_000_000]:
            avant = f.read_bytes()
            entree = {"t": 5, "type": "erreur", "titre": "La tâche n’a pas abouti", "p": "x" * (taille - vide)}
            assert p.appeler("ajouter_journal", {"entree": entree}) is None, taille
            ajout = f.read_bytes()[len(avant):]
            assert ajout.endswith(b"\n") and ajout.count(b"\n") == 1, taille
            stockee = json.loads(ajout)
            assert {k: v for k, v in stockee.items() if k != "p"} == {k: v for k, v in entree.items() if k != "p"}
            if len(json.dumps(entree, separators=(",", ":"), ensure_ascii=False).encode()) <= plafond:
                assert stockee == entree, taille
            else:
                assert stockee["p"].endswith(marque) and entree["p"].startswith(stockee["p"][:-len(marque)])
                assert plafond - 8 <= len(ajout) - 1 <= plafond, taille
            assert p.appeler("lire_journal", {"limite": 1}) == [stockee]

        # Texts that escape to more bytes than they hold, characters of several bytes, two long fields: the
        # line still fits, no character is split, the short fields stay whole.
        cas = [
            {"titre": "outil", "detail": "\"\\\u0001" * 30_000},
            {"titre": "é" * 40_000, "detail": "€" * 40_000, "etat": "erreur"},
            {"titre": "a" * 50_000, "liste": ["b" * 50_000, {"c": "🙂" * 20_000}]},
        ]
        for entree in cas:
            avant = f.read_bytes()
            assert p.appeler("ajouter_journal", {"entree": entree}) is None
            ajout = f.read_bytes()[len(avant):]
            assert len(ajout) - 1 <= plafond
            stockee = json.loads(ajout.decode("utf-8"))
            assert marque in ajout.decode("utf-8")
            assert stockee.keys() == entree.keys() and stockee.get("etat") == entree.get("etat")
            assert len(ajout) - 1 > plafond * 0.9

        # Nothing to cut: still refused, with the reason.
        nombres = {"n": list(range(20_000))}
        taille = len(json.dumps(nombres, separators=(",", ":")))
        avant = f.read_bytes()
        assert p.erreur("ajouter_journal", {"entree": nombres}) == (
            f"L’entrée du journal est trop longue ({taille} octets, {plafond} au plus).")
        assert f.read_bytes() == avant


def test_apres_rognage_les_ajouts_ne_reecrivent_plus(tmp_path):
    f = journal(tmp_path)
    # Lines over 800 bytes: 5000 of them are more than the bound.
    remplir(f, BORNE + 1, largeur=1000)
    longue = {"type": "outil", "titre": "x" * 1000}
    with Pilote(tmp_path) as p:
        assert p.appeler("ajouter_journal", {"entree": longue}) is None
        taille = f.stat().st_size
        assert taille <= BORNE // 2
        # A second name for the file: an append shows through it, a rewrite (a new file renamed) does not.
        temoin = f.with_name("temoin")
        temoin.hardlink_to(f)
        for i in range(200):
            assert p.appeler("ajouter_journal", {"entree": dict(longue, i=i)}) is None
        assert temoin.read_bytes() == f.read_bytes()
        assert f.stat().st_size > taille + 200 * 1000
        assert p.appeler("lire_journal", {"limite": 1}) == [dict(longue, i=199)]


def pilote_disque_limite(home, limite):
    """A qel-pilote whose files cannot grow past `limite` bytes: a write that crosses it stops half-way, as on
    a full disk (the signal the limit raises is ignored, so the write fails instead)."""
    lanceur = home / "pilote-limite"
    lanceur.write_text(
        "#!/usr/bin/python3\nimport os, resource, signal, sys\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limite}, {limite}))\n"
        f"os.execv({str(BUILD / 'qel-pilote')!r}, [{str(BUILD / 'qel-pilote')!r}])\n")
    lanceur.chmod(0o755)
    return Pilote(home, binaire=lanceur)


def test_ligne_coupee_n_avale_pas_l_entree_suivante(tmp_path):
    f = journal(tmp_path)
    f.parent.mkdir(parents=True)
    entree = {"t": 3, "titre": "après"}
    ligne = json.dumps(entree, separators=(",", ":"), ensure_ascii=False).encode() + b"\n"
    # (journal before, journal after the append, entries read back)
    cas = [
        (b'{"a":1}\n{"a":2,"titre":"coup', b'{"a":1}\n{"a":2,"titre":"coup\n' + ligne, [{"a": 1}, entree]),
        (b'{"a":1}', b'{"a":1}\n' + ligne, [{"a": 1}, entree]),
        (b'{"a":1}\r\n', b'{"a":1}\r\n' + ligne, [{"a": 1}, entree]),
        (b'', ligne, [entree]),
    ]
    with Pilote(tmp_path) as p:
        for avant, apres, lu in cas:
            f.write_bytes(avant)
            assert p.appeler("ajouter_journal", {"entree": entree}) is None, avant
            assert f.read_bytes() == apres, avant
            assert p.appeler("lire_journal", {"limite": 10}) == lu, avant

    # A write that fails half-way (disk full) is cut back: the journal stays as it was, and the next
    # append, once there is room, is read back.
    remplir(f, 10_000, largeur=100)
    avant = f.read_bytes()
    with pilote_disque_limite(tmp_path, 10_030) as p:
        assert p.erreur("ajouter_journal", {"entree": {"titre": "y" * 200}}) == "Fichier trop gros."
        assert f.read_bytes() == avant
    with Pilote(tmp_path) as p:
        assert p.appeler("ajouter_journal", {"entree": entree}) is None
        assert p.appeler("lire_journal", {"limite": 1}) == [entree]
    assert f.read_bytes() == avant + ligne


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

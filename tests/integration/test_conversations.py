"""Conversations through qel-pilote against the stand-in gateway: listing and capabilities, changes, deletion and
search, the local archive, exports into the download folder, and the gateway's voice."""
import json
import os
import pathlib
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import pytest

from passerelle_outils import ecrire_env_passerelle
from pilote import SOURCES, Pilote, environnement_isole
from sondes import port_libre, sonder

CLE = "k" * 24
RESUMES = [
    {"id": "s1", "title": "Premier", "preview": "bonjour", "started_at": 1765700000.5, "last_active": "1765700100",
     "message_count": 2, "source": "desktop"},
    {"id": "s2", "title": "Archivée", "archived": True, "started_at": 1765700001},
    {"id": "s3", "title": "Épinglée archivée", "archived": True, "pinned": True},
    {"id": "s4", "title": "Cachée", "hidden": True},
    {"id": "s5", "title": "Cachée archivée", "hidden": True, "archived": True},
    {"title": "Sans id"},
    {"id": 6, "title": "Id numérique"},
    {"id": "a b/é", "title": "Id à encoder"},
]
MESSAGES = {"s1": [{"role": "user", "content": "Un café au lait, s’il vous plaît", "timestamp": 1765700001},
                   {"role": "assistant", "content": "Voilà.", "timestamp": 1765700002}]}


class Passerelle:
    """The stand-in gateway on a free loopback port, for a temporary home."""

    def __init__(self, home):
        self.home = pathlib.Path(home)
        self.port = port_libre()
        ecrire_env_passerelle(self.home, CLE, port=self.port)
        self.proc = None
        self.demarrer()

    def demarrer(self):
        env = environnement_isole(self.home)
        self.proc = subprocess.Popen([sys.executable, str(SOURCES / "tests/stand-ins/passerelle_factice.py"), "run"],
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        assert sonder(self._ouverte, 60), "la passerelle factice ne répond pas"

    def _ouverte(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def arreter(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def _url(self, chemin):
        return f"http://127.0.0.1:{self.port}{chemin}"

    def regler(self, **etat):
        """Replaces the stand-in's sessions and switches (and empties its request log)."""
        etat.setdefault("sessions", json.loads(json.dumps(RESUMES)))
        etat.setdefault("messages", MESSAGES)
        donnees = json.dumps(etat).encode()
        urllib.request.urlopen(urllib.request.Request(self._url("/__factice/sessions"), data=donnees), timeout=10)

    def journal(self, chemin=None):
        with urllib.request.urlopen(self._url("/__factice/journal"), timeout=10) as r:
            entrees = json.loads(r.read())
        return [e for e in entrees if chemin is None or e["chemin"].startswith(chemin)]


@pytest.fixture
def monde():
    with tempfile.TemporaryDirectory(prefix="qel-conversations-") as d:
        g = Passerelle(d)
        try:
            g.regler()
            with Pilote(d) as p:
                yield g, p
        finally:
            g.arreter()


def ids(conversations):
    return [c["id"] for c in conversations]


def archives(g):
    f = g.home / ".local/share/fr.mervale.qel/archives.json"
    return json.loads(f.read_text()) if f.exists() else None


# --- Listing and capabilities ---

def test_liste_filtree_et_capacites(monde):
    g, p = monde
    liste = p.appeler("lister_conversations")
    assert ids(liste) == ["s1", "s3", "a b/é"]
    assert liste[0] == {"id": "s1", "titre": "Premier", "apercu": "bonjour", "debut": 1765700000.5,
                        "derniere": 1765700100.0, "messages": 2, "source": "desktop", "epinglee": False,
                        "archivee": False}
    assert [e["requete"] for e in g.journal("/api/sessions")] == ["limit=200"]
    assert g.journal()[0]["authorization"] == "Bearer " + CLE and g.journal()[0]["cle_session"] is None

    assert p.appeler("capacites_conversations") == {"archivees": True, "filtreTexte": True, "recherche": True,
                                                    "export": True}
    for sans, cle in (("features.session_list_filters.archived", "archivees"),
                      ("features.session_list_filters.q", "filtreTexte"),
                      ("endpoints.session_search", "recherche"), ("endpoints.session_export", "export")):
        g.regler(sans=[sans])
        attendu = {"archivees": True, "filtreTexte": True, "recherche": True, "export": True, cle: False}
        assert p.appeler("capacites_conversations") == attendu, sans

    # The gateway lists its archives itself.
    g.regler()
    assert ids(p.appeler("lister_archivees")) == ["s2", "s3", "s5"]
    assert g.journal("/api/sessions")[-1]["requete"] == "limit=200&archived=only"
    assert archives(g) is None

    g.arreter()
    assert p.appeler("capacites_conversations") == {"archivees": False, "filtreTexte": False, "recherche": False,
                                                    "export": False}
    assert p.erreur("lister_conversations").startswith("Qel ne répond pas sur cet ordinateur (")


# --- Changes, deletion, search ---

def test_modifier_supprimer_rechercher(monde):
    g, p = monde
    c = p.appeler("modifier_conversation", {"sessionId": "s1", "titre": "  Nouveau titre  ", "epinglee": None,
                                            "archivee": None})
    assert c["titre"] == "Nouveau titre"
    assert g.journal()[-1]["corps"] == '{"title":"Nouveau titre"}'
    p.appeler("modifier_conversation", {"sessionId": "s1", "titre": None, "epinglee": True, "archivee": False})
    assert g.journal()[-1]["corps"] == '{"archived":false,"pinned":true}'

    refus = [({"titre": "Archivée"}, "Une autre conversation porte déjà ce titre."),
             ({"titre": "x" * 101}, "Ce titre est trop long."),
             ({"titre": "!x"}, "Qel refuse ce titre (Title contains forbidden characters)."),
             ({"titre": " \t", "epinglee": True}, "Donnez un titre à la conversation."),
             ({}, "Rien à modifier.")]
    for champs, texte in refus:
        args = {"sessionId": "s1", "titre": None, "epinglee": None, "archivee": None, **champs}
        assert p.erreur("modifier_conversation", args) == texte
    assert len(g.journal("/api/sessions/s1")) == 5  # the last two sent nothing
    assert p.erreur("modifier_conversation", {"sessionId": "perdue", "epinglee": True}) == \
        "Cette conversation n’existe plus dans Qel."

    # Ids go into the path as one encoded segment.
    assert p.appeler("modifier_conversation", {"sessionId": "a b/é", "epinglee": True})["id"] == "a b/é"
    assert g.journal()[-1]["chemin"] == "/api/sessions/a%20b%2F%C3%A9"

    assert p.appeler("supprimer_conversation", {"sessionId": "s4"}) is None
    assert g.journal()[-1]["methode"] == "DELETE"
    assert p.erreur("supprimer_conversation", {"sessionId": "s4"}) == "Cette conversation n’existe plus dans Qel."

    hits = p.appeler("rechercher_conversations", {"texte": "café au", "archivees": None})
    assert hits == [{"sessionId": "s1", "titre": "Nouveau titre", "extrait": "Un café au lait, s’il vous plaît",
                     "role": "user", "derniere": 1765700100.0}]
    assert g.journal()[-1]["requete"] == "q=caf%C3%A9+au&limit=20&archived=exclude"
    p.appeler("rechercher_conversations", {"texte": " x", "archivees": True})
    assert g.journal()[-1]["requete"] == "q=+x&limit=20&archived=include"

    g.regler(sans=["endpoints.session_search"])
    assert p.appeler("rechercher_conversations", {"texte": "café"}) == []
    assert g.journal("/api/sessions") == []


def inerte(texte):
    """No control character and no bidirectional mark, embedding, override or isolate."""
    return not any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or c in "\u061c\u200e\u200f" or
                   0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069 for c in texte)


def test_titres_et_apercus_courts_et_inertes(monde):
    # Twenty titles of 1 MB laced with an override, a bell and an escape: the list, the search and the export's
    # name get them short and inert; the gateway keeps them whole.
    g, p = monde
    titre = "Plan\u202e\x07\x1b[31m secret" + "é" * (1 << 19)
    g.regler(sessions=[{"id": f"h{i}", "title": f"{i} {titre}", "preview": "ligne 1\nligne\u202e 2\x1b" + "p" * 1000}
                       for i in range(20)],
             messages={f"h{i}": [{"role": "user", "content": "cherche\n\x1b moi\u202e" + "m" * 1000}]
                       for i in range(20)})
    liste = p.appeler("lister_conversations", delai=120)
    trouves = p.appeler("rechercher_conversations", {"texte": "cherche"}, delai=120)
    assert len(json.dumps(liste)) + len(json.dumps(trouves)) < 100_000
    for i, (c, r) in enumerate(zip(liste, trouves)):
        attendu = (f"{i} Plan[31m secret" + "é" * 300)[:300]
        assert c["titre"] == attendu and r["titre"] == attendu
        assert c["apercu"] == "ligne 1 ligne 2" + "p" * 65
        assert r["extrait"] == "cherche  moi" + "m" * 188
    nom = pathlib.Path(p.appeler("exporter_conversation", {"sessionId": "h0", "format": "markdown"},
                                 delai=120)).name
    assert inerte(nom) and len(nom.encode()) < 255 and nom.startswith("Qel - 0 Plan-31m secretéé")


# --- Local archive ---

def test_archive_locale(monde):
    g, p = monde
    g.regler(sans=["features.session_list_filters.archived"])
    assert p.appeler("lister_archivees") == []
    assert archives(g) is None

    p.appeler("modifier_conversation", {"sessionId": "s1", "archivee": True})
    p.appeler("modifier_conversation", {"sessionId": "a b/é", "archivee": True})
    assert list(archives(g)) == ["local"] and ids(archives(g)["local"]) == ["a b/é", "s1"]
    # Pinning an archived conversation moves it to the front.
    p.appeler("modifier_conversation", {"sessionId": "s1", "epinglee": True})
    assert ids(archives(g)["local"]) == ["s1", "a b/é"]
    texte = (g.home / ".local/share/fr.mervale.qel/archives.json").read_text()
    assert texte.startswith('{\n  "local": [\n    {\n      "id": "s1",\n      "titre": "Premier",') and \
        not texte.endswith("\n")

    # Fresh copies from the gateway while archived there.
    sessions = json.loads(json.dumps(RESUMES))
    sessions[0].update(archived=True, pinned=True, title="Renommée ailleurs")
    sessions[-1]["archived"] = True
    g.regler(sans=["features.session_list_filters.archived"], sessions=sessions)
    assert [c["titre"] for c in p.appeler("lister_archivees")] == ["Renommée ailleurs", "Id à encoder"]
    assert archives(g)["local"][0]["titre"] == "Premier"  # not rewritten for that

    # Unarchived on the gateway, then deleted there: both leave the archive.
    sessions[0]["archived"] = False
    del sessions[-1]
    g.regler(sans=["features.session_list_filters.archived"], sessions=sessions)
    assert p.appeler("lister_archivees") == []
    assert archives(g) == {"local": []}

    # Unreachable: the stored copies are answered and the file stays.
    p.appeler("modifier_conversation", {"sessionId": "s2", "archivee": True})
    avant = archives(g)
    g.arreter()
    assert ids(p.appeler("lister_archivees")) == ["s2"]
    assert archives(g) == avant


def test_archive_sous_appels_simultanes(monde):
    g, p = monde
    sessions = [{"id": f"c{i}", "title": f"C{i}"} for i in range(24)] + [{"id": f"{x}{i}"} for x in "de" for i in range(6)]
    g.regler(sans=["features.session_list_filters.archived"], sessions=sessions)
    appels = []
    for i in range(24):
        appels.append(p.envoyer("modifier_conversation", {"sessionId": f"c{i}", "archivee": True}))
        if i % 4 == 0:
            appels.append(p.envoyer("lister_archivees"))
            appels.append(p.envoyer("modifier_conversation", {"sessionId": f"d{i // 4}", "archivee": False}))
            appels.append(p.envoyer("supprimer_conversation", {"sessionId": f"e{i // 4}"}))
    for a in appels:
        assert "ok" in p.reponse(a), a
    assert sorted(ids(archives(g)["local"])) == sorted(f"c{i}" for i in range(24))
    dossier = g.home / ".local/share/fr.mervale.qel"
    assert sorted(f.name for f in dossier.iterdir() if "archives" in f.name) == ["archives.json",
                                                                               "archives.json.verrou"]


def test_archive_depuis_deux_processus(monde):
    # The window and the headless driver (or two sessions) on one home: every acknowledged change is kept.
    g, p = monde
    n = 40
    sessions = [{"id": f"{nom}{i}", "title": f"{nom}{i}"} for nom in "ab" for i in range(n)]
    g.regler(sans=["features.session_list_filters.archived"], sessions=sessions)
    # Both processes send all their changes at once: eighty requests reach the gateway in a burst, and their
    # rewrites of the archive interleave.
    with Pilote(g.home) as autre:
        appels = [(q, q.envoyer("modifier_conversation", {"sessionId": f"{nom}{i}", "archivee": True}))
                  for i in range(n) for nom, q in (("a", p), ("b", autre))]
        for q, a in appels:
            assert "ok" in q.reponse(a, delai=120), a
    assert sorted(ids(archives(g)["local"])) == sorted(c["id"] for c in sessions)


@pytest.mark.parametrize("cas", ["liste lue", "decalage ignore", "injoignable"])
def test_longue_archive_comme_demandee_une_a_une(monde, cas):
    # An archive of more than a few entries is matched against the gateway's list, read in pages, and answers as
    # the entries asked for one by one: fresh when still archived (renamed, pinned), gone when unarchived
    # elsewhere or deleted; a list that cannot be read to its end leaves the rest to be asked for.
    g, p = monde
    autres = [{"id": f"o{i:03d}", "title": f"Autre {i}"} for i in range(250)]
    gardees = [{"id": f"g{i}", "title": f"Renommée {i}", "archived": True, "pinned": i == 0} for i in range(5)]
    rendues = [{"id": f"r{i}", "title": "Désarchivée ailleurs"} for i in range(3)]
    sessions = autres[:100] + gardees[:2] + autres[100:200] + rendues + gardees[2:] + autres[200:]
    g.regler(sans=["features.session_list_filters.archived"], sessions=sessions,
             ignore_offset=cas == "decalage ignore")
    fiches = [{"id": i, "titre": f"Ancien {i}", "apercu": None, "debut": None, "derniere": None, "messages": None,
               "source": "desktop", "epinglee": False, "archivee": True}
              for i in ["g0", "d0", "r0", "g1", "g2", "r1", "d1", "g3", "r2", "g4", "d2", "g0", "d3", "d4", "d5",
                        "d6", "d7"]]
    dossier = g.home / ".local/share/fr.mervale.qel"
    dossier.mkdir(parents=True, exist_ok=True)
    (dossier / "archives.json").write_text(json.dumps({"local": fiches}, ensure_ascii=False, indent=2))
    if cas == "injoignable":
        g.arreter()
        assert p.appeler("lister_archivees") == fiches
        assert archives(g) == {"local": fiches}
        return

    reponse = p.appeler("lister_archivees")
    assert ids(reponse) == ["g0", "g1", "g2", "g3", "g4", "g0"]
    assert reponse[0] == {"id": "g0", "titre": "Renommée 0", "apercu": None, "debut": None, "derniere": None,
                          "messages": None, "source": None, "epinglee": True, "archivee": True}
    assert archives(g) == {"local": [f for f in fiches if f["id"].startswith("g")]}
    unes = sorted({e["chemin"].rsplit("/", 1)[1] for e in g.journal("/api/sessions/")})
    if cas == "liste lue":
        # Two pages and the end, nothing asked for one by one.
        assert unes == [] and [e["requete"] for e in g.journal("/api/sessions") if e["chemin"] == "/api/sessions"] == [
            "limit=200&offset=0", "limit=200&offset=199", "limit=200&offset=257"]
    else:
        # The first page sent again: what it did not hold is asked for.
        premiere = {s["id"] for s in sessions[:200]}
        assert unes == sorted({f["id"] for f in fiches} - premiere)


def test_archive_illisible_mise_de_cote(monde):
    g, p = monde
    g.regler(sans=["features.session_list_filters.archived"])
    dossier = g.home / ".local/share/fr.mervale.qel"
    dossier.mkdir(parents=True, exist_ok=True)
    abime = '{"local": [{"id": "ancienne", "archivee": null}]}'
    (dossier / "archives.json").write_text(abime)
    p.appeler("modifier_conversation", {"sessionId": "s1", "archivee": True})
    assert ids(archives(g)["local"]) == ["s1"]
    mises_de_cote = list(dossier.glob("archives.json.illisible-*"))
    assert len(mises_de_cote) == 1 and mises_de_cote[0].read_text() == abime


@pytest.mark.parametrize("disque", ["lecture seule", "plein"])
def test_archivage_qui_ne_peut_etre_note(disque):
    # The data folder on a small disk of its own, read-only or full. For a gateway that cannot list its archives,
    # an archiving the local archive could not record would leave every list: it is undone on the gateway and
    # answered as an error, and the conversation stays in the recent list. With a gateway that lists its archives
    # itself nothing is lost, and the archiving stands.
    if os.environ.get("QEL_ESSAI_MONTAGES_PRIVES") != "1":
        pytest.skip("un système de fichiers de test ne se monte que dans l’espace de noms du test, en root")
    with tempfile.TemporaryDirectory(prefix="qel-conversations-") as d:
        dossier = pathlib.Path(d) / ".local/share/fr.mervale.qel"
        dossier.mkdir(parents=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(dossier)], check=True)
        g = Passerelle(d)
        try:
            if disque == "lecture seule":
                subprocess.run(["mount", "-o", "remount,ro", str(dossier)], check=True)
                raison = "(le disque est en lecture seule)."
            else:
                with pytest.raises(OSError), open(dossier / "plein", "wb") as f:
                    f.write(b"x" * (1 << 20))
                raison = "(le disque est plein). Libérez de la place, puis réessayez."
            g.regler(sans=["features.session_list_filters.archived"])
            with Pilote(d) as p:
                assert p.erreur("modifier_conversation", {"sessionId": "s1", "archivee": True}) == \
                    f"Archivage annulé : Impossible d’enregistrer {dossier}/archives.json {raison}"
                assert [e["corps"] for e in g.journal("/api/sessions/s1")] == ['{"archived":true}',
                                                                               '{"archived":false}']
                assert "s1" in ids(p.appeler("lister_conversations"))
                # Unarchiving, pinning: the gateway's lists keep the conversation, and the change stands.
                assert p.appeler("modifier_conversation", {"sessionId": "s2", "archivee": False})["archivee"] is False
                assert p.appeler("modifier_conversation", {"sessionId": "s1", "epinglee": True})["epinglee"] is True

                g.regler()
                assert p.appeler("modifier_conversation", {"sessionId": "s1", "archivee": True})["archivee"] is True
                assert "s1" in ids(p.appeler("lister_archivees"))
                assert p.fermer() == 0
            assert not [f.name for f in dossier.iterdir() if ".tmp-" in f.name]
        finally:
            g.arreter()
            subprocess.run(["umount", "-l", str(dossier)], check=False)


def archive_en_pieces(fichier, n, taille_titre):
    """An archive of `n` conversations as the app writes it (what it rewrites piece by piece), in the "local"
    list; the ids are "a0", "a1"…"""
    with open(fichier, "w") as f:
        f.write('{\n  "local": [')
        for i in range(n):
            c = {"id": f"a{i}", "titre": f"{i} " + "t" * taille_titre, "apercu": "aperçu", "debut": None,
                 "derniere": None, "messages": i, "source": "desktop", "epinglee": False, "archivee": True}
            corps = json.dumps(c, indent=2, ensure_ascii=False).replace("\n", "\n    ")
            f.write(("," if i else "") + "\n    " + corps)
        f.write("\n  ]\n}")


def test_sigterm_pendant_la_reecriture_d_une_grande_archive(monde):
    # SIGTERM at a random point of the rewrite of a large archive: the exit lets the archiving under way be
    # recorded, exits with status 0, and leaves no temporary file behind.
    g, p = monde
    p.fermer()
    tours = 20
    g.regler(sans=["features.session_list_filters.archived"],
             sessions=[{"id": f"c{n}", "title": f"C{n}"} for n in range(tours)])
    dossier = g.home / ".local/share/fr.mervale.qel"
    fichier = dossier / "archives.json"
    archive_en_pieces(fichier, 20_000, 2_000)
    assert fichier.stat().st_size > 40 << 20
    temporaires = lambda: [f.name for f in dossier.iterdir() if ".tmp-" in f.name]
    hasard = random.Random(56)
    vus = 0
    # The exit's wait for the archive is what the test checks the use of, not its length: ten minutes, so that a
    # rewrite slowed down by a loaded machine and the sanitizers still ends within it.
    env = environnement_isole(g.home, QEL_DESKTOP_TEST_DELAIS="sortie_archives=600000")
    for n in range(tours):
        with Pilote(g.home, env) as q:
            ident = q.envoyer("modifier_conversation", {"sessionId": f"c{n}", "archivee": True})
            # The rewrite has begun once its temporary file is there; the gateway has archived the conversation.
            # The file lives only while the rewrite runs: a fine step.
            sonder(lambda: temporaires() or q.proc.poll() is not None, pas=0.001)
            vus += bool(temporaires())
            time.sleep(hasard.uniform(0, 0.2))
            q.proc.send_signal(signal.SIGTERM)
            assert q.proc.wait(timeout=120) == 0
            assert temporaires() == []
            with open(fichier) as f:
                assert f'"id": "c{n}"' in f.read(8192), n
            try:
                assert "ok" in q.reponse(ident, delai=0)
            except TimeoutError:
                pass  # the exit came before the answer: the change is stored all the same
    assert vus >= tours // 2
    stockees = ids(json.loads(fichier.read_text())["local"])
    assert stockees[:tours] == [f"c{n}" for n in reversed(range(tours))] and len(stockees) == 20_000 + tours


# --- Export ---

def telechargements(g):
    return g.home / "Téléchargements"


def test_export_markdown_et_json_dans_le_dossier_de_telechargement(monde):
    g, p = monde
    (g.home / ".config").mkdir(parents=True, exist_ok=True)
    (g.home / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
    g.regler(sessions=[{"id": "s1", "title": "Plan : A/B ?", "started_at": 1765700000}],
             grandes={"s1": [501, 20]})
    chemins = [p.appeler("exporter_conversation", {"sessionId": "s1", "format": "markdown"}) for _ in range(3)]
    date = time.strftime("%Y-%m-%d", time.gmtime())
    assert [pathlib.Path(c).name for c in chemins] == [
        f"Qel - Plan - A-B - {date}.md", f"Qel - Plan - A-B - {date} (2).md", f"Qel - Plan - A-B - {date} (3).md"]
    assert all(pathlib.Path(c).parent == telechargements(g) for c in chemins)
    texte = pathlib.Path(chemins[0]).read_text()
    assert texte.startswith("# Plan : A/B ?\n\n- Conversation de Qel : `s1`\n- Commencée le 14/12/2025 08:13 (UTC)\n")
    assert "- Messages : 501\n\n---\n" in texte and texte.count("**Vous**") == 251
    # Markdown never asks the capabilities; paging reads 500 then 1.
    pages = [e["requete"] for e in g.journal("/api/sessions/s1/messages")]
    assert pages[:2] == ["order=oldest&limit=500&include_compacted=true&offset=0",
                         "order=oldest&limit=500&include_compacted=true&offset=500"]
    assert len(pages) == 6 and not g.journal("/api/sessions/s1/export")

    # JSON through the gateway's export: written as it came.
    chemin = p.appeler("exporter_conversation", {"sessionId": "s1", "format": "json"})
    assert pathlib.Path(chemin).name == f"Qel - Plan - A-B - {date}.json"
    assert json.loads(pathlib.Path(chemin).read_text())["exported_by"] == "passerelle factice"

    brut = '{"titre": "é"}'.encode()
    g.regler(sessions=[{"id": "s1", "title": "Brut"}], export_brut=brut.hex())
    chemin = p.appeler("exporter_conversation", {"sessionId": "s1", "format": "json"})
    assert pathlib.Path(chemin).read_bytes() == brut
    g.regler(sessions=[{"id": "s1", "title": "Brut"}], export_brut="ff00")
    assert p.erreur("exporter_conversation", {"sessionId": "s1", "format": "json"}) == \
        "L’export de Qel n’est pas du texte UTF-8."
    assert p.erreur("exporter_conversation", {"sessionId": "perdue", "format": "markdown"}) == \
        "Cette conversation n’existe plus dans Qel."
    assert len(list(telechargements(g).glob("*Brut*"))) == 1


def test_export_pagination_et_dossier_par_defaut(monde):
    g, p = monde
    for nombre, decalages in ((500, ["0", "500"]), (499, ["0"])):
        g.regler(sessions=[{"id": "s", "title": "T"}], grandes={"s": [nombre, 10]}, sans=["endpoints.session_export"])
        chemin = p.appeler("exporter_conversation", {"sessionId": "s", "format": "json"})
        assert [e["parametres"]["offset"][0] for e in g.journal("/api/sessions/s/messages")] == decalages
        document = json.loads(pathlib.Path(chemin).read_text())
        assert len(document["messages"]) == nombre and document["format"] == "qel-desktop.export.v1"
        # Without user-dirs.dirs, the home folder.
        assert pathlib.Path(chemin).parent == g.home

    # A gateway that ignores the offset: the repeated page ends the export in an error, not in a document that
    # silently lacks the rest of the conversation.
    g.regler(sessions=[{"id": "s", "title": "T"}], grandes={"s": [600, 10]}, ignore_offset=True)
    avant = sorted(g.home.iterdir())
    assert p.erreur("exporter_conversation", {"sessionId": "s", "format": "markdown"}) == \
        "Qel a renvoyé des messages déjà lus : l’export est abandonné. Mettez Qel à jour, puis réessayez."
    assert len(g.journal("/api/sessions/s/messages")) == 2
    assert sorted(g.home.iterdir()) == avant


# --- Voice ---

def test_voix(monde):
    g, p = monde
    assert p.appeler("capacites_voix") == {"qel": True, "fournisseur": "edge", "disponible": True}
    g.regler(sans=["voix"])
    assert p.appeler("capacites_voix") == {"qel": False, "fournisseur": None, "disponible": False}

    g.regler()
    audio = p.appeler("synthetiser_voix", {"texte": "Bonjour", "vitesse": 1.234})
    assert audio[:4] == b"RIFF" and audio[8:12] == b"WAVE"
    assert g.journal()[-1]["corps"] == '{"input":"Bonjour","response_format":"wav","speed":1.23}'
    p.appeler("synthetiser_voix", {"texte": "Bonjour", "vitesse": None})
    assert g.journal()[-1]["corps"] == '{"input":"Bonjour","response_format":"wav"}'
    assert p.erreur("synthetiser_voix", {"texte": ""}) == "Rien à lire à voix haute."

    # One failure of the voice is tried again once, after a second.
    g.regler(voix={"echecs": 1})
    assert p.appeler("synthetiser_voix", {"texte": "a"})[:4] == b"RIFF"
    t = [e["t"] for e in g.journal("/v1/audio/speech")]
    assert len(t) == 2 and 0.9 <= t[1] - t[0] < 5
    g.regler(voix={"echecs": 2})
    assert p.erreur("synthetiser_voix", {"texte": "a"}) == "La voix de Qel a échoué : provider timeout"
    assert len(g.journal("/v1/audio/speech")) == 2

    g.regler(voix={"indisponible": "toujours"})
    assert p.erreur("synthetiser_voix", {"texte": "a"}) == "Voix de Qel indisponible : No TTS provider configured"
    assert len(g.journal("/v1/audio/speech")) == 1

    # Without ffmpeg: mp3, remembered for this gateway.
    g.regler(voix={"indisponible": "ffmpeg"})
    assert p.appeler("synthetiser_voix", {"texte": "a"})[:2] == b"\xff\xfb"
    assert p.appeler("synthetiser_voix", {"texte": "b"})[:2] == b"\xff\xfb"
    formats = [json.loads(e["corps"])["response_format"] for e in g.journal("/v1/audio/speech")]
    assert formats == ["wav", "mp3", "mp3"]

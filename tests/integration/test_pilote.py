"""The headless driver answers like the window: results, refusals and argument errors; a termination signal
while it starts ends it cleanly."""
import concurrent.futures
import pathlib
import shutil
import signal
import socket
import subprocess
import sys

import pytest

from pilote import BUILD, Pilote, environnement_isole

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "outils"))
from lancement import signaler_apres  # noqa: E402


def test_etat_et_refus(tmp_path):
    with Pilote(tmp_path) as p:
        etat = p.appeler("etat_qel")
        assert list(etat)[:3] == ["plateforme", "versionApp", "installe"]
        assert etat["passerelle"]["statut"] == "arretee"
        assert p.erreur("Etat_qel") == "command Etat_qel not found"
        assert p.erreur("plugin:notification|notify") == "plugin:notification|notify not allowed"
        assert p.erreur("plugin:window-state|save_window_state").endswith("not allowed")
        assert p.appeler("plugin:event|listen") is None
        cas = [
            ("lire_journal", {"limite": -1}, "invalid args `limite` for command `lire_journal`"),
            ("lire_journal", {"limite": 2.5}, "invalid args `limite` for command `lire_journal`"),
            ("envoyer_message", {"sessionId": None}, "missing required key texte"),
            ("repondre_accord", {"runId": 3, "choix": 4}, "invalid args `runId`"),
            ("exporter_conversation", {"sessionId": "s", "format": "pdf"}, "`markdown` or `json`"),
        ]
        for commande, args, attendu in cas:
            assert attendu in p.erreur(commande, args), commande
        r = p.reponse(p.envoyer("lire_journal", octets=b"\x00\x01"))
        assert "got raw bytes" in r["erreur"]
    assert (tmp_path / ".local/share/fr.mervale.qel").is_dir()


def test_fin_de_l_entree_termine_proprement(tmp_path):
    p = Pilote(tmp_path)
    ident = p.envoyer("etat_qel")
    assert p.fermer() == 0
    assert p.reponse(ident)["ok"]["versionApp"] == "0.1.5"


@pytest.mark.parametrize("fin", ["signal", "entree"])
def test_sortie_pendant_que_des_taches_attendent(tmp_path, fin):
    # The exit comes while tasks wait on timers: the gateway's watcher and the automatic reports' loop, and with a
    # signal, a connection check waiting on a server that never answers. Once the exit has run, the runtime stops
    # before the process ends: status 0, none of them left running (the driver says so otherwise), and in the
    # sanitizer build no report (the fixture fails the test on one).
    muet = socket.create_server(("127.0.0.1", 0), backlog=64)
    url = f"http://127.0.0.1:{muet.getsockname()[1]}"
    try:
        for tour in range(8):
            p = Pilote(tmp_path / str(tour))
            p.appeler("etat_qel")
            if fin == "signal":
                p.envoyer("connecter_serveur_direct", {"url": url, "cle": "0123456789abcdef0123"})
                p.envoyer("lire_reglages")
                p.proc.send_signal(signal.SIGTERM)
            code = p.fermer()
            erreurs = p.stderr.decode(errors="replace")
            assert code == 0 and "occupait encore" not in erreurs, (tour, code, erreurs)
    finally:
        muet.close()


def imbrique(niveaux, feuille="1"):
    return "[" * niveaux + feuille + "]" * niveaux


def test_json_trop_imbrique(tmp_path):
    # Copying a parsed value recurses per level: a line nested deep enough crashed the driver. Such a line is
    # refused whole, under its id when the id can be read, and the driver goes on.
    profond = imbrique(90_000)
    objets = '{"a":' * 90_000 + "1" + "}" * 90_000
    cas = [
        (f'{{"id":1,"commande":"lire_journal","args":{{"limite":{profond}}}}}', 1),
        (f'{{"id":2,"commande":"lire_journal","args":{objets}}}', 2),
        (f'{{"id":{profond},"commande":"etat_qel"}}', None),
        (f'{{"id":3,"commande":"lire_journal","args":{{"limite":{imbrique(511)}}}}}', 3),
    ]
    with Pilote(tmp_path) as p:
        for ligne, ident in cas:
            p.envoyer_ligne(ligne)
            assert p.reponse(ident)["erreur"] == "Appel invalide : le JSON est imbriqué sur plus de 512 niveaux."
        # Within the limit, the usual extraction error.
        p.envoyer_ligne(f'{{"id":4,"commande":"lire_journal","args":{{"limite":{imbrique(510)}}}}}')
        assert p.reponse(4)["erreur"].startswith("invalid args `limite` for command `lire_journal`: ")
        assert p.appeler("etat_qel")["versionApp"] == "0.1.5"


def test_cle_donnee_deux_fois_dans_un_enregistrement(tmp_path):
    # The parsed object keeps one of the two values: a named record must refuse the call, and nothing is written.
    cas = [
        ('"connecter_serveur","args":{"params":{"adresse":"a@serveur","code":"{}","adresse":"b@autre"}}',
         "Arguments illisibles pour connecter_serveur : la clé « adresse » de « params » est donnée deux fois."),
        ('"connecter_serveur","args":{"params":{"adresse":"a@serveur"},"params":{"adresse":"b@autre"}}',
         "Arguments illisibles pour connecter_serveur : « params » est donné deux fois."),
        ('"ecrire_reglages","args":{"reglages":{"theme":"clair","theme":"sombre"}}',
         "Arguments illisibles pour ecrire_reglages : la clé « theme » de « reglages » est donnée deux fois."),
    ]
    app = tmp_path / ".local/share/fr.mervale.qel"
    with Pilote(tmp_path) as p:
        for i, (appel, attendu) in enumerate(cas):
            p.envoyer_ligne(f'{{"id":{i},"commande":{appel}}}')
            assert p.reponse(i)["erreur"] == attendu
        assert not (app / "serveur.json").exists() and not (app / "reglages.json").exists()
        # The same key in two different objects of the call is no repetition.
        p.envoyer_ligne('{"id":9,"commande":"ecrire_reglages","args":{"reglages":{"theme":"clair"},'
                        '"autre":{"theme":"sombre"}}}')
        assert p.reponse(9) == {"id": 9, "ok": None}


SIGNAL_PRECOCE = BUILD / "tests/outils/signal-precoce.so"
LANCEUR = BUILD / "qel-pilote"


def lancer_et_attendre(home, env, pendant=None):
    """Starts the driver with its input open, so that only a signal can end it; `pendant(proc)` runs once it is
    started. Its exit status and what it wrote on its error output."""
    with open(home / "erreurs", "wb") as erreurs:
        proc = subprocess.Popen([str(LANCEUR)], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=erreurs,
                                env=env, cwd=home)
        try:
            if pendant:
                pendant(proc)
            code = proc.wait(timeout=120)
        finally:
            proc.kill()
            proc.stdin.close()
    return code, (home / "erreurs").read_text(errors="replace")


def tours(tmp_path, tour, nombre=20):
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for code, erreurs in pool.map(lambda n: tour(tmp_path / str(n)), range(nombre)):
            assert code == 0, erreurs


@pytest.mark.parametrize("attente_ms", [0, 1, 2, 5, 10])
def test_signal_des_le_chargement(tmp_path, attente_ms):
    # SIGTERM from the first library initialiser the loader runs, or a few milliseconds later, while static
    # constructors and the start of main still run: it is held until the watcher takes it, and the driver ends with
    # status 0, never by the signal's default action.
    if not SIGNAL_PRECOCE.exists():
        pytest.skip("l’outil de signal précoce n’est construit qu’avec les outils de test (hors sanitizers)")

    def tour(home):
        env = environnement_isole(home, LD_PRELOAD=SIGNAL_PRECOCE, QEL_ESSAI_SIGNAL_PRECOCE=attente_ms * 1000)
        return lancer_et_attendre(home, env)

    tours(tmp_path, tour)


@pytest.mark.parametrize("attente_ms", [0, 1, 2, 5, 10])
def test_signal_des_le_lancement(tmp_path, attente_ms):
    # SIGTERM as soon as the driver is started, or a few milliseconds later, while its loader still maps and
    # relocates its libraries, before any code of the program can run: the launcher held it, and the driver ends
    # with status 0, leaving nothing behind.
    # (tests/outils/lancement.py: what the launcher cannot hold, and how the test does not race it.)
    def envoyer(proc):
        signaler_apres(proc, LANCEUR, attente_ms)

    def tour(home):
        code, erreurs = lancer_et_attendre(home, environnement_isole(home), envoyer)
        restes = [str(f) for f in home.rglob("*") if ".tmp-" in f.name]
        return (code if not restes else f"restes : {restes}"), erreurs

    tours(tmp_path, tour)


def test_lanceur_sans_son_programme(tmp_path):
    # Copied without the program beside it (or the program gone): a French message naming what is missing, status
    # 127 as for a command not found; the PATH plays no part.
    shutil.copy2(LANCEUR, tmp_path / "qel-pilote")
    env = environnement_isole(tmp_path)
    env["PATH"] = f"{BUILD / 'interne'}:{env['PATH']}"
    r = subprocess.run([str(tmp_path / "qel-pilote")], env=env, capture_output=True, text=True, timeout=30)
    assert (r.returncode, r.stdout) == (127, "")
    assert r.stderr == (f"Qel Doveroz n’a pas pu démarrer : impossible de lancer « {tmp_path}/interne/qel-pilote » "
                        "(le fichier manque).\n")

"""`lire_reglages` and `ecrire_reglages` through the headless driver: defaults, the file's exact form, the
reader's tolerance and strictness, refusals that keep the file, and overlapping writes."""
import json

from pilote import Pilote, environnement_isole

DEFAUTS = {"theme": "systeme", "reduireAnimations": False, "garderActif": False, "notifications": True,
           "parcoursTermine": False, "voixSource": "qel", "voixVitesse": 1.0, "voixAuto": False, "majAuto": True}


def dossier_app(home):
    return home / ".local/share/fr.mervale.qel"


def test_defauts_puis_fichier_exact(tmp_path):
    with Pilote(tmp_path) as p:
        r = p.appeler("lire_reglages")
        assert list(r.items()) == list(DEFAUTS.items())
        assert p.appeler("etat_qel")["premierLancement"] is True
        assert not (dossier_app(tmp_path) / "reglages.json").exists()

        assert p.appeler("ecrire_reglages", {"reglages": {"notifications": False, "voixVitesse": 1.1,
                                                          "theme": "sombre « x »", "inconnue": 3}}) is None
        fichier = dossier_app(tmp_path) / "reglages.json"
        assert fichier.read_bytes() == (
            '{\n  "theme": "sombre « x »",\n  "reduireAnimations": false,\n  "garderActif": false,\n'
            '  "notifications": false,\n  "parcoursTermine": false,\n  "voixSource": "qel",\n'
            '  "voixVitesse": 1.1,\n  "voixAuto": false,\n  "majAuto": true\n}').encode()
        r = p.appeler("lire_reglages")
        assert r["voixVitesse"] == 1.1 and r["theme"] == "sombre « x »" and r["notifications"] is False

        # Only the keys given: the others go back to their defaults, not to their previous values.
        assert p.appeler("ecrire_reglages", {"reglages": {"garderActif": True}}) is None
        assert p.appeler("lire_reglages") == dict(DEFAUTS, garderActif=True)
        assert p.appeler("ecrire_reglages", {"reglages": {"parcoursTermine": True}}) is None
        assert p.appeler("etat_qel")["premierLancement"] is False
    assert not list(dossier_app(tmp_path).glob("reglages.json.tmp*"))


def test_fichiers_lus_avec_tolerance(tmp_path):
    fichier = dossier_app(tmp_path) / "reglages.json"
    fichier.parent.mkdir(parents=True)
    cas = [
        (b'{"theme":"sombre"}', dict(DEFAUTS, theme="sombre")),
        (b'{"theme":"sombre","autre":{"x":1}}', dict(DEFAUTS, theme="sombre")),
        (b'["clair", true]', dict(DEFAUTS, theme="clair", reduireAnimations=True)),
        (b'{"voixVitesse": 2}', dict(DEFAUTS, voixVitesse=2.0)),
        (b'{"theme":"sombre","garderActif":"oui"}', DEFAUTS),
        (b'{"theme":null}', DEFAUTS),
        (b'{"theme":"sombre","theme":"clair"}', DEFAUTS),
        (b'{"garderActif":true} {}', DEFAUTS),
        (b'{"theme":"\xff"}', DEFAUTS),
        (b'', DEFAUTS),
    ]
    with Pilote(tmp_path) as p:
        for contenu, attendu in cas:
            fichier.write_bytes(contenu)
            assert p.appeler("lire_reglages") == attendu, contenu
            # A bad file is left as it is until the user changes something.
            assert fichier.read_bytes() == contenu


def test_refus_qui_gardent_le_fichier(tmp_path):
    with Pilote(tmp_path) as p:
        assert p.appeler("ecrire_reglages", {"reglages": {"theme": "clair"}}) is None
        avant = (dossier_app(tmp_path) / "reglages.json").read_bytes()
        for mauvais, detail in [({"garderActif": "oui"}, "expected a boolean"),
                                ({"theme": None}, "expected a string"),
                                ({"voixVitesse": 1e39}, "expected a finite f32"),
                                ("sombre", "expected struct Reglages")]:
            texte = p.erreur("ecrire_reglages", {"reglages": mauvais})
            assert texte.startswith("invalid args `reglages` for command `ecrire_reglages`: "), texte
            assert detail in texte and "struct Reglages" in texte, texte
        assert "missing required key reglages" in p.erreur("ecrire_reglages", {})
        assert (dossier_app(tmp_path) / "reglages.json").read_bytes() == avant


def test_dossier_impossible_a_creer(tmp_path):
    bloque = tmp_path / "fichier"
    bloque.write_text("x")
    env = environnement_isole(tmp_path, XDG_DATA_HOME=bloque)
    with Pilote(tmp_path, env) as p:
        assert p.erreur("ecrire_reglages", {"reglages": {"theme": "clair"}}) == (
            f"Impossible de créer le dossier {bloque}/fr.mervale.qel (un fichier se trouve là où un dossier est attendu).")
        assert p.appeler("lire_reglages") == DEFAUTS


def test_ecritures_rapprochees_gardent_la_derniere(tmp_path):
    fichier = dossier_app(tmp_path) / "reglages.json"
    with Pilote(tmp_path) as p:
        for tour in range(3):
            ids = [p.envoyer("ecrire_reglages", {"reglages": {"theme": f"t{tour}-{i}", "voixVitesse": 1 + i / 100}})
                   for i in range(50)]
            for i in ids:
                assert p.reponse(i)["ok"] is None
            lu = json.loads(fichier.read_text())
            assert (lu["theme"], lu["voixVitesse"]) == (f"t{tour}-49", 1.49)
            assert p.appeler("lire_reglages")["theme"] == f"t{tour}-49"
    # No temporary file left; the lock file that other processes share stays.
    assert sorted(f.name for f in fichier.parent.iterdir() if "reglages" in f.name) == [
        "reglages.json", "reglages.json.verrou"]


def test_lien_remplace_jamais_suivi(tmp_path):
    """The settings are the app's own file: a link there is replaced by the written record, its target kept."""
    autre = tmp_path / "ailleurs.json"
    autre.write_text('{"theme":"sombre"}')
    fichier = dossier_app(tmp_path) / "reglages.json"
    fichier.parent.mkdir(parents=True)
    fichier.symlink_to(autre)
    with Pilote(tmp_path) as p:
        assert p.appeler("lire_reglages")["theme"] == "sombre"
        assert p.appeler("ecrire_reglages", {"reglages": {"theme": "clair"}}) is None
    assert not fichier.is_symlink() and json.loads(fichier.read_text())["theme"] == "clair"
    assert autre.read_text() == '{"theme":"sombre"}'

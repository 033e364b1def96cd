"""`ouvrir` and `notifier` against recording stand-ins on a private session bus: the default handler (a
.desktop file chosen by mimeapps.list, or xdg-open), the file manager and the notification service; and
`copier_texte` where there is no window, hence no clipboard."""
import pathlib
import urllib.parse

import pytest

from bureau import BusPrive, installer_gestionnaire_par_defaut, lignes, PYTHON, STAND_INS
from pilote import Pilote, environnement_isole, ErreurCommande
from sondes import terminer

LIENS_SEULEMENT = "Seuls les liens web peuvent être ouverts."
ABSENT = "Ce fichier n’est plus là."


def chemin_uri(uri):
    """The local path of what a handler got: GIO gives it a path for a local file, else a file URI."""
    if uri.startswith("/"):
        return pathlib.Path(uri)
    u = urllib.parse.urlparse(uri)
    assert u.scheme == "file", uri
    return pathlib.Path(urllib.parse.unquote(u.path))


def environnement(home, bus, **extra):
    # xdg-open's status is awaited for as long as a busy machine takes to run the stand-in.
    return environnement_isole(home, DBUS_SESSION_BUS_ADDRESS=bus.adresse, GIO_USE_VFS="local",
                               XDG_DATA_DIRS=str(home / "systeme-vide"),
                               QEL_DESKTOP_TEST_DELAIS="ouvrir_xdg_open=120000", **extra)


@pytest.fixture
def maison(tmp_path):
    """A home with a download folder named in user-dirs.dirs, two exports, a secret and links."""
    home = tmp_path / "home"
    dl = home / "Téléchargements"
    (dl / "sous").mkdir(parents=True)
    (home / ".config").mkdir(parents=True)
    (home / ".config/user-dirs.dirs").write_text('# xdg-user-dirs\nXDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
    (dl / "conversation.json").write_text("{}")
    (dl / "sous/conversation.md").write_text("# x")
    (home / ".ssh").mkdir()
    (home / ".ssh/id_ed25519").write_text("secret")
    (dl / "fuite").symlink_to(home / ".ssh/id_ed25519")
    (dl / "raccourci").symlink_to(dl / "conversation.json")
    return home


def test_ouvrir_chaque_demande(tmp_path, maison):
    home, dl = maison, maison / "Téléchargements"
    ouvertures, services = tmp_path / "ouvertures.jsonl", tmp_path / "services.jsonl"
    installer_gestionnaire_par_defaut(home, ouvertures)
    qel_home = home / "qel-maison"
    with BusPrive(tmp_path / "bus") as bus:
        bus.lancer_services(services, gestionnaire=True)
        with Pilote(home, environnement(home, bus, QEL_HOME=qel_home)) as p:
            attendues = []

            def ouvre(args, attendu):
                assert p.appeler("ouvrir", args) is None, args
                attendues.append(attendu)
                assert lignes(ouvertures, len(attendues))[-1] == [attendu], args

            ouvre({"quoi": "site", "cible": None}, "https://qel.mervale.fr")
            ouvre({"quoi": "lien", "cible": "https://exemple.org/a?b=c&d=é#f"}, "https://exemple.org/a?b=c&d=é#f")
            ouvre({"quoi": "lien", "cible": "http://"}, "http://")
            # A scheme in capitals is a link all the same, as the page draws it.
            ouvre({"quoi": "lien", "cible": "HTTPS://OK.EXAMPLE/Chemin"}, "https://OK.EXAMPLE/Chemin")
            assert not qel_home.exists()
            assert p.appeler("ouvrir", {"quoi": "donnees", "cible": None}) is None
            assert qel_home.is_dir()
            assert chemin_uri(lignes(ouvertures, 5)[-1][0]) == qel_home
            assert p.appeler("ouvrir", {"quoi": "journaux"}) is None
            assert chemin_uri(lignes(ouvertures, 6)[-1][0]) == home / ".local/share/fr.mervale.qel"

            refus = [
                ({"quoi": "lien", "cible": "HTTPS:exemple.org"}, LIENS_SEULEMENT),
                ({"quoi": "lien", "cible": "mailto:moi@exemple.org"}, LIENS_SEULEMENT),
                ({"quoi": "lien", "cible": None}, LIENS_SEULEMENT),
                ({"quoi": "lien"}, LIENS_SEULEMENT),
                ({"quoi": "Journaux"}, "Ouverture inconnue : Journaux"),
                ({"quoi": "fichier", "cible": str(dl / "efface.json")}, ABSENT),
                ({"quoi": "fichier", "cible": str(dl / "sous")}, ABSENT),
                ({"quoi": "fichier", "cible": str(home / ".ssh/id_ed25519")}, ABSENT),
                ({"quoi": "fichier", "cible": str(dl / "../.ssh/id_ed25519")}, ABSENT),
                ({"quoi": "fichier", "cible": str(dl / "fuite")}, ABSENT),
                ({"quoi": "fichier", "cible": "Téléchargements/conversation.json"}, ABSENT),
                ({"quoi": "fichier", "cible": None}, ABSENT),
            ]
            for args, texte in refus:
                assert p.erreur("ouvrir", args) == texte, args
            assert "missing required key quoi" in p.erreur("ouvrir", {"cible": "x"})

            for cible, montre in [(dl / "conversation.json", dl / "conversation.json"),
                                  (dl / "sous/conversation.md", dl / "sous/conversation.md"),
                                  (dl / "raccourci", dl / "conversation.json")]:
                deja = len(lignes(services, 0, delai=0))
                assert p.appeler("ouvrir", {"quoi": "fichier", "cible": str(cible)}) is None
                r = lignes(services, deja + 1)[-1]
                assert r["service"] == "ShowItems" and r["demarrage"] == ""
                assert [chemin_uri(u) for u in r["uris"]] == [montre]
    # The refusals handed nothing over.
    assert len(lignes(ouvertures, 6, delai=0)) == 6
    assert len(lignes(services, 3, delai=0)) == 3


def test_fichier_sans_gestionnaire_de_fichiers_ouvre_son_dossier(tmp_path, maison):
    ouvertures = tmp_path / "ouvertures.jsonl"
    installer_gestionnaire_par_defaut(maison, ouvertures)
    with BusPrive(tmp_path / "bus") as bus:
        with Pilote(maison, environnement(maison, bus)) as p:
            cible = maison / "Téléchargements/sous/conversation.md"
            assert p.appeler("ouvrir", {"quoi": "fichier", "cible": str(cible)}) is None
            assert chemin_uri(lignes(ouvertures, 1)[0][0]) == cible.parent


def test_xdg_open_quand_gio_ne_connait_aucun_gestionnaire(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    ouvertures = tmp_path / "ouvertures.jsonl"
    outils = tmp_path / "outils"
    outils.mkdir()
    xdg_open = outils / "xdg-open"
    xdg_open.write_text(f"#!/bin/sh\n{PYTHON} {STAND_INS / 'enregistreur_ouverture.py'} {ouvertures} \"$@\"\n"
                        "case \"$1\" in *echec*) exit 3;; esac\n")
    xdg_open.chmod(0o755)
    with BusPrive(tmp_path / "bus") as bus:
        with Pilote(home, environnement(home, bus, PATH=f"{outils}:/usr/bin:/bin")) as p:
            assert p.appeler("ouvrir", {"quoi": "lien", "cible": "https://exemple.org/x y"}) is None
            assert lignes(ouvertures, 1) == [["https://exemple.org/x y"]]
            assert p.erreur("ouvrir", {"quoi": "lien", "cible": "https://exemple.org/echec"}) == \
                "xdg-open n’a pas pu ouvrir « https://exemple.org/echec » (code 3)."
        vide = tmp_path / "vide"
        vide.mkdir()
        with Pilote(home, environnement(home, bus, PATH=str(vide))) as p:
            assert p.erreur("ouvrir", {"quoi": "site", "cible": None})
    assert len(lignes(ouvertures, 2, delai=0)) == 2


@pytest.mark.parametrize("balisage", [False, True])
def test_notifier(tmp_path, balisage):
    home = tmp_path / "home"
    home.mkdir()
    services = tmp_path / "services.jsonl"
    corps = "Qel veut exécuter : grep '<a href=\"x\">' f && rm -rf <b>/</b>"
    with BusPrive(tmp_path / "bus") as bus:
        bus.lancer_services(services, notifications=True, balisage=balisage)
        with Pilote(home, environnement(home, bus)) as p:
            assert p.appeler("notifier", {"titre": "Votre accord est attendu", "corps": corps}) is None
            assert p.appeler("notifier", {"titre": "Vide", "corps": ""}) is None
            assert "missing required key corps" in p.erreur("notifier", {"titre": "x"})
    premier, second = lignes(services, 2, delai=0)
    assert premier["app"] == "qel-desktop"
    # The installed icon and menu entry, both named by the application identifier.
    assert (premier["icone"], premier["indices"]) == ("fr.mervale.qel", ["desktop-entry"])
    assert premier["titre"] == "Votre accord est attendu"
    attendu = corps.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") if balisage else corps
    assert premier["corps"] == attendu
    assert (premier["remplace"], premier["actions"], premier["delai"]) == (0, [], -1)
    assert (second["titre"], second["corps"]) == ("Vide", "")


@pytest.mark.parametrize("action", ["once", "deny", "default"])
def test_notifier_accord_et_ses_actions(tmp_path, action):
    """An approval's notification offers its answers; the one the user invokes goes to the page as an event, on the
    main loop, with the approval's key. A plain notification offers none."""
    home = tmp_path / "home"
    home.mkdir()
    services = tmp_path / "services.jsonl"
    with BusPrive(tmp_path / "bus") as bus:
        bus.lancer_services(services, notifications=True, invoquer=action)
        with Pilote(home, environnement(home, bus)) as p:
            assert p.appeler("notifier", {"titre": "Votre accord est attendu", "corps": "rm -rf x",
                                          "accord": "accord-7"}) is None
            assert p.evenement("qel://notification") == {"idAccord": "accord-7", "action": action}
            assert p.appeler("notifier", {"titre": "C’est fait", "corps": "c", "accord": None}) is None
    accord, invoquee, simple = lignes(services, 3, delai=0)
    assert accord["actions"] == ["default", "Voir la demande", "once", "Autoriser une fois", "deny", "Refuser"]
    assert invoquee == {"service": "action", "id": accord["id"], "action": action}
    assert simple["actions"] == []


def test_notifier_fin_de_tache_ouvre_sa_conversation(tmp_path):
    """A task's end offers only to be opened: a click goes to the page with the conversation's key. A notification
    server started again numbers its notifications afresh: an action on its first one reaches that one's target, not
    the target the same id had before."""
    home = tmp_path / "home"
    home.mkdir()
    with BusPrive(tmp_path / "bus") as bus:
        service = bus.lancer_services(tmp_path / "fin.jsonl", notifications=True, invoquer="default")
        with Pilote(home, environnement(home, bus)) as p:
            assert p.appeler("notifier", {"titre": "C’est fait", "corps": "c", "conversation": "s-1"}) is None
            assert p.evenement("qel://notification") == {"action": "default", "conversation": "s-1"}
            fin, invoquee = lignes(tmp_path / "fin.jsonl", 2, delai=0)
            assert fin["actions"] == ["default", "Ouvrir la conversation"]
            assert invoquee == {"service": "action", "id": fin["id"], "action": "default"}
            for journal, args, attendu in [
                    ("accord.jsonl", {"accord": "accord-1"}, {"idAccord": "accord-1", "action": "default"}),
                    ("encore.jsonl", {"conversation": "s-2"}, {"action": "default", "conversation": "s-2"})]:
                terminer(service)
                service = bus.lancer_services(tmp_path / journal, notifications=True, invoquer="default")
                assert p.appeler("notifier", {"titre": "t", "corps": "c", **args}) is None
                assert p.evenement("qel://notification") == attendu
                assert lignes(tmp_path / journal, 1, delai=0)[0]["id"] == fin["id"]


def test_notifier_sans_service_de_notification(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    with BusPrive(tmp_path / "bus") as bus:
        with Pilote(home, environnement(home, bus)) as p:
            texte = p.erreur("notifier", {"titre": "t", "corps": "c"})
    assert texte == "La notification n’a pas pu être affichée : aucun service de notifications ne répond sur ce bureau."
    with Pilote(home, environnement_isole(home, DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp_path}/aucun-bus")) as p:
        assert p.erreur("notifier", {"titre": "t", "corps": "c"})


def test_copier_texte_sans_fenetre(tmp_path):
    """The headless driver has no clipboard: the copy fails and says so, it is never reported as done."""
    home = tmp_path / "home"
    home.mkdir()
    with Pilote(home, environnement_isole(home)) as p:
        assert p.erreur("copier_texte", {"texte": "ls -la"}) == "Le presse-papiers n’est pas accessible ici."
        assert "missing required key texte" in p.erreur("copier_texte", {})

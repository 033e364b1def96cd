"""The application's update and the assistant's version check, through the headless driver, against the project
site stand-in: its update manifest over https with a test authority, packages signed at test time with minisign
(their public key, build/essai-maj/maj-essai.pub, handed over through QEL_DESKTOP_MAJ_CLE_TEST), and
releases/latest.txt over http.
"""
import base64
import json
import os
import pathlib
import signal
import shutil
import subprocess
import time

import pytest

from installation import installer_outil
from pilote import BUILD, Pilote, environnement_isole
from site_projet import PAQUET_MAJ as PAQUET, SiteProjet, autorite_test, signer_minisign

CLE_ESSAI = BUILD / "essai-maj" / "maj-essai.key"
PUB_ESSAI = BUILD / "essai-maj" / "maj-essai.pub"
pytestmark = pytest.mark.skipif(not shutil.which("minisign") or not CLE_ESSAI.exists(),
                                reason="minisign et la clé de test de la construction sont nécessaires")

ANCIENNE = b"\x7fELF ancienne image 0.1.5\n"
DEB = "Ce paquet (.deb) se met à jour depuis la page de téléchargement."
AUCUNE = "Aucune mise à jour à installer : vérifiez d’abord."


def signer(dossier, contenu, cle=CLE_ESSAI, **publication):
    return signer_minisign(dossier, contenu, cle, **publication)


class Banc:
    """The https site with its authority, a dummy image inside a fake mount that holds the driver, and the driver's
    environment."""

    def __init__(self, racine, appimage=True, ca=True, cle_test=True):
        self.racine = pathlib.Path(racine)
        self.autorite = autorite_test(self.racine / "ca")
        self.site = SiteProjet(tls=self.autorite).demarrer()
        self.image = self.racine / "Qel-Doveroz.AppImage"
        self.image.write_bytes(ANCIENNE)
        self.image.chmod(0o755)
        extra = {"QEL_DESKTOP_MAJ_URL": f"{self.site.url}/desktop/latest.json", "no_proxy": "127.0.0.1,localhost"}
        if ca:
            extra["QEL_DESKTOP_MAJ_CA"] = self.autorite.ca
        if cle_test:
            extra["QEL_DESKTOP_MAJ_CLE_TEST"] = base64.b64encode(PUB_ESSAI.read_bytes()).decode()
        if appimage:
            # The driver runs from the build folder: that folder plays the image's mount.
            extra.update(APPIMAGE=self.image, APPDIR=BUILD)
        self.env = environnement_isole(self.racine / "home", **extra)

    def publier(self, **release):
        return self.site.publier_maj(lambda contenu, version: signer(self.racine, contenu, version=version), **release)

    def pilote(self):
        return Pilote(self.env["HOME"], self.env)

    def fermer(self):
        self.site.arreter()


@pytest.fixture
def banc(tmp_path):
    b = Banc(tmp_path)
    yield b
    b.fermer()


def test_verification(banc, tmp_path):
    banc.publier(notes="Corrections.\n")
    with banc.pilote() as p:
        assert p.appeler("verifier_maj_app") == {
            "actuelle": "0.1.5", "disponible": "0.1.6", "notes": "Corrections.\n",
            "date": "2026-12-20T10:00:00Z", "mode": "integree", "message": None}
        banc.publier(notes="  ", pub_date=20261220, plat=True)
        r = p.appeler("verifier_maj_app")
        assert (r["disponible"], r["notes"], r["date"]) == ("0.1.6", None, None)
        sans_offre = {"actuelle": "0.1.5", "disponible": None, "notes": None, "date": None, "mode": "integree",
                      "message": None}
        for version in ("0.1.5", "0.1.4"):
            banc.publier(version=version)
            assert p.appeler("verifier_maj_app") == sans_offre
        banc.site.manifeste = None  # 404
        assert p.appeler("verifier_maj_app") == sans_offre
        banc.site.manifeste = b"<html>site</html>"
        assert p.appeler("verifier_maj_app") == sans_offre
        banc.publier(plat=True, signature="")
        assert "linux-x86_64" in p.appeler("verifier_maj_app")["message"]

    # Without the test authority the site's certificate is not trusted.
    sans_ca = Banc(tmp_path / "sans-ca", ca=False)
    try:
        sans_ca.publier()
        with sans_ca.pilote() as p:
            r = p.appeler("verifier_maj_app")
        assert r["disponible"] is None and r["message"].startswith("Vérification impossible : ")
    finally:
        sans_ca.fermer()


@pytest.mark.parametrize("scenario", ["normal", "sans-longueur"])
def test_installation_avec_progression(banc, scenario):
    contenu = banc.publier()
    banc.site.scenario_paquet = scenario
    with banc.pilote() as p:
        assert p.appeler("verifier_maj_app")["disponible"] == "0.1.6"
        assert p.appeler("installer_maj_app") is None
        evenements = [e["charge"] for e in p.tous_evenements if e["evenement"] == "qel://maj-app"]
        assert p.erreur("installer_maj_app") == AUCUNE
    taille = len(contenu)
    telechargement = [e for e in evenements if e["etape"] == "telechargement"]
    assert len(telechargement) >= 2
    assert [e["recu"] for e in telechargement] == sorted(e["recu"] for e in telechargement)
    assert telechargement[-1]["recu"] == taille
    assert {e["total"] for e in telechargement} == {taille if scenario == "normal" else None}
    assert evenements[len(telechargement):] == [{"etape": "installation", "recu": taille, "total": taille},
                                                 {"etape": "installee", "recu": taille, "total": taille}]
    assert list(evenements[0]) == ["etape", "recu", "total"]
    assert banc.image.read_bytes() == contenu
    assert banc.image.stat().st_mode & 0o777 == 0o755
    assert [f.name for f in banc.image.parent.iterdir() if f.name.startswith(".")] == []
    assert banc.site.requetes_de(PAQUET)[0]["entetes"]["accept"] == "application/octet-stream"


def test_la_construction_ne_fait_confiance_qu_a_la_cle_de_publication(tmp_path):
    # Without the tests' key handed over, a package signed with it is refused like any other key's.
    sans_cle = Banc(tmp_path, cle_test=False)
    try:
        sans_cle.publier()
        with sans_cle.pilote() as p:
            assert p.appeler("verifier_maj_app")["disponible"] == "0.1.6"
            erreur = p.erreur("installer_maj_app")
        assert erreur.startswith("La mise à jour 0.1.6 n’a pas pu être installée: ") and "autre clé" in erreur
        assert sans_cle.image.read_bytes() == ANCIENNE
    finally:
        sans_cle.fermer()


def test_paquets_refuses(banc, tmp_path):
    autre = tmp_path / "autre"
    autre.mkdir()
    subprocess.run(["minisign", "-G", "-W", "-p", str(autre / "autre.pub"), "-s", str(autre / "autre.key")],
                   check=True, capture_output=True)
    contenu = b"\x7fELF nouvelle image\n" * 100
    cas = [
        ("autre clé", contenu, signer(autre, contenu, autre / "autre.key"), "autre clé"),
        ("modifié après signature", contenu + b"!", signer(tmp_path, contenu), "ne correspond pas"),
        ("signature illisible", contenu, "ZZZZ pas une signature", "illisible"),
        # Validly signed, but for another release than the one offered: an older version, another target.
        ("ancienne version", contenu, signer(tmp_path, contenu, version="0.1.4"),
         "signé pour « qel-desktop 0.1.4 linux-x86_64 », pas pour la version 9.9.9 (linux-x86_64)"),
        ("autre cible", contenu, signer(tmp_path, contenu, version="9.9.9", cible="linux-aarch64"),
         "signé pour « qel-desktop 9.9.9 linux-aarch64 »"),
        ("version préfixe", contenu, signer(tmp_path, contenu, version="9.9.9.1"), "signé pour"),
    ]
    with banc.pilote() as p:
        for nom, paquet, signature, attendu in cas:
            banc.publier(contenu=b"", signature=signature, version="9.9.9")
            banc.site.paquets[PAQUET] = paquet
            assert p.appeler("verifier_maj_app")["disponible"] == "9.9.9", nom
            erreur = p.erreur("installer_maj_app")
            assert erreur.startswith("La mise à jour 9.9.9 n’a pas pu être installée: ") and attendu in erreur, nom
            assert banc.image.read_bytes() == ANCIENNE, nom
            assert p.erreur("installer_maj_app") == AUCUNE, nom
        banc.publier()
        banc.site.scenario_paquet = "500"
        p.appeler("verifier_maj_app")
        assert p.erreur("installer_maj_app") == \
            "Le téléchargement de la mise à jour a échoué : le serveur a répondu 500. Réessayez plus tard."
    assert banc.image.read_bytes() == ANCIENNE
    assert [f.name for f in banc.image.parent.iterdir() if f.name.startswith(".")] == []


def memoire_max(pid):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith("VmHWM:"):
            return int(ligne.split()[1]) * 1024
    return 0


def test_gros_paquet_ecrit_en_arrivant_et_progression_espacee(banc):
    # 48 MB in pieces of a few kilobytes over loopback: thousands of pieces in a second or two.
    contenu = banc.publier(contenu=b"\x7fELF" + os.urandom(48 << 20))
    with banc.pilote() as p:
        p.appeler("verifier_maj_app")
        repos = memoire_max(p.proc.pid)
        debut = time.monotonic()
        assert p.appeler("installer_maj_app", delai=300) is None
        duree = time.monotonic() - debut
        pic = memoire_max(p.proc.pid)
        evenements = [e["charge"] for e in p.tous_evenements if e["evenement"] == "qel://maj-app"]
    telechargement = [e for e in evenements if e["etape"] == "telechargement"]
    assert 1 <= len(telechargement) <= 10 * duree + 2
    assert telechargement[-1]["recu"] == len(contenu)
    # Under the sanitizers every freed block waits in quarantine: the bound speaks of the normal build only.
    if not os.environ.get("QEL_RAPPORTS_SANITIZERS"):
        assert pic - repos < 32 << 20, f"{(pic - repos) >> 20} Mio au-dessus du repos"
    assert banc.image.read_bytes() == contenu
    assert [f.name for f in banc.image.parent.iterdir() if f.name.startswith(".")] == []


def test_telechargement_trop_lent_ou_annule(tmp_path):
    # The minimum rate is measured over 2 s instead of a minute.
    b = Banc(tmp_path)
    b.env["QEL_DESKTOP_TEST_DELAIS"] = "maj_debit=2000"
    try:
        b.publier()
        b.site.scenario_paquet = "goutte"
        with b.pilote() as p:
            p.appeler("verifier_maj_app")
            assert p.erreur("installer_maj_app", delai=30) == (
                "La mise à jour 0.1.6 n’a pas pu être installée: le téléchargement est trop lent (moins de 1 Ko/s "
                "pendant 2 s) : réessayez plus tard")
            assert [f.name for f in b.image.parent.iterdir() if f.name.startswith(".")] == []

            # Stopped from the update screen: said as such, and the offer is still there to try again.
            b.env["QEL_DESKTOP_TEST_DELAIS"] = ""
        with b.pilote() as p:
            p.appeler("verifier_maj_app")
            assert p.appeler("annuler_maj_app") is None  # nothing under way: nothing to do
            ident = p.envoyer("installer_maj_app")
            p.evenement("qel://maj-app", delai=30)
            assert [f.name for f in b.image.parent.iterdir() if ".maj-" in f.name] != []
            assert p.appeler("annuler_maj_app") is None
            assert p.reponse(ident, delai=10) == {"id": ident, "erreur": "Mise à jour annulée."}
            assert [f.name for f in b.image.parent.iterdir() if f.name.startswith(".")] == []
            assert b.image.read_bytes() == ANCIENNE

            # A termination signal while it downloads: the exit stops it and leaves no new image's file behind.
            p.appeler("verifier_maj_app")
            p.vider_evenements()
            p.envoyer("installer_maj_app")
            p.evenement("qel://maj-app", delai=30)
            assert [f.name for f in b.image.parent.iterdir() if ".maj-" in f.name] != []
            p.proc.send_signal(signal.SIGTERM)
            assert p.proc.wait(120) == 0
            assert [f.name for f in b.image.parent.iterdir() if f.name.startswith(".")] == []
            assert b.image.read_bytes() == ANCIENNE
        with b.pilote() as p:
            p.appeler("verifier_maj_app")
            b.site.scenario_paquet = "normal"
            assert p.appeler("installer_maj_app") is None
        assert b.image.read_bytes() == b.site.paquets[PAQUET]
    finally:
        b.fermer()


def test_offres_refusees_avant_tout_telechargement(banc):
    with banc.pilote() as p:
        # A package over plain http: refused in French, and never asked for.
        banc.publier()
        banc.site.manifeste["platforms"]["linux-x86_64"]["url"] = f"http://127.0.0.1:9{PAQUET}"
        p.appeler("verifier_maj_app")
        assert p.erreur("installer_maj_app") == (
            "La mise à jour 0.1.6 n’a pas pu être installée: le paquet n’est pas servi en https")
        # A version of 200,000 characters, or one that hides its text, is never offered; 64 characters are.
        trop = "Vérification impossible : la version annoncée est trop longue ou contient des caractères de contrôle"
        for version, offerte in [("0.1.6-" + "a" * 200_000, False), ("0.1.6-\u202eexe", False),
                                 ("0.1.6-" + "a" * 58, True)]:
            banc.publier(version=version)
            r = p.appeler("verifier_maj_app")
            assert (r["disponible"], r["message"]) == ((version, None) if offerte else (None, trop)), version[:20]
    assert banc.site.requetes_de(PAQUET) == []
    assert banc.image.read_bytes() == ANCIENNE


def test_copies_qui_ne_se_remplacent_pas(tmp_path):
    # A system package: the download page; an image whose mount is not this program's, one named by a relative
    # path, or a system package's program named as the image and its prefix as the mount: offered the download
    # page too, not an update in place that would fail; asked all the same, refused with the reason, untouched.
    installe = tmp_path / "systeme/usr/bin/qel-desktop"
    installe.parent.mkdir(parents=True)
    shutil.copy2(BUILD / "interne/qel-pilote", installe)
    programme = installe.read_bytes()
    for nom, appimage, appdir, attendu in [
            ("paquet", None, None, DEB),
            ("autre application", True, tmp_path, "ne tourne pas depuis l’image"),
            ("chemin relatif", "Qel-Doveroz.AppImage", BUILD, "APPIMAGE n’est pas un chemin absolu"),
            ("programme du paquet", installe, installe.parents[1], "APPIMAGE nomme un fichier du montage")]:
        b = Banc(tmp_path / nom, appimage=False)
        try:
            b.publier()
            if appimage:
                b.env.update(APPIMAGE=str(b.image if appimage is True else appimage), APPDIR=str(appdir))
            with Pilote(b.env["HOME"], b.env, binaire=installe if nom == "programme du paquet" else None) as p:
                assert p.appeler("verifier_maj_app")["mode"] == "lien", nom
                assert attendu in p.erreur("installer_maj_app")
                # The refusal comes before the pending update is taken.
                assert attendu in p.erreur("installer_maj_app")
            assert b.image.read_bytes() == ANCIENNE
            assert installe.read_bytes() == programme
        finally:
            b.fermer()


# --- The assistant's version check ---

def verifier_qel(tmp_path, *, installee=None, publiee="0.4.2\n", scenario="normal", env=None, dotenv=None,
                 serveur=None):
    with SiteProjet() as site:
        site.version_publiee = publiee
        site.scenario_version = scenario
        home = tmp_path / "home"
        if installee:
            installer_outil(home, version=installee)
        if dotenv is not None:
            (home / ".qel").mkdir(parents=True, exist_ok=True)
            (home / ".qel" / ".env").write_text(dotenv)
        if serveur is not None:
            dossier = home / ".local/share/fr.mervale.qel"
            dossier.mkdir(parents=True, exist_ok=True)
            (dossier / "serveur.json").write_text(json.dumps(serveur))
        extra = {"QEL_DESKTOP_BASE_URL": site.url, "no_proxy": "127.0.0.1,localhost", **(env or {})}
        with Pilote(home, environnement_isole(home, **extra)) as p:
            return p.appeler("verifier_mise_a_jour")


@pytest.mark.parametrize("installee, publiee, a_jour", [("1.10.0", "1.9.5", True), ("0.4.1", "0.4.2\n", False),
                                                        ("0.4.2", "0.4.2", True)])
def test_version_qel_locale(tmp_path, installee, publiee, a_jour):
    r = verifier_qel(tmp_path, installee=installee, publiee=publiee)
    assert r == {"installee": installee, "disponible": publiee.strip(), "aJour": a_jour, "message": None,
                 "distant": False, "bloquee": False}


@pytest.mark.parametrize("env, dotenv", [({"QEL_NO_UPDATE": " 'Oui' "}, None),
                                         ({"QEL_NO_UPDATE": "0"}, "export QEL_NO_UPDATE=\"true\"\n")])
def test_version_qel_checks_coupes(tmp_path, env, dotenv):
    r = verifier_qel(tmp_path, installee="0.4.1", env=env, dotenv=dotenv)
    assert r == {"installee": "0.4.1", "disponible": "0.4.2", "aJour": False,
                 "message": "Mises à jour de Qel désactivées sur cet ordinateur (QEL_NO_UPDATE).",
                 "distant": False, "bloquee": True}


def test_version_qel_serveur_distant(tmp_path):
    r = verifier_qel(tmp_path, env={"QEL_NO_UPDATE": "1"},
                     serveur={"mode": "direct", "url": "http://127.0.0.1:9/", "version": "0.5.0"})
    assert r == {"installee": "0.5.0", "disponible": "0.4.2", "aJour": True, "message": None, "distant": True,
                 "bloquee": False}


def test_version_qel_publiee_illisible(tmp_path):
    r = verifier_qel(tmp_path, installee="0.4.1", scenario="html")
    assert r["disponible"] is None and r["aJour"] is False
    assert r["message"].startswith("Vérification impossible : Le fichier latest.txt publié est invalide (« <!DOCTYPE")

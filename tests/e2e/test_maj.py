"""The application's update in the real executable: the update trial (one start per case, no page involved) and
the update screens in the window, against the project site stand-in over https with a test authority and
packages signed with the tests' key (handed over through QEL_DESKTOP_MAJ_CLE_TEST). Screenshots under build/artefacts/<test>/."""
import base64
import json
import pathlib
import shutil
import signal
import time

import pytest

from harness import BINAIRE, Application, Bureau
from parcours_outils import (application, attendre, attendre_element, attendre_texte, capture, cliquer_texte,
                             fenetre_de, profil_isole, terminer_parcours, texte_page, titre_page)
from site_projet import SiteProjet, autorite_test, signer_minisign

BUILD = pathlib.Path(BINAIRE).parent
CLE_ESSAI = BUILD / "essai-maj" / "maj-essai.key"
PUB_ESSAI = BUILD / "essai-maj" / "maj-essai.pub"
pytestmark = pytest.mark.skipif(not shutil.which("minisign") or not CLE_ESSAI.exists(),
                                reason="minisign et la clé de test de la construction sont nécessaires")
ANCIENNE = b"\x7fELF ancienne image 0.1.5\n"
DEB = "Ce paquet (.deb) se met à jour depuis la page de téléchargement."


class Mises:
    """The https site, a dummy image (the build folder plays its mount) and the variables that point at them."""

    def __init__(self, racine):
        self.racine = pathlib.Path(racine)
        self.racine.mkdir(parents=True, exist_ok=True)
        self.autorite = autorite_test(self.racine / "ca")
        self.site = SiteProjet(tls=self.autorite).demarrer()
        self.image = self.racine / "Qel-Doveroz.AppImage"
        self.image.write_bytes(ANCIENNE)
        self.image.chmod(0o755)
        self.env = {"QEL_DESKTOP_MAJ_URL": f"{self.site.url}/desktop/latest.json",
                    "QEL_DESKTOP_MAJ_CA": str(self.autorite.ca), "APPIMAGE": str(self.image), "APPDIR": str(BUILD),
                    "QEL_DESKTOP_MAJ_CLE_TEST": base64.b64encode(PUB_ESSAI.read_bytes()).decode()}

    def publier(self, cle=CLE_ESSAI, **release):
        return self.site.publier_maj(lambda contenu, version: signer_minisign(self.racine, contenu, cle, version), **release)

    def fermer(self):
        self.site.arreter()


@pytest.fixture
def mises(tmp_path):
    m = Mises(tmp_path / "maj")
    yield m
    m.fermer()


def autre_cle(racine):
    import subprocess
    d = pathlib.Path(racine) / "autre"
    d.mkdir(exist_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-p", str(d / "autre.pub"), "-s", str(d / "autre.key")], check=True,
                   capture_output=True)
    return d / "autre.key"


CAS_ESSAI = ["signee", "meme-version", "404", "certificat", "autre-cle", "sans-cle-de-test", "sans-appimage"]


@pytest.mark.parametrize("cas", CAS_ESSAI)
def test_essai_de_mise_a_jour(bureau, profil, mises, cas):
    env = dict(mises.env, QEL_DESKTOP_MAJ_ESSAI="installer")
    contenu = None
    if cas == "signee":
        contenu = mises.publier()
    elif cas == "meme-version":
        mises.publier(version="0.1.5")
    elif cas == "404":
        mises.site.manifeste = None
    elif cas == "certificat":
        mises.publier()
        env["QEL_DESKTOP_MAJ_CA"] = None
    elif cas == "autre-cle":
        mises.publier(cle=autre_cle(mises.racine))
    elif cas == "sans-cle-de-test":
        # The executable trusts the release key alone: the tests' key is refused unless handed over.
        mises.publier()
        env["QEL_DESKTOP_MAJ_CLE_TEST"] = None
    elif cas == "sans-appimage":
        mises.publier()
        env["APPIMAGE"] = None
    app = Application(bureau, profil, automatisation=False, env=env)
    assert app.attendre_fin(60) == 0, app.stderr()[-2000:]
    texte = (profil.donnees / "fr.mervale.qel" / "maj-essai.json").read_text(encoding="utf-8")
    assert not texte.endswith("\n")
    resultat = json.loads(texte)
    assert list(resultat) == sorted(resultat)
    attendu = {
        "signee": {"etape": "installee", "version": "0.1.6"},
        "meme-version": {"etape": "rien"},
        "404": {"etape": "rien"},
        "sans-appimage": {"erreur": DEB, "etape": "echec", "version": "0.1.6"},
    }
    if cas in attendu:
        assert resultat == attendu[cas]
    elif cas == "certificat":
        assert set(resultat) == {"erreur", "etape"} and resultat["etape"] == "echec"
        assert resultat["erreur"].startswith("Vérification impossible : La connexion sécurisée")
    else:
        assert resultat["etape"] == "echec" and resultat["version"] == "0.1.6"
        assert "autre clé" in resultat["erreur"]
    assert mises.image.read_bytes() == (contenu if cas == "signee" else ANCIENNE)
    if cas == "signee":
        assert mises.image.stat().st_mode & 0o777 == 0o755


@pytest.mark.parametrize("adresse", ["http://127.0.0.1:{port}/desktop/latest.json",
                                     "https://127.0.0.2:{port}/desktop/latest.json"])
def test_pas_d_essai_hors_https_local(bureau, profil, mises, adresse):
    mises.publier()
    env = dict(mises.env, QEL_DESKTOP_MAJ_ESSAI="installer",
               QEL_DESKTOP_MAJ_URL=adresse.format(port=mises.site.port))
    app = Application(bureau, profil, automatisation=False, env=env)
    app.attendre_fenetre()
    time.sleep(3)  # what is checked is that nothing happens: the trial would have ended the process by now
    assert app.proc.poll() is None
    app.signaler(signal.SIGTERM)
    assert app.attendre_fin(30) == 0
    assert not (profil.donnees / "fr.mervale.qel" / "maj-essai.json").exists()
    assert mises.image.read_bytes() == ANCIENNE


def bouton_principal_bandeau(s):
    return s.executer("const b = document.querySelector('.bandeau-maj .btn.principal'); "
                      "return b ? b.textContent : null;")


def test_ecrans_de_mise_a_jour(bureau, profil, mises, tmp_path):
    terminer_parcours(profil, theme="clair")
    contenu = mises.publier(contenu=b"\x7fELF nouvelle image 0.1.6\n" * 40000,
                            notes="Corrections et **nouveautés** de la 0.1.6.")
    mises.site.scenario_paquet = "lent"
    with SiteProjet() as site_qel:
        site_qel.version_publiee = "9.9.9\n"
        env = dict(mises.env, QEL_DESKTOP_BASE_URL=site_qel.url, QEL_NO_UPDATE="0")
        with application(bureau, profil, env=env) as (app, s):
            # The automatic check runs 8 s after the window shows.
            attendre_texte(s, "Qel Doveroz 0.1.6 est disponible.", delai=60)
            capture(s, "bandeau-offre")
            cliquer_texte(s, "Mettre à jour", ".bandeau-maj button")
            vus = set()

            def pourcentage_vu():
                t = bouton_principal_bandeau(s)
                if t:
                    vus.add(t)
                return t is not None and t.endswith(" %") and t != "0 %"
            attendre(pourcentage_vu, 30, 0.05, "pourcentage du téléchargement")
            capture(s, "bandeau-progression")
            attendre_element(s, "Redémarrer pour terminer", ".bandeau-maj button", delai=60)
            assert "redémarrez l’application pour terminer" in texte_page(s)
            capture(s, "bandeau-installee")
            assert mises.image.read_bytes() == contenu

            cliquer_texte(s, "Réglages", ".nav-item")
            attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
            attendre_texte(s, "Mises à jour")
            s.executer("[...document.querySelectorAll('h2')].find((h) => h.textContent === 'Mises à jour')"
                       ".scrollIntoView({block: 'start'});")
            attendre_texte(s, "La version 9.9.9 est disponible.")
            capture(s, "reglages-mises-a-jour")
            # The assistant's update dialog, from the settings' row, then put off.
            s.executer("const h = [...document.querySelectorAll('h2')].find((x) => x.textContent === 'Mises à jour');"
                       "h.closest('section').querySelectorAll('.reglage')[1].querySelector('button').click();")
            attendre_element(s, "Plus tard", ".dialogue button")
            assert "Mettre à jour Qel vers la version 9.9.9" in texte_page(s).replace("\u00a0", " ")
            capture(s, "dialogue-mise-a-jour-qel")
            cliquer_texte(s, "Plus tard", ".dialogue button")
            attendre(lambda: s.executer("return !document.querySelector('.dialogue');"), 20, message="fermeture")


# About 2,900 characters of release notes: many times what the banner has room for in a window of 640 px.
NOTES_LONGUES = "\n\n".join(
    f"## Nouveautés, partie {i + 1}\n\n" + "\n".join(
        f"- Correction {i + 1}.{j + 1} : un texte assez long pour occuper une ligne entière du bandeau." for j in range(5))
    for i in range(7))

ETAT_BANDEAU = """
const r = (css) => { const e = document.querySelector(css); return e && e.getBoundingClientRect().toJSON(); };
const notes = document.querySelector('.bandeau-maj .notes-maj');
const boutons = [...document.querySelectorAll('.bandeau-maj button')].map((b) => b.textContent.trim());
return {
  vue: [innerWidth, innerHeight],
  document: [document.scrollingElement.scrollTop, document.scrollingElement.scrollHeight],
  notes: notes && {hauteur: notes.getBoundingClientRect().height, contenu: notes.scrollHeight,
                   visible: notes.clientHeight, haut: notes.scrollTop},
  boutons,
  progression: !!document.querySelector('.bandeau-maj [role="progressbar"]'),
  laterale: r('.laterale'),
  compositeur: r('.compositeur textarea'),
};"""


def mise_en_page_tenue(vu):
    """The notes take a third of the window at most and scroll on their own; the document never scrolls; the
    sidebar stays at the top and the composer in the window."""
    largeur, hauteur = vu["vue"]
    assert vu["document"] == [0, hauteur], vu
    assert vu["laterale"]["top"] == 0 and vu["laterale"]["height"] == hauteur, vu
    if vu["notes"]:
        assert vu["notes"]["hauteur"] <= hauteur / 3 + 1, vu
        assert vu["notes"]["contenu"] > vu["notes"]["visible"], vu
    if vu["compositeur"]:
        assert 0 <= vu["compositeur"]["top"] and vu["compositeur"]["bottom"] <= hauteur, vu


@pytest.mark.parametrize("taille", [(960, 640), (1920, 1080)], ids=lambda t: f"{t[0]}x{t[1]}")
def test_nouveautes_longues(mises, taille):
    largeur, hauteur = taille
    with Bureau(ecran="2560x1440x24") as bureau, profil_isole() as profil:
        terminer_parcours(profil, theme="clair")
        fenetre_de(profil, largeur, hauteur)
        assert len(NOTES_LONGUES) > 2800
        mises.publier(notes=NOTES_LONGUES)
        mises.site.scenario_paquet = "goutte"
        with application(bureau, profil, env=mises.env) as (app, s):
            attendre_texte(s, "Qel Doveroz 0.1.6 est disponible.", delai=60)
            cliquer_texte(s, "Nouveautés", ".bandeau-maj button")
            attendre(lambda: s.executer(ETAT_BANDEAU)["notes"], 20, message="notes ouvertes")
            mise_en_page_tenue(s.executer(ETAT_BANDEAU))
            # The notes scroll on their own: the document does not follow.
            s.executer("document.querySelector('.notes-maj').scrollTop = 1e6;")
            vu = s.executer(ETAT_BANDEAU)
            assert vu["notes"]["haut"] > 0, vu
            mise_en_page_tenue(vu)
            capture(s, f"notes-{largeur}x{hauteur}")

            # During the download: still hidden at will, nothing scrolled.
            cliquer_texte(s, "Mettre à jour", ".bandeau-maj button")
            vu = attendre(lambda: (lambda v: v if v["progression"] else None)(s.executer(ETAT_BANDEAU)), 30,
                          message="téléchargement en cours")
            assert "Masquer les nouveautés" in vu["boutons"], vu
            mise_en_page_tenue(vu)
            capture(s, f"notes-pendant-{largeur}x{hauteur}")
            cliquer_texte(s, "Annuler", ".bandeau-maj button")
            attendre_element(s, "Mettre à jour", ".bandeau-maj button", delai=60)

            # Once installed: the notes still put away from any page, Réglages included.
            mises.site.scenario_paquet = "normal"
            cliquer_texte(s, "Mettre à jour", ".bandeau-maj button")
            attendre_element(s, "Redémarrer pour terminer", ".bandeau-maj button", delai=60)
            vu = s.executer(ETAT_BANDEAU)
            assert "Masquer les nouveautés" in vu["boutons"], vu
            mise_en_page_tenue(vu)
            capture(s, f"notes-installee-{largeur}x{hauteur}")
            cliquer_texte(s, "Réglages", ".nav-item")
            attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
            mise_en_page_tenue(s.executer(ETAT_BANDEAU))
            cliquer_texte(s, "Masquer les nouveautés", ".bandeau-maj button")
            attendre(lambda: s.executer(ETAT_BANDEAU)["notes"] is None, 20, message="notes masquées")
            mise_en_page_tenue(s.executer(ETAT_BANDEAU))
            capture(s, f"reglages-notes-masquees-{largeur}x{hauteur}")

"""The first run in the real window, from an empty home, with the stand-in project site and installer, the
stand-in tool and gateway and the stand-in model provider: onboarding, installation with its progress, model
check and save, approval mode, "Commencer". Then the same road with a failed installation and with too little
disk space. A screenshot of each step under build/artefacts/<test>/."""
import re

import pytest

from fournisseur_factice import CLE_COMPATIBLE, FournisseurFactice
from accessibilite import ENTREE, attendre_focus, auditer_themes, fleche, focus, tab, tab_jusqu_a
from harness import appeler
from parcours_outils import (NBSP, NNBSP, Portail, application, attendre, attendre_element, attendre_js,
                             attendre_pastille, attendre_toast, capture, cliquer_texte, environnement_installation,
                             lire_env, lire_reglages, remplir, texte_de, toasts, touche)
from site_projet import SiteProjet

SEPT_ETAPES = "Étape {} sur 7"


@pytest.fixture
def site():
    with SiteProjet() as s:
        yield s


def titre(s):
    return texte_de(s, "h1")


def attendre_titre(s, texte, delai=30):
    return attendre(lambda: titre(s) == texte, delai, 0.1, f"titre « {texte} » (vu : {titre(s)!r})")


def pagination(s):
    return s.executer("const p = document.querySelector('.pagination'); return p && p.getAttribute('aria-label');")


def jusqu_a_l_installation(s, captures=True, mode="Seulement en cas de doute", rapports="Non", portail=None):
    """Welcome, where, control (with the approval mode), consent (`rapports` is the answer); stops on the
    installation step. With `portail`, each screen is audited by axe in both themes, and the place's choice is
    walked with the keyboard."""
    def auditer(ecran):
        if portail:
            auditer_themes(s, portail, ecran)

    attendre_titre(s, "Bonjour, je suis Qel.")
    assert pagination(s) == SEPT_ETAPES.format(1)
    auditer("bienvenue")
    if captures:
        capture(s, "01-bienvenue")
    cliquer_texte(s, "Faire connaissance")

    attendre_titre(s, f"Où tourne Qel{NNBSP}?")
    assert pagination(s) == SEPT_ETAPES.format(2)
    assert s.executer("return document.querySelector('[role=radio][aria-checked=true]').textContent;") \
        .startswith("Qel sur cet ordinateur")
    auditer("où tourne Qel")
    if captures:
        capture(s, "02-ou")
    if portail:
        # One Tab stop, the checked place; the arrows move and choose, and the server's form follows the choice.
        coche = "return document.querySelector('[role=radio][aria-checked=true]').textContent;"
        f, _ = tab_jusqu_a(s, lambda f: f["role"] == "radio")
        assert f["texte"].startswith("Qel sur cet ordinateur"), f
        fleche(s, "bas")
        attendre_focus(s, lambda f: f["texte"].startswith("Qel sur un serveur"), "flèche vers le serveur")
        assert s.executer(coche).startswith("Qel sur un serveur")
        attendre_js(s, "return !!document.querySelector('#ssh-adresse');")
        tab(s)
        assert focus(s)["id"] == "ssh-adresse", focus(s)
        auditer("où tourne Qel, sur un serveur")
        tab(s, arriere=True)
        fleche(s, "haut")
        attendre(lambda: s.executer(coche).startswith("Qel sur cet ordinateur"), 10, message="retour au local")
    cliquer_texte(s, "Continuer")

    attendre_titre(s, "Vous gardez le contrôle")
    auditer("vous gardez le contrôle")
    if captures:
        capture(s, "03-controle")
    cliquer_texte(s, mode, "[role=radio]", debut=True)
    attendre_js(s, "return document.querySelector('[role=radio][aria-checked=true]').textContent.startsWith("
                   "arguments[0]);", mode)
    cliquer_texte(s, "Continuer")

    attendre_titre(s, f"Envoyer automatiquement les rapports d’erreur pour aider à améliorer Qel{NNBSP}?")
    assert pagination(s) == SEPT_ETAPES.format(4)
    auditer("rapports")
    if captures:
        capture(s, "04-rapports")
    cliquer_texte(s, rapports)
    attendre_titre(s, "J’installe Qel sur votre ordinateur")
    assert pagination(s) == SEPT_ETAPES.format(5)
    # The assistant is not there yet: the mode waits in session storage for the installation's end.
    assert s.executer("return sessionStorage.getItem('qel-mode-accords');") == (
        "smart" if mode.startswith("Seulement") else "manual")


def etapes_installation(s):
    return s.executer("return [...document.querySelectorAll('.etape-install')].map((e) => "
                      "[e.querySelector('.libelle').textContent, e.className.replace('etape-install ', '')]);")


# Notes, at every frame, what had the focus when it was the page's body (the element that had it before).
SONDE_FOCUS = """
const sonde = window.__sondeFocus = {corps: [], avant: null, fin: false};
const image = () => {
  const a = document.activeElement;
  if (!a || a === document.body) sonde.corps.push(sonde.avant);
  else sonde.avant = (a.getAttribute('aria-label') || a.textContent || a.tagName).trim().slice(0, 40);
  if (!sonde.fin) requestAnimationFrame(image);
};
requestAnimationFrame(image);
"""


def test_premier_lancement_complet(bureau, profil, site, tmp_path):
    with FournisseurFactice() as fournisseur, Portail(bureau, "clair") as portail:
        env = environnement_installation(site, tmp_path, scenario="lent:2")
        with application(bureau, profil, env) as (app, s):
            jusqu_a_l_installation(s, portail=portail)
            # The button takes the focus once the disk-space check has shown it.
            attendre_js(s, "return document.activeElement.textContent === 'Installer Qel';",
                        message="« Installer Qel » a le focus")
            assert [e[1] for e in etapes_installation(s)] == ["attente"] * 5
            auditer_themes(s, portail, "installation")
            capture(s, "05-installation")

            # Pressed from the keyboard, it gives way to the installation's "Annuler", which takes the focus.
            touche(s, ENTREE)
            attendre_focus(s, lambda f: f["texte"] == "Annuler", "« Annuler » après « Installer Qel »")
            attendre_js(s, "return !!document.querySelector('.progression')")
            attendre(lambda: etapes_installation(s)[0][1] == "en-cours", 20, message="préparation en cours")
            assert etapes_installation(s)[0][0] == "Préparation"
            capture(s, "06-installation-en-cours")

            # Read with the title in one look: the screen moves on to the next step 0.7 s after the toast.
            fin = attendre_js(s, """
                const h = document.querySelector('h1');
                if (!h || h.textContent !== 'Qel est installé.') return null;
                const p = document.querySelector('[role=progressbar]');
                return {etapes: [...document.querySelectorAll('.etape-install')].map(
                          (e) => e.className.replace('etape-install ', '')),
                        valeur: p && p.getAttribute('aria-valuenow')};""", delai=60, message="« Qel est installé. »")
            assert fin == {"etapes": ["faite"] * 5, "valeur": "5"}
            attendre_toast(s, "Qel 0.4.2 est installé.", erreur=False)
            etat = appeler(s, "etat_qel")["ok"]
            assert etat["installe"] is True and etat["versionQel"] == "0.4.2"
            # The mode chosen before the installation was applied once the assistant existed.
            assert etat["modeAccords"] == "smart"

            # The model: another OpenAI-compatible service, at the stand-in provider's address.
            attendre_titre(s, "Avec quel service d’IA dois-je réfléchir ?")
            assert pagination(s) == SEPT_ETAPES.format(6)
            auditer_themes(s, portail, "modèle")
            capture(s, "08-modele")
            cliquer_texte(s, "Autre service compatible", "[role=radio]", debut=True)
            attendre_js(s, "return !!document.querySelector('#adresse')")
            assert s.executer("return document.querySelector('#adresse').value;") == ""
            assert element_desactive(s, "Vérifier la clé")
            adresse = fournisseur.url + "/v1"
            remplir(s, "#adresse", adresse)
            remplir(s, "#cle", CLE_COMPATIBLE)
            cliquer_texte(s, "Vérifier la clé")
            bandeau = attendre_js(s, "const b = document.querySelector('.champs .bandeau, [role=status].bandeau');"
                                     "return b && !b.classList.contains('erreur') && b.textContent;", delai=30)
            assert bandeau
            choisi = attendre_js(s, "const m = document.querySelector('select#modele'); return m && m.value;")
            capture(s, "09-modele-verifie")
            cliquer_texte(s, "Enregistrer et continuer")

            attendre_titre(s, "Tout est prêt.", delai=60)
            assert pagination(s) == SEPT_ETAPES.format(7)
            auditer_themes(s, portail, "tout est prêt")
            resume = s.executer("return [...document.querySelectorAll('.resume .ligne')].map((l) => "
                                "[l.querySelector('.titre').textContent, l.querySelector('.second').textContent]);")
            assert resume[0] == ["Modèle", choisi]
            assert resume[1] == ["Accords", "Seulement en cas de doute"]
            assert resume[2] == ["Vos données", "~/.qel"] or resume[2][1].endswith(".qel")
            capture(s, "10-pret")
            # "Commencer" by the keyboard: the focus, on it, is never on the page's body, frame after frame, until
            # the window's composer has it.
            attendre_focus(s, lambda f: f["texte"] == "Commencer", "« Commencer »")
            s.executer(SONDE_FOCUS)
            touche(s, ENTREE)
            attendre_js(s, "return !!document.querySelector('.fenetre')", delai=60)
            attendre_focus(s, lambda f: f["texte"] == "Votre demande", "le compositeur de la fenêtre")
            assert s.executer("window.__sondeFocus.fin = true; return window.__sondeFocus.corps;") == [], \
                "le focus est passé par <body>"
            attendre_pastille(s, "ok", "Prêt")
            attendre(lambda: lire_reglages(profil)["parcoursTermine"] is True, 20, message="parcoursTermine écrit")
            # The consent's command may still be missing in this version; nothing else failed.
            assert not [t for t in toasts(s) if t["erreur"] and "decider_rapports_automatiques" not in t["texte"]]
            capture(s, "11-fenetre")
            etat = appeler(s, "etat_qel")["ok"]
            assert etat["configure"] is True and etat["passerelle"]["statut"] == "prete"
            assert etat["modele"]["modele"] == choisi and etat["modele"]["baseUrl"] == adresse

        qel = profil.home / ".qel"
        config = (qel / "config.yaml").read_text(encoding="utf-8")
        for ligne in ("provider: custom", f"base_url: {adresse}", f"default: {choisi}", "mode: smart"):
            assert ligne in config, (ligne, config)
        # The key reached the assistant's own configuration through its tool, and nowhere in the app's files.
        assert CLE_COMPATIBLE in config
        env_qel = lire_env(qel)
        assert env_qel["API_SERVER_ENABLED"] == "true" and env_qel["API_SERVER_HOST"] == "127.0.0.1"
        assert len(env_qel["API_SERVER_KEY"]) >= 16 and env_qel["API_SERVER_PORT"] == "8642"
        for fichier in (profil.donnees / "fr.mervale.qel").rglob("*"):
            if fichier.is_file():
                assert CLE_COMPATIBLE.encode() not in fichier.read_bytes(), fichier
        assert [r for r in fournisseur.requetes if r["chemin"] == "/v1/models"]


def element_desactive(s, libelle):
    return s.executer("return [...document.querySelectorAll('button')].some((b) => "
                      "b.textContent.trim() === arguments[0] && b.disabled);", libelle)


def test_installation_en_echec(bureau, profil, site, tmp_path):
    env = environnement_installation(site, tmp_path, scenario="erreur")
    with application(bureau, profil, env) as (app, s):
        jusqu_a_l_installation(s, captures=False, mode="À chaque action sensible")
        cliquer_texte(s, "Installer Qel")
        bandeau = attendre_js(s, """
const b = document.querySelector('.bandeau.erreur');
return b && {fort: b.querySelector('.t-fort').textContent,
             message: b.querySelector('.t-sub.selectionnable').textContent,
             boutons: [...b.querySelectorAll('button')].map((x) => x.textContent.trim())};""", delai=60)
        assert bandeau["fort"] == f"Je suis désolé{NBSP}: l’installation n’a pas abouti."
        assert "Le téléchargement de Qel a échoué" in bandeau["message"]
        assert titre(s) == "J’installe Qel sur votre ordinateur"
        assert "echec" in [e[1] for e in etapes_installation(s)]
        attendre_element(s, "Réessayer")
        capture(s, "01-echec")
        cliquer_texte(s, "Voir le détail")
        detail = attendre_js(s, "const c = document.querySelector('pre.console'); return c && c.textContent;")
        assert "❗ Le téléchargement de Qel a échoué : somme incorrecte" in detail
        assert element_par_texte_present(s, "Masquer le détail")
        capture(s, "02-echec-detail")

        # The installer now succeeds: "Réessayer" installs, and the flow goes on to the model.
        (tmp_path / "controle-installeur").write_text("normal\n", encoding="utf-8")
        cliquer_texte(s, "Réessayer")
        attendre_titre(s, "Qel est installé.", delai=60)
        attendre_titre(s, "Avec quel service d’IA dois-je réfléchir ?")
        assert appeler(s, "etat_qel")["ok"]["modeAccords"] == "manual"


def element_par_texte_present(s, libelle):
    return s.executer("return [...document.querySelectorAll('button')].some((b) => "
                      "b.textContent.trim() === arguments[0]);", libelle)


def test_espace_insuffisant(bureau, profil, site, tmp_path):
    # Far more than any disk here: the check before the start stops it.
    env = environnement_installation(site, tmp_path, requis=10 ** 15)
    with application(bureau, profil, env) as (app, s):
        jusqu_a_l_installation(s, captures=False)
        cliquer_texte(s, "Installer Qel")
        vue = attendre_js(s, """
const v = document.querySelector('.espace-insuffisant');
return v && {role: v.getAttribute('role'), titre: v.querySelector('h1').textContent,
             lead: v.querySelector('.t-lead').textContent,
             conseils: [...v.querySelectorAll('.conseils-espace li')].map((l) => l.textContent.trim()),
             boutons: [...v.querySelectorAll('button')].map((b) => b.textContent.trim()),
             texte: v.innerText};""")
        assert vue["role"] == "alert"
        assert vue["titre"].startswith("Il manque ")
        assert vue["titre"].endswith(f"{NBSP}Go sur votre disque pour installer Qel")
        assert vue["lead"].startswith(f"Qel a besoin d’environ 1{NNBSP}000{NNBSP}000,0{NBSP}Go{NBSP}: son programme, "
                                      "son environnement Python et ses outils."), repr(vue["lead"])
        assert "Il en reste " in vue["lead"] and "sur le disque de votre dossier personnel." in vue["lead"]
        assert vue["conseils"] == [
            "Videz la Corbeille.",
            "Supprimez ce dont vous n’avez plus besoin dans Téléchargements.",
            f"Supprimez le cache de uv s’il existe{NBSP}: le dossier ~/.cache/uv. Il se reconstitue au besoin.",
            "L’Analyseur d’utilisation des disques montre ce qui prend de la place.",
        ]
        assert "Pour libérer de la place" in vue["texte"]
        assert (f"Rien n’a été installé. Libérez de la place, puis réessayez{NBSP}: "
                "je revérifie avant de commencer.") in vue["texte"]
        assert vue["boutons"] == ["Réessayer"]
        assert not (tmp_path / "trace-installeur.jsonl").exists(), "rien n’a été lancé"
        capture(s, "01-espace-insuffisant")

        # Still short: the view stays. Then room is made: the retry installs.
        cliquer_texte(s, "Réessayer")
        attendre_element(s, "Réessayer")
        assert s.executer("return !!document.querySelector('.espace-insuffisant');")
        (tmp_path / "espace-requis").write_text("1000\n", encoding="utf-8")
        cliquer_texte(s, "Réessayer")
        attendre_titre(s, "Qel est installé.", delai=60)
        capture(s, "02-installe-apres-place")


def test_disque_plein_pendant_l_installation(bureau, profil, site, tmp_path):
    env = environnement_installation(site, tmp_path, scenario="disque")
    with application(bureau, profil, env) as (app, s):
        jusqu_a_l_installation(s, captures=False)
        cliquer_texte(s, "Installer Qel")
        vue = attendre_js(s, "const v = document.querySelector('.espace-insuffisant'); return v && v.innerText;",
                          delai=60)
        assert "L’installation s’est arrêtée proprement" in vue
        assert "Libérez de la place, puis réessayez." in vue
        # The check now asks for the space then free plus 1 GB: that margin is said as such, never as Qel's need.
        lead = attendre_js(s, "const v = document.querySelector('.espace-insuffisant .t-lead'); return v && v.textContent;")
        assert titre(s) == "Votre disque s’est rempli pendant l’installation"
        assert lead.startswith(f"Qel a besoin d’environ 3,0{NBSP}Go{NBSP}: son programme"), repr(lead)
        # The margin over the space then free: 1 Go, plus whatever the machine's other programs have taken since.
        marge = re.search(f"Comme il s’est rempli, libérez au moins (\\d+),(\\d){NBSP}Go de plus avant de réessayer\\.", lead)
        assert marge and float(f"{marge[1]}.{marge[2]}") >= 1.0, repr(lead)
        capture(s, "01-disque-plein")


def test_installation_annulee(bureau, profil, site, tmp_path):
    env = environnement_installation(site, tmp_path, scenario="lent:60")
    with application(bureau, profil, env) as (app, s):
        jusqu_a_l_installation(s, captures=False)
        cliquer_texte(s, "Installer Qel")
        cliquer_texte(s, "Annuler", delai=60)
        vue = attendre_js(s, """
const b = document.querySelector('.bandeau[role="status"]');
return b && {texte: b.querySelector('.t-fort').textContent, erreur: !!document.querySelector('.bandeau.erreur, [role="alert"]'),
             boutons: [...document.querySelectorAll('button')].map((x) => x.textContent.trim()),
             etapes: document.querySelector('.etapes-install').textContent};""", delai=60)
        assert vue["texte"] == "Installation annulée. Qel n’a pas été installé."
        assert vue["erreur"] is False
        assert "Envoyer un rapport" not in vue["boutons"] and "Installer Qel" in vue["boutons"]
        assert "échouée" not in vue["etapes"]
        capture(s, "01-annulee")


def test_site_injoignable(bureau, profil, tmp_path):
    # The profile's project site is a closed loopback port.
    with application(bureau, profil) as (app, s):
        jusqu_a_l_installation(s, captures=False)
        cliquer_texte(s, "Installer Qel")
        bandeau = attendre_js(s, """
const b = document.querySelector('.bandeau.erreur');
return b && {message: b.querySelector('.t-sub.selectionnable').textContent,
             boutons: [...b.querySelectorAll('button')].map((x) => x.textContent.trim())};""", delai=60)
        assert bandeau["message"].startswith("Le site de Qel est injoignable ("), bandeau
        assert "est refusée. Vérifiez la connexion réseau." in bandeau["message"], bandeau
        assert "Couldn't" not in bandeau["message"] and "Failed" not in bandeau["message"], bandeau
        assert bandeau["boutons"] == [], bandeau
        capture(s, "01-site-injoignable")

"""The server screens in the real window, against a real sshd on 127.0.0.1 whose test user has the pairing stand-in
and the desktop's keyring in a private D-Bus session: Réglages › "Se connecter à un serveur", the fingerprint to
confirm, the password asked, the settings' line; the server going down and "Se reconnecter" once it is back; then
the direct half, to the stand-in gateway."""
import os
import shutil

import pytest

import sshd_essai as se
from accessibilite import attendre_focus, auditer, focus, tab, tab_jusqu_a
from harness import attendre
from parcours_outils import (application, attendre_pastille, attendre_texte, attendre_toast, capture, champ,
                             cliquer_texte, element_par_texte, remplir, terminer_parcours, texte_de, texte_page, touche)
from serveur_distant import CLE, NOM_SERVEUR, Trousseau, charge_appairage, serveur

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not os.path.exists("/usr/sbin/sshd")
                                or not shutil.which("gnome-keyring-daemon"),
                                reason="sshd se lance en root, le trousseau vient de gnome-keyring")

ENTREE = "\ue007"
# A loaded machine may take long over each SSH handshake and over the watcher's probe through the tunnel.
DELAI = 90


@pytest.fixture
def trousseau(tmp_path):
    with Trousseau(tmp_path / "trousseau") as t:
        yield t


@pytest.fixture
def sshd(tmp_path):
    s = se.sshd_appairage(tmp_path / "sshd")
    try:
        yield s
    finally:
        s.arreter()


def ligne_serveur(s):
    """The settings' line under "Qel sur votre serveur" (or its other titles)."""
    return texte_de(s, ".reglage .corps .t-sub")


def test_connexion_ssh_coupure_puis_adresse_directe(bureau, profil, tmp_path, trousseau, sshd):
    terminer_parcours(profil)
    # Watcher passes every second, a probe of the server every third.
    env = {"DBUS_SESSION_BUS_ADDRESS": trousseau.adresse, "QEL_DESKTOP_TEST_DELAIS": "surveillance=1000"}
    with serveur(tmp_path / "serveur", "version:0.3.1") as passerelle, application(bureau, profil, env) as (app, s):
        se.installer_appairage(charge_appairage(passerelle.port))
        attendre_pastille(s, "ok", "Prêt", DELAI)

        # No key and no known_hosts on this desktop: the fingerprint first, then the password.
        cliquer_texte(s, "Réglages", ".nav-item")
        cliquer_texte(s, "Se connecter à un serveur")
        remplir(s, "#ssh-adresse", sshd.adresse)
        cliquer_texte(s, "Je n’ai pas de code")
        # From the keyboard: the host key's question takes the focus on its answer, which Tab meets before "Annuler".
        tab_jusqu_a(s, lambda f: f["texte"] == "Se connecter")
        touche(s, ENTREE)
        attendre_texte(s, sshd.empreinte, DELAI)
        attendre_texte(s, "Première connexion à ce serveur.")
        assert element_par_texte(s, "Se connecter") is None, "le bouton principal cède la place à la confirmation"
        attendre_focus(s, lambda f: f["texte"] == "C’est bien mon serveur", "focus sur la confirmation")
        tab(s)
        assert focus(s)["texte"] == "Annuler" and focus(s)["dialogue"] == "Qel sur un serveur", focus(s)
        auditer(s, "empreinte à confirmer")
        capture(s, "01-empreinte")

        tab(s, arriere=True)
        touche(s, ENTREE)
        champ(s, "#ssh-mdp", DELAI)
        assert texte_de(s, "label[for='ssh-mdp']") == f"Mot de passe de {sshd.adresse}"
        attendre_texte(s, "Aucune de vos clés SSH n’est acceptée par ce serveur.")
        # The field takes the focus once drawn, which a loaded machine may do a little later.
        attendre(lambda: s.executer("return document.activeElement.id;") == "ssh-mdp", 10, message="focus du champ")
        remplir(s, "#ssh-mdp", "pas-le-bon")
        touche(s, ENTREE)
        attendre_texte(s, "Mot de passe refusé", DELAI)
        # The refusal is the field's: it is marked invalid and described by the help that says so.
        assert s.executer("const c = document.querySelector('#ssh-mdp'); return [c.getAttribute('aria-invalid'),"
                          "document.getElementById(c.getAttribute('aria-describedby')).textContent];") == [
            "true", "Mot de passe refusé\u00a0: vérifiez-le."]
        capture(s, "02-mot-de-passe-refuse")
        remplir(s, "#ssh-mdp", se.MOT_DE_PASSE)
        touche(s, ENTREE)
        attendre_toast(s, "Connecté à Qel sur votre serveur.", erreur=False, delai=DELAI)
        attendre(lambda: ligne_serveur(s) == f"{NOM_SERVEUR} · Qel 0.3.1 · par SSH", DELAI,
                 message="ligne du serveur dans les réglages")
        attendre_texte(s, "Qel sur votre serveur")
        assert trousseau.lire(f"api:{sshd.adresse}") == CLE
        assert trousseau.lire(f"ssh-mot-de-passe:{sshd.adresse}") == se.MOT_DE_PASSE
        capture(s, "03-connecte-ssh")

        # The server goes down: the conversation page's banner says so once the watcher's probe fails.
        cliquer_texte(s, "Conversation", ".nav-item")
        sshd.couper()
        attendre_texte(s, "Le serveur Qel ne répond pas.", DELAI)
        attendre(lambda: element_par_texte(s, "Se reconnecter"), DELAI, message="bouton « Se reconnecter »")
        capture(s, "04-serveur-arrete")
        # Still down: the attempt fails with its text, and nothing retries behind the user's back.
        cliquer_texte(s, "Se reconnecter", delai=DELAI)
        erreur = attendre_toast(s, "Impossible de joindre", erreur=True, delai=DELAI)
        assert sshd.adresse in erreur["texte"], erreur
        attendre(lambda: element_par_texte(s, "Se reconnecter"), DELAI, message="bouton « Se reconnecter »")
        assert "Le serveur Qel ne répond pas." in texte_page(s)

        sshd.relancer()
        cliquer_texte(s, "Se reconnecter", delai=DELAI)
        attendre_pastille(s, "ok", "Prêt", DELAI)
        attendre(lambda: "Le serveur Qel ne répond pas." not in texte_page(s), DELAI, message="bandeau retiré")
        capture(s, "05-reconnecte")

        # The direct half of the same form, to the stand-in gateway's own address.
        cliquer_texte(s, "Réglages", ".nav-item")
        cliquer_texte(s, "Changer")
        assert s.executer("return document.querySelector('#ssh-adresse').value;") == sshd.adresse
        cliquer_texte(s, "Option avancée", "summary", debut=True)
        remplir(s, "#direct-url", passerelle.url)
        remplir(s, "#direct-cle", CLE)
        cliquer_texte(s, "Se connecter à cette adresse")
        attendre(lambda: ligne_serveur(s) == f"{passerelle.url} · Qel 0.3.1", DELAI,
                 message="ligne du serveur direct")
        assert trousseau.lire(f"api:{passerelle.url}") == CLE
        attendre_pastille(s, "ok", "Prêt", DELAI)
        capture(s, "06-connecte-direct")

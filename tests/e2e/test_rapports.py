"""Problem reports in the real window, with the stand-in project site: the consent step of the first run (both
answers), the report dialog from the settings (preview, an e-mail address cleaned on the first click, the second
click sends, the site's reference), and the error screen of a rendering error with its report button.
Screenshots under build/artefacts/<test>/."""
import json

import pytest

from parcours_outils import (application, attendre, attendre_js, attendre_texte, capture, cliquer_texte,
                             environnement_installation, remplir, terminer_parcours, texte_de, titre_page, toasts,
                             touche)
from site_projet import SiteProjet
from test_premier_lancement import attendre_titre, jusqu_a_l_installation

INDISPONIBLE = "pas encore disponible"


@pytest.fixture
def site():
    with SiteProjet() as s:
        yield s


def env_rapports(site, racine):
    env = environnement_installation(site, racine)
    env["QEL_DESKTOP_RAPPORTS_URL"] = site.url + "/api/rapports"
    return env


@pytest.mark.parametrize("reponse, automatique", [("Non", False), ("Oui, les envoyer", True)])
def test_etape_du_consentement(bureau, profil, site, tmp_path, reponse, automatique):
    with application(bureau, profil, env_rapports(site, tmp_path)) as (app, s):
        jusqu_a_l_installation(s, captures=False, rapports=reponse)
        assert not any(INDISPONIBLE in t["texte"] for t in toasts(s))
        decision = json.loads((profil.home / ".qel/rapports.json").read_text())
        assert decision["automatique"] is automatique and decision["source"] == "qel-desktop"


def dialogue(s):
    return s.executer("const d = document.querySelector('[role=dialog]'); return d && d.innerText;")


# What the report dialog says its cleaning takes out, typographed.
RETIRES = ("Chemins personnels, clés et autres secrets, adresses e-mail et numéros de téléphone français en sont "
           "retirés.")


def test_dialogue_de_rapport(bureau, profil, site, tmp_path):
    terminer_parcours(profil)
    with application(bureau, profil, env_rapports(site, tmp_path)) as (app, s):
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
        cliquer_texte(s, "Signaler un problème")
        attendre(lambda: dialogue(s) and "Autre problème" in dialogue(s), 20, message="aperçu du rapport")
        assert "Qel Doveroz 0.1.5 · Qel " in dialogue(s)
        # What the dialog says is taken out of the description, and is: a phone number with the rest.
        assert RETIRES in texte_de(s, "#rapport-description + .aide"), texte_de(s, "#rapport-description + .aide")
        remplir(s, "#rapport-description", "La fenêtre se fige ; écrivez-moi à jean.dupont@exemple.fr ou au "
                                           "06 12 34 56 78")
        capture(s, "01-apercu")

        cliquer_texte(s, "Envoyer le rapport")
        attendre_js(s, "const v = document.querySelector('#rapport-description').value;"
                       "return v.includes('<e-mail retiré>') && v.includes('<téléphone retiré>');",
                    message="adresse et numéro retirés")
        assert "Des informations personnelles ont été retirées" in texte_de(s, "[role=dialog] [role=status]")
        assert site.rapports == []
        capture(s, "02-avis-nettoyage")

        cliquer_texte(s, "Envoyer le rapport")
        attendre(lambda: "Merci, le rapport est envoyé." in (dialogue(s) or ""), 20, message="rapport envoyé")
        assert texte_de(s, ".reference-rapport") == "R-42"
        corps = json.loads(site.rapports[0]["corps"])
        assert corps["message"] == "La fenêtre se fige ; écrivez-moi à <e-mail retiré> ou au <téléphone retiré>"
        assert corps["consentement"] is True and corps["etape"] == "autre"
        capture(s, "03-envoye")
        cliquer_texte(s, "Fermer")
        attendre(lambda: dialogue(s) is None, 10, message="dialogue fermé")


def test_echap_apres_un_envoi_refuse(bureau, profil, site, tmp_path):
    """A send the site refuses turns the send button disabled for a moment, which drops the focus out of the
    dialog: Escape still closes it."""
    terminer_parcours(profil)
    site.reponses_rapports.append((503, b'{"erreur":"indisponible"}'))
    with application(bureau, profil, env_rapports(site, tmp_path)) as (app, s):
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
        cliquer_texte(s, "Signaler un problème")
        attendre(lambda: dialogue(s) and "Autre problème" in dialogue(s), 20, message="aperçu du rapport")
        remplir(s, "#rapport-description", "La fenêtre se fige")
        cliquer_texte(s, "Envoyer le rapport")
        attendre_js(s, "return !!document.querySelector('[role=dialog] [role=alert]');", message="envoi refusé")
        # The dialog gives the focus to "Réessayer" once the refusal is drawn, in an effect that can come after the
        # alert is seen: waited for, so that the focus dropped below is not taken back behind the test's back.
        attendre_js(s, "const a = document.activeElement; return !!a && !!a.closest('[role=dialog]') && "
                       "a.textContent.trim() === 'Réessayer';", message="focus sur « Réessayer »")
        s.executer("if (document.activeElement && document.activeElement.closest('[role=dialog]')) "
                   "document.activeElement.blur();")
        assert s.executer("return document.activeElement === document.body;")
        touche(s, "\ue00c")
        attendre(lambda: dialogue(s) is None, 10, message="dialogue fermé par Échap")

# From now on, the snapshot the page reads has no gateway record: the next screen that draws it fails.
ETAT_CASSE = """
const canal = window.webkit.messageHandlers.qel;
window.__qelCanal = canal;
const origine = canal.postMessage;
canal.postMessage = function (message) {
  const r = origine.call(this, message);
  return message && message.cmd === 'etat_qel' ? Promise.resolve(r).then((v) => ({...v, passerelle: null})) : r;
};
return true;
"""


def test_barriere_erreur(bureau, profil, site, tmp_path):
    terminer_parcours(profil)
    (profil.home / ".qel/rapports.json").write_text('{"automatique": true}\n')
    with application(bureau, profil, env_rapports(site, tmp_path)) as (app, s):
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
        assert s.executer(ETAT_CASSE)
        # Turning automatic reports off makes the page read the snapshot again.
        cliquer_texte(s, "Rapports d’erreur automatiques", "label.reglage", debut=True)
        attendre_texte(s, "l’affichage a rencontré une erreur.")
        # The window's main area, its message an alert.
        assert s.executer("return !!document.querySelector('main.erreur-interface > [role=alert]');")
        attendre_texte(s, "Vous pouvez aussi envoyer un rapport")
        capture(s, "01-erreur")
        cliquer_texte(s, "Envoyer un rapport")
        attendre(lambda: dialogue(s) and "Autre problème" in dialogue(s), 20, message="aperçu du rapport")
        assert s.executer("return document.querySelector('#rapport-description').value;").startswith(
            "Erreur de l’interface : ")
        capture(s, "02-rapport-de-l-erreur")

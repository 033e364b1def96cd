"""The stylesheet as the real window computes it: an answer's headings, inline code and typing caret while it
streams, and the server connection form's own classes (its layout, the pairing-code area, the fingerprint line
and the folded advanced options). Screenshots under build/artefacts/<test>/."""
import json

from parcours_outils import (application, attendre, attendre_js, attendre_pastille, capture, cliquer_texte, remplir,
                             terminer_parcours, titre_page, touche)

ENTREE = "\ue007"

REPONSE = {"etapes": [
    {"evenement": {"event": "message.delta", "delta": "Un mot d’abord.\n\n## Étapes\n\nLancez `qel appairer` puis "}},
    {"attendre_arret": True},
]}


def styles(s, css, *proprietes, pseudo=None):
    return s.executer("""
const e = document.querySelector(arguments[0]);
if (!e) return null;
const c = getComputedStyle(e, arguments[2]);
return Object.fromEntries(arguments[1].map((p) => [p, c.getPropertyValue(p)]));""", css, list(proprietes), pseudo)


def couleur_qel(s):
    """`--qel` as the engine resolves a colour, for comparison with a computed colour."""
    return s.executer("""
const t = document.createElement('span');
t.style.color = 'var(--qel)';
document.body.append(t);
const c = getComputedStyle(t).color;
t.remove();
return c;""")


def test_texte_riche_pendant_l_ecriture(bureau, profil):
    terminer_parcours(profil)
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": [REPONSE], "reponses": []}), encoding="utf-8")
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        remplir(s, ".compositeur textarea", "Comment me connecter ?")
        touche(s, ENTREE)
        attendre_js(s, "return !!document.querySelector('.msg-qel .texte-riche p .curseur-ecriture');", delai=30)

        # A heading after a paragraph: 16 px, 14 px above it (not the engine's 1.17 em, nor the 10 px between
        # other blocks).
        # The page's title is its h1: the answer's first heading is an h2, whatever its number of "#".
        assert styles(s, ".msg-qel .texte-riche h2", "font-size", "margin-top") == {
            "font-size": "16px", "margin-top": "14px"}
        assert styles(s, ".msg-qel .texte-riche p + h2 + p", "margin-top") == {"margin-top": "10px"}
        code = styles(s, ".msg-qel .texte-riche p code", "border-top-left-radius", "border-bottom-right-radius")
        assert code == {"border-top-left-radius": "5px", "border-bottom-right-radius": "5px"}
        # The caret in the assistant's colour, which the answer's text is not.
        qel = couleur_qel(s)
        curseur = styles(s, ".msg-qel .texte-riche .curseur-ecriture", "background-color", "width", "height")
        assert curseur == {"background-color": qel, "width": "8px", "height": "16px"}
        assert styles(s, ".msg-qel .texte-riche p", "color")["color"] != qel
        capture(s, "01-reponse-en-cours")
        cliquer_texte(s, "Arrêter")
        attendre(lambda: not s.executer("return !!document.querySelector('.curseur-ecriture');"), 20,
                 message="réponse arrêtée")


def test_formulaire_serveur(bureau, profil):
    terminer_parcours(profil)
    with application(bureau, profil) as (app, s):
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
        cliquer_texte(s, "Se connecter à un serveur")
        attendre_js(s, "return !!document.querySelector('[role=dialog] .formulaire-serveur');", delai=20)

        assert styles(s, ".formulaire-serveur", "display", "flex-direction", "row-gap") == {
            "display": "flex", "flex-direction": "column", "row-gap": "16px"}
        # The main button keeps its width rather than stretching across the form.
        largeurs = s.executer("""
const f = document.querySelector('.formulaire-serveur');
const b = [...f.querySelectorAll(':scope > .btn')].find((x) => x.textContent === 'Se connecter');
return [b.getBoundingClientRect().width, f.getBoundingClientRect().width];""")
        assert largeurs[0] < largeurs[1] / 2
        # The pairing code: a real text area, not a one-line field's 44 px with no room above the text.
        zone = styles(s, "textarea#ssh-code.zone-code", "padding-top", "min-height", "word-break", "resize")
        assert zone == {"padding-top": "10px", "min-height": "64px", "word-break": "break-all", "resize": "vertical"}
        assert s.executer("return document.querySelector('#ssh-code').getBoundingClientRect().height;") >= 64
        sommaire = styles(s, "details.options-avancees > summary", "cursor", "font-weight")
        assert sommaire == {"cursor": "pointer", "font-weight": "600"}
        capture(s, "01-formulaire")

        cliquer_texte(s, "Option avancée", "summary", debut=True)
        attendre_js(s, "return document.querySelector('details.options-avancees').open;", delai=10)
        assert styles(s, ".options-avancees > .champ", "margin-top") == {"margin-top": "12px"}
        capture(s, "02-options-avancees")

        # A fingerprint line, placed in the form as the obstacle's banner places it.
        s.executer("""
const p = document.createElement('p');
p.className = 't-mono selectionnable empreinte';
p.textContent = 'SHA256:' + 'A'.repeat(43);
document.querySelector('.formulaire-serveur').append(p);""")
        empreinte = styles(s, ".formulaire-serveur .empreinte", "padding-left", "border-top-left-radius", "word-break",
                           "font-family")
        assert empreinte["padding-left"] == "10px" and empreinte["border-top-left-radius"] == "8px"
        assert empreinte["word-break"] == "break-all" and empreinte["font-family"] != ""

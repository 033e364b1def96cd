"""The page's zoom in the real window: Ctrl and +, =, -, 0 (real key presses through the X server) and Ctrl with
the wheel change the web view's zoom level from 50 % to 300 %; the level is kept in the window's own state beside
its geometry and comes back at the next start; at 200 % in the smallest window the page still fits, with its
composer and its navigation in view. Screenshots under build/artefacts/<test>/, at 960×640 and 1920×1080."""
import json

import pytest

from harness import Bureau, attendre
from parcours_outils import (application, attendre_js, attendre_pastille, capture, fenetre_de, profil_isole, remplir,
                             terminer_parcours, touche)

ENTREE = "\ue007"

# Room for the window manager's frame around the largest window.
ECRANS = {(960, 640): "1280x1024x24", (1920, 1080): "2560x1440x24"}


def echelle(s):
    """The zoom the page sees: the view's width in device pixels over its width in CSS pixels."""
    return s.executer("return window.outerWidth / window.innerWidth;")


def attendre_echelle(s, niveau):
    attendre(lambda: abs(echelle(s) - niveau) < 0.02, 20, message=f"zoom {niveau} (vu : {echelle(s)})")


def touches(bureau, fenetre, *combinaisons):
    """Real key presses, to the window that has the focus."""
    bureau.xdotool("windowactivate", "--sync", str(fenetre))
    for c in combinaisons:
        bureau.xdotool("key", "--clearmodifiers", c)


MISE_EN_PAGE = """
const vue = {l: innerWidth, h: innerHeight};
const r = (css) => { const e = document.querySelector(css); return e && e.getBoundingClientRect().toJSON(); };
const dedans = (b) => !!b && b.left >= -0.5 && b.top >= -0.5 && b.right <= vue.l + 0.5 && b.bottom <= vue.h + 0.5;
return {
  vue,
  defileDocument: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
  compositeur: dedans(r('.compositeur textarea')),
  barre: !document.querySelector('.barre-activite') || dedans(r('.barre-activite')),
  envoyer: dedans(r('.compositeur button')),
  titre: dedans(r('.entete h1')),
  nav: [...document.querySelectorAll('.laterale .nav-item')].map((e) => e.getBoundingClientRect().width > 0),
  repli: dedans(r('.rail button')),
  etatRail: (() => {
    const e = document.querySelector('.rail .etat-rail');
    return e && {dedans: dedans(e.getBoundingClientRect()), nom: e.getAttribute('title'),
                 pastille: 'État de Qel\u00a0: ' + document.querySelector('.etat-qel .texte-pastille').textContent};
  })(),
  fil: r('.fil'),
  laterale: r('.laterale'),
  principal: r('.principal'),
};"""


@pytest.mark.parametrize("taille", list(ECRANS), ids=lambda t: f"{t[0]}x{t[1]}")
def test_zoom(taille):
    largeur, hauteur = taille
    with Bureau(gestionnaire=True, ecran=ECRANS[taille]) as bureau, profil_isole() as profil:
        terminer_parcours(profil, theme="clair")
        fenetre_de(profil, largeur, hauteur)
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            fenetre = app.attendre_fenetre()
            assert abs(echelle(s) - 1) < 0.02
            if hauteur <= 860:
                # The pages make a row of icons, each named by its tooltip under the pointer: the row's first one,
                # by the window's left edge, is whole.
                bouton = s.executer("const b = [...document.querySelectorAll('.nav .nav-item')].find((e) => "
                                    "e.textContent.includes('Conversation') && !e.textContent.includes('Nouvelle'))"
                                    ".getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];")
                bureau.xdotool("mousemove", "--window", str(fenetre), str(int(bouton[0])), str(int(bouton[1])))
                bulle = attendre_js(s, "const i = [...document.querySelectorAll('.nav .infobulle')].find((e) => "
                                       "getComputedStyle(e).display !== 'none'); if (!i) return null;"
                                       "const r = i.getBoundingClientRect();"
                                       "return {texte: i.textContent, gauche: r.left, droite: r.right, l: innerWidth};",
                                    message="infobulle de « Conversation »")
                assert bulle["texte"] == "Conversation" and 0 <= bulle["gauche"] and bulle["droite"] <= bulle["l"], \
                    bulle
                capture(s, f"infobulle-conversation-{largeur}x{hauteur}")
                bureau.xdotool("mousemove", "--window", str(fenetre), str(largeur // 2), str(hauteur // 2))
            touches(bureau, fenetre, "ctrl+plus")
            attendre_echelle(s, 1.1)
            touches(bureau, fenetre, "ctrl+equal")
            attendre_echelle(s, 1.25)
            touches(bureau, fenetre, "ctrl+minus", "ctrl+minus")
            attendre_echelle(s, 1.0)
            touches(bureau, fenetre, "ctrl+KP_Subtract")
            attendre_echelle(s, 0.9)
            touches(bureau, fenetre, "ctrl+0")
            attendre_echelle(s, 1.0)
            # Ctrl with the wheel: one notch up is one step larger, and the page does not scroll instead.
            bureau.xdotool("mousemove", "--window", str(fenetre), str(largeur // 2), str(hauteur // 2))
            bureau.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
            attendre_echelle(s, 1.1)
            bureau.xdotool("keydown", "ctrl", "click", "5", "click", "5", "keyup", "ctrl")
            attendre_echelle(s, 0.9)
            # Held at the bounds.
            touches(bureau, fenetre, *["ctrl+minus"] * 6)
            attendre_echelle(s, 0.5)
            touches(bureau, fenetre, *["ctrl+plus"] * 14)
            attendre_echelle(s, 3.0)
            touches(bureau, fenetre, "ctrl+0", *["ctrl+plus"] * 5)
            attendre_echelle(s, 2.0)
        etat = json.loads(profil.fichier_geometrie.read_text())["principale"]
        assert etat["zoom"] == 2.0, etat

        # The next start comes back at 200 %, and the page holds in that room, empty and with a thread.
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            attendre_echelle(s, 2.0)
            for vue in ("accueil", "fil"):
                if vue == "fil":
                    remplir(s, ".compositeur textarea", "Bonjour")
                    touche(s, ENTREE)
                    attendre_js(s, "return document.querySelector('.barre-activite') && "
                                   "[...document.querySelectorAll('.msg-qel')].some((m) => "
                                   "m.textContent.includes('Bonjour'));", delai=60)
                vu = s.executer(MISE_EN_PAGE)
                capture(s, f"zoom-200-{vue}-{largeur}x{hauteur}")
                assert vu["vue"] == {"l": largeur // 2, "h": hauteur // 2}, vu
                # Nothing wider or taller than the window: the document itself never scrolls.
                assert vu["defileDocument"] == [vu["vue"]["l"], vu["vue"]["h"]], vu
                assert vu["compositeur"] and vu["envoyer"] and vu["titre"] and vu["barre"], vu
                # The thread keeps a good share of the height: several lines of the answer.
                assert vu["fil"]["height"] >= 0.45 * vu["vue"]["h"], vu
                if largeur // 2 > 600:
                    assert all(vu["nav"]) and not vu["repli"], vu
                    # The page keeps the larger share of the width.
                    assert vu["principal"]["width"] >= vu["laterale"]["width"], vu
                    continue
                # A narrow room: the sidebar folds behind its button, the page takes the rest of the width, and the
                # button opens the sidebar over the page, its navigation whole.
                assert vu["repli"] and not any(vu["nav"]), vu
                # Qel's state stays in view, in the rail: the state the sidebar's pill holds.
                assert vu["etatRail"]["dedans"] and vu["etatRail"]["nom"] == vu["etatRail"]["pastille"], vu
                assert vu["principal"]["width"] >= vu["vue"]["l"] - 48, vu
                s.executer("document.querySelector('.rail button').click();")
                attendre_js(s, "return [...document.querySelectorAll('.laterale .nav-item')].every((e) => "
                               "e.getBoundingClientRect().width > 0);", message="barre latérale ouverte")
                capture(s, f"zoom-200-{vue}-laterale-{largeur}x{hauteur}")
                s.executer("document.querySelector('.voile-laterale').click();")
                attendre_js(s, "return !document.querySelector('.voile-laterale');", message="barre latérale repliée")

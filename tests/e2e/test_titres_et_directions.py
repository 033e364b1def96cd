"""What the window says of a conversation, in the real window against the stand-in gateway, at 960×640 and
1920×1080: titles and messages in Arabic and Hebrew laid out right to left (the sidebar cuts an Arabic title at its
end, never at its first word), a 200-character title shown whole on hover in the header, and an older conversation
opened while Qel is stopped keeps its title and says why its messages are not shown, then shows them once Qel is
started. Screenshots under build/artefacts/<test>/."""
import json
import time

import pytest

from harness import Bureau, appeler, attendre
from parcours_outils import (application, attendre_js, attendre_pastille, attendre_texte, capture, cliquer_texte,
                            controle_sessions, deux_images, fenetre_de, pixels_png, profil_isole, recharger_page,
                            remplir, terminer_parcours)

ARABE = "مرحبا بكم في خدمة المساعدة الشخصية لترتيب الملفات والمجلدات على الحاسوب"
HEBREU = "שלום, אני רוצה לסדר את התיקייה של ההורדות לפי סוג הקובץ"
LONG = ("Préparation du déménagement de l’atelier, " + "cartons, inventaire et transport, " * 5)[:200].rstrip(", ")
ANCIENNE = "Recette du pain au levain"
# An answer that starts in Arabic, then lists French items, numbers French and Arabic items, and gives a command.
REPONSE_ARABE = ("أهلا! سأرتب الملفات حسب النوع.\n\n- Photos : 1 204 fichiers\n- Notes : 37 fichiers\n\n"
                 "1. Photos : 1 204 fichiers\n2. مرحبا بكم في خدمة\n3. Notes\n\n```\nls ~/Bureau\n```")


# How a text element is laid out: its direction, and whether its first word is inside the box it shows.
DISPOSITION = """
const e = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
if (!e) return null;
const texte = [...e.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
const boite = e.getBoundingClientRect();
let premierMot = null;
if (texte) {
  const debut = texte.textContent.search(/\\S/);
  const r = document.createRange();
  r.setStart(texte, debut);
  r.setEnd(texte, debut + texte.textContent.slice(debut).search(/\\s|$/));
  const m = r.getBoundingClientRect();
  premierMot = m.left >= boite.left - 0.5 && m.right <= boite.right + 0.5;
}
return {dir: e.getAttribute('dir'), direction: getComputedStyle(e).direction, premierMot,
        coupe: e.scrollWidth > e.clientWidth, titre: e.getAttribute('title'), texte: e.textContent};"""


# The pointer on the element: a title cut with an ellipsis gets its whole text as a tooltip then, and only then.
SURVOL = "document.querySelector(arguments[0]).dispatchEvent(new PointerEvent('pointerenter'));"


# The numbered items' first lines, their direction, and where their words start and end; the numbers painted in
# a colour of their own for the screenshot that finds them.
NUMEROS = """
const style = document.createElement('style');
style.id = 'numeros-essai';
style.textContent = '.msg-qel .texte-riche ol > li::marker { color: rgb(255, 0, 255); }';
document.head.append(style);
return [...document.querySelectorAll('.msg-qel .texte-riche ol > li')].map((li) => {
  const r = document.createRange();
  r.selectNodeContents(li);
  const b = r.getClientRects()[0];
  return {texte: li.textContent, direction: getComputedStyle(li).direction, gauche: b.left, droite: b.right,
          haut: b.top, bas: b.bottom, echelle: devicePixelRatio};
});"""


def ecarts_des_numeros(s):
    """Each numbered item with the distance, in CSS pixels, between its number (as a screenshot shows it) and its
    words, on the item's starting side."""
    items = s.executer(NUMEROS)
    deux_images(s)
    try:
        _, bpp, lignes = pixels_png(s.capture_png(), int(max(i["bas"] for i in items) * items[0]["echelle"]) + 2)
    finally:
        s.executer("document.getElementById('numeros-essai').remove();")
    for item in items:
        k = item["echelle"]
        xs = [x / k for y in range(int(item["haut"] * k), int(item["bas"] * k))
              for x in range(len(lignes[y]) // bpp)
              if lignes[y][x * bpp] > 200 and lignes[y][x * bpp + 1] < 90 and lignes[y][x * bpp + 2] > 200]
        assert xs, item
        item["ecart"] = min(xs) - item["droite"] if item["direction"] == "rtl" else item["gauche"] - max(xs)
    return items


def ligne(s, titre):
    return s.executer("return [...document.querySelectorAll('.conv-ligne:not([hidden]) .titre')]"
                      ".find((t) => t.textContent.trim() === arguments[0]) || null;", titre)


@pytest.mark.parametrize("taille", [(960, 640), (1920, 1080)], ids=lambda t: f"{t[0]}x{t[1]}")
def test_titres_et_directions(taille):
    largeur, hauteur = taille
    maintenant = time.time()
    sessions = [
        {"id": "s-ar", "title": ARABE, "last_active": maintenant - 60},
        {"id": "s-he", "title": None, "preview": HEBREU, "last_active": maintenant - 120},
        {"id": "s-long", "title": LONG, "last_active": maintenant - 180},
        {"id": "s-pain", "title": ANCIENNE, "last_active": maintenant - 400 * 86400},
    ]
    messages = {
        "s-ar": [{"role": "user", "content": ARABE, "timestamp": maintenant - 70},
                 {"role": "assistant", "content": REPONSE_ARABE, "timestamp": maintenant - 60}],
        "s-he": [{"role": "user", "content": HEBREU, "timestamp": maintenant - 120}],
        "s-long": [{"role": "user", "content": "Bonjour", "timestamp": maintenant - 180}],
    }
    pain = [{"role": "user", "content": "Quelle farine pour le levain ?", "timestamp": maintenant - 400 * 86400}]
    with Bureau(ecran="2560x1440x24") as bureau, profil_isole() as profil:
        terminer_parcours(profil, theme="clair")
        # The older conversation's messages outlive a restart of the stand-in (its file, read at every request).
        (profil.home / ".qel" / "passerelle-factice.json").write_text(json.dumps({"scenarios": [], "sessions": {
            "s-pain": {"messages": pain}}}), encoding="utf-8")
        fenetre_de(profil, largeur, hauteur)
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            controle_sessions(sessions=sessions, messages=messages)
            recharger_page(s)
            attendre(lambda: ligne(s, ANCIENNE), 30, message="liste des conversations")

            # The sidebar: an Arabic title right to left, cut at its end; a Hebrew preview likewise; an older
            # date with its year.
            ar = s.executer(DISPOSITION, ligne(s, ARABE))
            assert ar["dir"] == "auto" and ar["direction"] == "rtl" and ar["coupe"] and ar["premierMot"], ar
            he = s.executer(DISPOSITION, ligne(s, HEBREU))
            assert he["direction"] == "rtl" and he["premierMot"], he
            quand = s.executer("return [...document.querySelectorAll('.conv-item')].find((b) => "
                               "b.textContent.includes(arguments[0])).querySelector('.quand').textContent;", ANCIENNE)
            assert str(time.localtime(maintenant - 400 * 86400).tm_year) in quand, quand
            capture(s, f"01-laterale-{largeur}x{hauteur}")

            # The thread and the header of the Arabic conversation.
            cliquer_texte(s, ARABE, ".conv-item .titre")
            attendre_js(s, "return document.querySelectorAll('.msg-qel .texte-riche').length === 1;")
            moi = s.executer(DISPOSITION, ".msg-moi")
            assert moi["dir"] == "auto" and moi["direction"] == "rtl", moi
            # The answer's direction is each block's: the Arabic sentence right to left, the French items and the
            # command left to right.
            qel = s.executer("return [...document.querySelectorAll('.msg-qel .texte-riche :is(p, li, pre)')]"
                             ".map((e) => getComputedStyle(e).direction);")
            assert qel == ["rtl", "ltr", "ltr", "ltr", "rtl", "ltr", "ltr"], qel
            # Each number stands beside its item, on the item's own side, whatever the list's direction.
            for item in ecarts_des_numeros(s):
                assert 0 <= item["ecart"] < 30, item
            assert s.executer(DISPOSITION, ".entete h1")["titre"] is None
            s.executer(SURVOL, ".entete h1")
            entete = s.executer(DISPOSITION, ".entete h1")
            assert entete["direction"] == "rtl" and entete["premierMot"], entete
            assert entete["titre"] == (ARABE if entete["coupe"] else None), entete
            capture(s, f"02-fil-arabe-{largeur}x{hauteur}")

            # A 200-character title: cut in the header, whole on hover.
            cliquer_texte(s, LONG, ".conv-item .titre")
            attendre_js(s, "return document.querySelector('.entete h1').textContent === arguments[0];", LONG)
            s.executer(SURVOL, ".entete h1")
            assert s.executer("return document.querySelector('.entete h1').getAttribute('title');") == LONG
            entete = s.executer(DISPOSITION, ".entete h1")
            assert entete["coupe"] and entete["direction"] == "ltr", entete
            capture(s, f"03-titre-long-{largeur}x{hauteur}")

            # A search result found in an Arabic answer: its title and its excerpt right to left.
            remplir(s, ".recherche-conv input", "سأرتب")
            attendre_js(s, "return document.querySelector('.resultat .extrait');")
            assert s.executer(DISPOSITION, ".resultat .titre")["direction"] == "rtl"
            assert s.executer(DISPOSITION, ".resultat .extrait")["direction"] == "rtl"
            capture(s, f"04-recherche-{largeur}x{hauteur}")
            s.executer("const champ = document.querySelector('.recherche-conv input'); champ.value = '';"
                       "champ.dispatchEvent(new Event('input', {bubbles: true}));")

            # Qel stopped, an older conversation opened: its own title, a true state, the way to start Qel.
            appeler(s, "arreter_passerelle")
            attendre_pastille(s, "neutre", "À l’arrêt")
            cliquer_texte(s, ANCIENNE, ".conv-item .titre")
            attendre_texte(s, "Qel est à l’arrêt\u00a0: démarrez-le pour lire cette conversation.")
            vu = s.executer("""return {titre: document.querySelector('.entete h1').textContent,
                                       accueil: !!document.querySelector('.vide'),
                                       moi: document.querySelectorAll('.msg-moi').length};""")
            assert vu == {"titre": ANCIENNE, "accueil": False, "moi": 0}, vu
            capture(s, f"05-arretee-{largeur}x{hauteur}")
            cliquer_texte(s, "Démarrer Qel", ".fil-attente button")
            attendre_pastille(s, "ok", "Prêt")
            # The card's promise: the conversation opened is read from the new start of the gateway, at once.
            attendre_js(s, "return [...document.querySelectorAll('.msg-moi')].some((m) => "
                           "m.textContent === 'Quelle farine pour le levain ?');", delai=60)
            # The list is the new start's own (the stand-in's is not kept across its restart: set again, with the
            # older conversation's messages, which the list set by a test replaces its file's with).
            attendre_texte(s, "Aucune conversation pour l’instant.")
            controle_sessions(sessions=sessions, messages={**messages, "s-pain": pain})
            recharger_page(s)
            attendre_pastille(s, "ok", "Prêt")
            cliquer_texte(s, ANCIENNE, ".conv-item .titre")
            attendre_js(s, "return [...document.querySelectorAll('.msg-moi')].some((m) => "
                           "m.textContent === 'Quelle farine pour le levain ?');", delai=60)
            capture(s, f"06-lue-{largeur}x{hauteur}")

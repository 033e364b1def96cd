"""The sidebar's conversations in the real window against the stand-in gateway: listed pinned first then most
recent, filtered without accents or case, searched in the messages; renamed, pinned, archived with undo and
unarchived as the gateway's request log shows; deleted only after the 8 s undo delay; exported, and the file
revealed by the desktop's file manager. Then an answer read aloud with Qel's voice. Screenshots under
build/artefacts/<test>/."""
import json
import subprocess
import time
import urllib.request

import pytest

from harness import appeler, attendre
from parcours_outils import (NBSP, NNBSP, PASSERELLE, STAND_INS, application, attendre_pastille, attendre_toast, capture,
                             cliquer_texte, contraste, controle_sessions, fenetre_de, pixels_png, recharger_page, remplir,
                             terminer_parcours, toasts)

GATEWAY = PASSERELLE


def journal(methode=None):
    with urllib.request.urlopen(f"{GATEWAY}/__factice/journal", timeout=10) as r:
        return [e for e in json.loads(r.read()) if methode is None or e["methode"] == methode]


def changements():
    return [(e["chemin"].rsplit("/", 1)[-1], json.loads(e["corps"])) for e in journal("PATCH")]


def titres(s):
    return s.executer("return [...document.querySelectorAll('.conv-ligne:not([hidden]) .titre')].map((t) => t.textContent.trim());")


def menu(s, titre, entree, photo=None):
    s.executer("""
const [titre] = arguments;
const ligne = [...document.querySelectorAll('.conv-ligne:not([hidden])')].find((l) => l.querySelector('.titre').textContent.trim() === titre);
ligne.querySelector('.menu-conv-btn').click();""", titre)
    if photo:
        attendre(lambda: s.executer("return document.activeElement.closest('.menu-conv') !== null;"), 10)
        capture(s, photo)
    cliquer_texte(s, entree, ".menu-conv button")


def recherches_envoyees():
    return [e["parametres"]["q"] for e in journal("GET") if e["chemin"] == "/api/sessions/search"]


def test_laterale_conversations(bureau, profil):
    maintenant = time.time()
    sessions = [
        {"id": "s-ete", "title": "Été à Lyon", "preview": "les vacances", "last_active": maintenant - 300},
        {"id": "s-pain", "title": "Recette du pain", "preview": "farine", "last_active": maintenant - 7200},
        {"id": "s-notes", "title": "Notes", "pinned": True, "last_active": maintenant - 10 * 86400},
        {"id": "s-vieille", "title": "Ancienne", "archived": True, "last_active": maintenant - 30 * 86400},
    ]
    messages = {"s-ete": [{"role": "user", "content": "Où acheter du bon pain à Lyon ?", "timestamp": maintenant}]}
    terminer_parcours(profil, theme="clair")
    journal_bureau = profil.home / "bureau.jsonl"
    gestionnaire = subprocess.Popen(
        ["/usr/bin/python3", str(STAND_INS / "bureau_factice.py"), "--journal", str(journal_bureau), "--gestionnaire"],
        stdout=subprocess.PIPE, text=True, env={**bureau._env_outils()})
    try:
        assert gestionnaire.stdout.readline().strip() == "pret"
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            controle_sessions(sessions=sessions, messages=messages)
            recharger_page(s)
            attendre(lambda: titres(s) == ["Notes", "Été à Lyon", "Recette du pain"], 30,
                     message=f"liste {appeler(s, 'lister_conversations')}")
            capture(s, "01-laterale")

            # Local filter: accents and case do not count.
            remplir(s, ".recherche-conv input", "ETE")
            attendre(lambda: titres(s) == ["Été à Lyon"], 10, message="filtre")
            # A word found in the messages of a conversation not listed.
            remplir(s, ".recherche-conv input", "pain")
            attendre(lambda: s.executer("return [...document.querySelectorAll('.resultat .titre')]"
                                        ".map((t) => t.textContent);") == ["Été à Lyon"], 10, message="recherche")
            assert titres(s) == ["Recette du pain"], s.executer(
                "return document.querySelector('.recherche-conv input').value;")
            # One search per pause in the typing: a slow machine may also have asked for "ETE" or part of a word,
            # whose answer shows the same result before the search for the whole word is sent.
            attendre(lambda: recherches_envoyees()[-1:] == [["pain"]], 10, message="recherche du mot entier")
            demandes = recherches_envoyees()
            assert all(q[0] in ("ET", "ETE", "pa", "pai") for q in demandes[:-1]), demandes
            capture(s, "02-recherche")
            s.executer("""
const champ = document.querySelector('.recherche-conv input');
champ.value = '';
champ.dispatchEvent(new Event('input', {bubbles: true}));""")

            menu(s, "Recette du pain", "Renommer", photo="03-menu")
            # Typed into the field, then Enter (a WebDriver clear would blur the field, which commits it empty).
            s.executer("""
const champ = document.querySelector('input.renommage');
champ.value = 'Pain au levain';
champ.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));""")
            attendre_toast(s, "Conversation renommée.")
            menu(s, "Été à Lyon", "Épingler")
            attendre_toast(s, "Conversation épinglée")
            menu(s, "Notes", "Archiver")
            attendre_toast(s, "Conversation archivée.")
            cliquer_texte(s, "Annuler", ".toast button")
            attendre(lambda: len(changements()) == 4, 10, message="annulation")
            assert changements() == [
                ("s-pain", {"title": "Pain au levain"}),
                ("s-ete", {"pinned": True}),
                ("s-notes", {"archived": True, "pinned": False}),
                ("s-notes", {"archived": False, "pinned": True}),
            ]
            attendre(lambda: titres(s) == ["Été à Lyon", "Notes", "Pain au levain"], 10, message="liste après")

            cliquer_texte(s, "Archivées", ".lien-archivees")
            attendre(lambda: titres(s) == ["Ancienne"], 20, message="archivées")
            menu(s, "Ancienne", "Désarchiver")
            attendre_toast(s, "Conversation désarchivée.")
            assert changements()[-1] == ("s-vieille", {"archived": False})
            cliquer_texte(s, "Récentes", ".retour-liste")
            attendre(lambda: "Ancienne" in titres(s), 20, message="désarchivée")

            # Deletion: asked, hidden at once, sent only once the undo delay has passed since the confirmation (the
            # stand-in's clock against the test's: a bound a busy machine can only make later, never break).
            menu(s, "Pain au levain", "Supprimer…")
            confirmation = time.time()
            cliquer_texte(s, "Supprimer", "[role='alertdialog'] button")
            attendre(lambda: "Pain au levain" not in titres(s), 10, message="ligne masquée")
            attendre_toast(s, "supprimée.")
            capture(s, "04-suppression-en-attente")
            suppressions = attendre(lambda: journal("DELETE"), 60, 0.2, "suppression envoyée")
            assert [e["chemin"] for e in suppressions] == ["/api/sessions/s-pain"]
            assert suppressions[0]["t"] - confirmation >= 8

            # Export, and the file shown by the file manager.
            menu(s, "Été à Lyon", "Exporter en Markdown")
            toast = attendre_toast(s, "Exportée dans")
            dossier = profil.home.name
            assert toast["texte"].startswith(f"Exportée dans «{NNBSP}{dossier}{NNBSP}»{NBSP}: Qel - Été à Lyon - "), toast
            assert toast["texte"].endswith(".md Afficher"), toast
            capture(s, "05-export")
            cliquer_texte(s, "Afficher", ".toast button")
            attendre(lambda: journal_bureau.exists() and journal_bureau.read_text().strip(), 30, message="ShowItems")
            vu = json.loads(journal_bureau.read_text().splitlines()[-1])
            assert vu["service"] == "ShowItems", vu
            assert not [t for t in toasts(s) if t["erreur"]]
    finally:
        gestionnaire.terminate()
        gestionnaire.wait(5)


LONG = "Préparer le dossier de candidature pour le master de sciences cognitives à Lyon"

# The rows of the list wholly in its visible height, and what the long title's row shows.
VUE_LISTE = """
const liste = document.querySelector('.conversations');
if (!liste) return {total: 0};
const boite = liste.getBoundingClientRect();
const lignes = [...document.querySelectorAll('.conv-ligne:not([hidden])')].filter((l) => {
  const r = l.getBoundingClientRect();
  return r.top >= boite.top - 0.5 && r.bottom <= boite.bottom + 0.5;
});
const [long] = arguments;
const bouton = [...document.querySelectorAll('.conv-item')].find((b) => b.textContent.includes(long.slice(0, 12)));
if (!bouton) return {total: 0};
const titre = bouton.querySelector('.titre');
const style = getComputedStyle(titre);
// The tooltip is given while the pointer is on the row, when its title is cut.
bouton.dispatchEvent(new PointerEvent('pointerenter'));
return {vues: lignes.length, total: document.querySelectorAll('.conv-ligne:not([hidden])').length, bulle: bouton.title,
        coupe: titre.scrollWidth > titre.clientWidth, bloc: !style.display.includes('flex'),
        points: style.textOverflow};"""


def ecart_du_bonjour(s):
    """The contrast of "Bonjour," on the empty page's lens: its colour against the lightest background pixel of a
    band just above the text, in a screenshot."""
    vu = s.executer("""
const e = document.querySelector('.vide .dessus .t-lead');
const r = e.getBoundingClientRect();
return {texte: e.textContent, couleur: getComputedStyle(e).color, x: r.left, y: r.top, l: r.width,
        echelle: devicePixelRatio};""")
    assert vu["texte"] == "Bonjour,", vu
    couleur = [int(v) for v in vu["couleur"][vu["couleur"].index("(") + 1:-1].split(",")[:3]]
    k = vu["echelle"]
    largeur, bpp, lignes = pixels_png(s.capture_png(), int((vu["y"] + 1) * k) + 1)
    fond = [lignes[y][x * bpp:x * bpp + 3] for y in range(int((vu["y"] - 6) * k), int((vu["y"] - 1) * k))
            for x in range(int(vu["x"] * k), int((vu["x"] + vu["l"]) * k))]
    return min(contraste(couleur, px) for px in fond)


@pytest.mark.parametrize("taille, vues_min", [((960, 640), 4), ((1240, 800), 6)])
def test_liste_a_la_hauteur(bureau, profil, taille, vues_min):
    """The list gets the sidebar's remaining height; a long title ends in an ellipsis and shows whole on hover;
    the empty page's greeting reads at 4.5:1 at least in the light theme."""
    maintenant = time.time()
    sessions = [{"id": f"s-{i}", "title": f"Conversation numéro {i + 1}", "last_active": maintenant - 600 * i}
                for i in range(18)]
    sessions.insert(0, {"id": "s-long", "title": LONG, "last_active": maintenant})
    terminer_parcours(profil, theme="clair")
    fenetre_de(profil, *taille)
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        assert ecart_du_bonjour(s) >= 4.5
        controle_sessions(sessions=sessions)
        recharger_page(s)
        attendre(lambda: s.executer(VUE_LISTE, LONG)["total"] == 19, 30, message="liste complète")
        vu = s.executer(VUE_LISTE, LONG)
        assert vu["vues"] >= vues_min and vu["bulle"] == LONG and vu["coupe"] and vu["bloc"], vu
        assert vu["points"] == "ellipsis", vu
        capture(s, f"laterale-{taille[0]}x{taille[1]}")

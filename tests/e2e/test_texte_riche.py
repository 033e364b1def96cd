"""An answer written in full Markdown, in the real window at its smallest size (960×640), light and dark: a table
(drawn as a table while its rows still arrive), a list inside a numbered list with task items, nested quotes, a
rule, a table wider than the column that scrolls in its own box while the page does not, and the "Copier"
buttons of a code block (the web view's clipboard) and of the finished answer (the program's own command, the web
one refused), checked by pasting into the composer.
Screenshots under build/artefacts/<test>/."""
import json

import pytest

from parcours_outils import (application, attendre, attendre_js, attendre_pastille, capture, remplir,
                             terminer_parcours, touche)
from passerelle_outils import lever_barriere

ENTREE = "\ue007"

DEBUT = ("Voici le point sur votre bureau.\n\n"
         "| Type | Nombre | Taille |\n|:-----|:------:|-------:|\n| Photos | 1 204 | 3,2 Go |\n")
SUITE = ("| Notes | 37 | 12 Mo |\n\n"
         "1. Trier les dossiers\n   - les photos d’abord\n   - puis les notes\n     - [x] relues\n"
         "     - [ ] classées\n2. Archiver le reste\n\n"
         "> Une citation, comme on en trouve dans les réponses.\n> > Et une réponse à cette citation.\n\n"
         "---\n\n## Détail par dossier\n\n"
         "| Dossier | Chemin | Taille | Fichiers | Dernière modification | Remarque |\n"
         "|---|---|--:|--:|---|---|\n"
         "| Photos | /home/utilisateur/Images/Vacances/2025/été/plage | 3,2 Go | 1 204 | 12 août 2025 "
         "| à trier par date puis par lieu |\n"
         "| Notes | /home/utilisateur/Documents/Notes/réunions/hebdomadaires | 12 Mo | 37 | 3 septembre 2025 "
         "| à relire avant l’archivage |\n\n"
         "```sh\ntar -czf archive.tar.gz ~/Bureau/tri\n```\n\n"
         "Voir https://exemple.fr/aide pour la suite.")
CODE = "tar -czf archive.tar.gz ~/Bureau/tri"


def morceaux(texte, taille=40):
    return [{"evenement": {"event": "message.delta", "delta": texte[i:i + taille]}}
            for i in range(0, len(texte), taille)]


def fenetre_de(profil, largeur, hauteur):
    profil.fichier_geometrie.parent.mkdir(parents=True, exist_ok=True)
    profil.fichier_geometrie.write_text(json.dumps({"principale": {
        "width": largeur, "height": hauteur, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": False,
        "visible": True, "decorated": True, "fullscreen": False}}))


FORME = """
const r = document.querySelector('.msg-qel .texte-riche');
const large = r.querySelectorAll('.table-defilante')[1];
const fil = document.querySelector('.fil');
return {
  tetes: [...r.querySelectorAll('table')].map((t) => [...t.querySelectorAll('th')].length),
  sousListe: [...r.querySelectorAll(':scope > .faisceau > .groupe > ol > li > ul > li')].map((li) => li.firstChild.textContent),
  cases: [...r.querySelectorAll('input[type=checkbox]')].map((c) => [c.checked, c.disabled]),
  citations: r.querySelectorAll('blockquote > blockquote').length,
  regle: r.querySelectorAll(':scope > .faisceau > .groupe > hr').length,
  titre: r.querySelector('h2') && r.querySelector('h2').textContent,
  tableDeborde: large.scrollWidth > large.clientWidth + 20,
  filDeborde: fil.scrollWidth > fil.clientWidth,
  pageDeborde: document.scrollingElement.scrollWidth > document.scrollingElement.clientWidth,
};"""


def montrer(s, css, index=0):
    """Scrolls the thread (and only it: scrollIntoView would also move the window's fixed layout) to put that
    element of the answer near its top."""
    s.executer("""
const e = document.querySelectorAll('.msg-qel .texte-riche ' + arguments[0])[arguments[1]];
const f = document.querySelector('.fil');
f.scrollTop += e.getBoundingClientRect().top - f.getBoundingClientRect().top - 12;""", css, index)


def coller(bureau, s):
    """What the clipboard holds, pasted into the emptied composer with the keyboard."""
    remplir(s, ".compositeur textarea", "x")
    s.executer("const t = document.querySelector('.compositeur textarea'); t.focus(); t.select();")
    bureau.xdotool("key", "ctrl+v")
    return attendre_js(s, "const v = document.querySelector('.compositeur textarea').value;"
                          " return v !== 'x' && v;", delai=10)


@pytest.mark.parametrize("theme", ["clair", "sombre"])
def test_reponse_en_markdown(bureau, profil, theme):
    terminer_parcours(profil, theme=theme)
    fenetre_de(profil, 960, 640)
    plan = {"etapes": [*morceaux(DEBUT), {"barriere": "table-vue"}, *morceaux(SUITE), {"fin": "completed"}]}
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": [plan], "reponses": []}), encoding="utf-8")
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        remplir(s, ".compositeur textarea", "Fais le point sur mon bureau")
        touche(s, ENTREE)
        # The first table, its rows still arriving: a table already, no pipes shown.
        attendre_js(s, "return document.querySelectorAll('.msg-qel .texte-riche td').length === 3;", delai=30)
        assert "|" not in s.executer("return document.querySelector('.msg-qel .texte-riche').textContent;")
        assert s.executer("return !!document.querySelector('.msg-qel .texte-riche .curseur-ecriture');")
        capture(s, f"01-table-en-cours-{theme}")
        lever_barriere(profil.home, "table-vue")

        attendre_js(s, "return !!document.querySelector('.msg-qel .actions-msg [title=\"Copier\"]');", delai=30)
        forme = s.executer(FORME)
        assert forme == {"tetes": [3, 6], "sousListe": ["les photos d’abord", "puis les notes"],
                         "cases": [[True, True], [False, True]], "citations": 1, "regle": 1,
                         "titre": "Détail par dossier", "tableDeborde": True, "filDeborde": False,
                         "pageDeborde": False}, forme
        montrer(s, "table")
        capture(s, f"02-table-listes-{theme}")
        montrer(s, "blockquote")
        capture(s, f"03-citation-regle-{theme}")
        # The wide table scrolls within itself; its scrollbar, which the engine lays over the box's content, has
        # room of its own under the last row, whose words it does not cover.
        montrer(s, "h2")
        decale, dessous = s.executer("""
const t = document.querySelectorAll('.msg-qel .table-defilante')[1];
t.scrollLeft = t.scrollWidth;
const r = document.createRange();
r.selectNodeContents(t.querySelector('tbody tr:last-child'));
return [t.scrollLeft, t.getBoundingClientRect().bottom - Math.max(...[...r.getClientRects()].map((b) => b.bottom))];""")
        assert decale > 0 and dessous >= 12, (decale, dessous)
        capture(s, f"04-table-large-defilee-{theme}")
        if theme == "sombre":
            return

        # "Copier" on the code block, then on the answer: the clipboard holds the code, then the Markdown.
        montrer(s, ".bloc-code")
        capture(s, "05-bloc-code")
        s.cliquer(s.trouver(".msg-qel .bloc-code .bouton-copier"))
        attendre(lambda: s.executer("return document.querySelector('.msg-qel .bloc-code .bouton-copier')"
                                    ".textContent.trim();") == "Copié", 10, message="« Copié »")
        capture(s, "06-bloc-code-copie")
        assert coller(bureau, s) == CODE
        # Where the web view refuses its clipboard, the program's own command copies.
        s.executer("Object.defineProperty(navigator, 'clipboard', {configurable: true,"
                   " value: {writeText: () => Promise.reject(new Error('refus'))}});")
        s.cliquer(s.trouver(".msg-qel .actions-msg [title=\"Copier\"]"))
        attendre_js(s, "return !!document.querySelector('.msg-qel .actions-msg [title=\"Copié\"]');", delai=10)
        assert coller(bureau, s) == DEBUT + SUITE

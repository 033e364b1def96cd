"""Long answers of every ordinary shape (reponses_longues.py: many short paragraphs, long and nested lists, a code
block of hundreds of kilobytes, many headings, links and emphases, a wide table, a long quote), each streamed by the
stand-in gateway in 64 KB pieces into the real window, in a new conversation of one window: every letter and digit
of the answer is on screen, in order, no error screen shows, and a second question is answered after it. Not timed:
the figures are `make bench`'s (bench/reponses.py). Screenshots under build/artefacts/<test>/."""
import json

import pytest

from harness import Bureau
from parcours_outils import (application, attendre_js, attendre_pastille, capture, envoyer, profil_isole,
                             terminer_parcours, titre_page, touche)
from reponses_longues import familles

PIECE = 64 * 1024
# A quarter of the bench's sizes: each answer is still several pieces, thousands of blocks, items or lines.
FAMILLES = familles(0.25)
SECONDE = "Deuxième réponse, **bien** formée."


def morceaux(texte):
    return [{"evenement": {"event": "message.delta", "delta": texte[i:i + PIECE]}}
            for i in range(0, len(texte), PIECE)]


@pytest.fixture(scope="module")
def fenetre():
    """One window for all the answers; `runs` counts the runs asked of the stand-in gateway, which takes its
    scripts in turn."""
    with Bureau() as bureau, profil_isole() as profil:
        terminer_parcours(profil)
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            yield {"session": s, "profil": profil, "runs": 0}


def scripts(fenetre, *textes):
    """The next runs stream these texts, in turn."""
    taches = [{"etapes": [*morceaux(t), {"fin": "completed"}]} for t in textes]
    (fenetre["profil"].home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": [{}] * fenetre["runs"] + taches}), encoding="utf-8")


def demander(fenetre, question):
    envoyer(fenetre["session"], question)
    fenetre["runs"] += 1


# The n-th answer (from 1) once finished and drawn whole (a text that outran drawing is caught up over the next
# frames): its text, and whether the page still stands.
FINIE = """
const r = document.querySelectorAll('.msg-qel .contenu');
const el = r[arguments[0] - 1];
if (!el || !el.querySelector('.actions-msg') || el.querySelector('[aria-busy]')) return null;
return {secours: !!el.querySelector('.texte-secours'), erreur: !!document.querySelector('.erreur-interface'),
        compositeur: !!document.querySelector('.compositeur textarea')};
"""

# Where the letters and digits of the text stop showing, in order, in the n-th answer (null when they all show):
# markup is no word, a link's address shows only in its tooltip, a fence's language and a list's numbers are not
# the text's words.
MANQUE = """
const [n, texte] = arguments;
const lettres = (t) => t.replace(/[^\\p{L}\\p{N}]/gu, '');
const attendu = lettres(texte.replace(/^```.*$/gm, '').replace(/\\]\\([^)\\s]*\\)/g, '').replace(/^\\d+\\. /gm, ''));
const vu = lettres(document.querySelectorAll('.msg-qel .texte-riche')[n - 1].textContent);
let k = 0;
for (let i = 0; i < attendu.length; i++) {
  k = vu.indexOf(attendu[i], k);
  if (k === -1) return {lettre: i, sur: attendu.length, attendu: attendu.slice(i, i + 40)};
  k++;
}
return null;
"""


@pytest.mark.parametrize("nom", list(FAMILLES), ids=lambda nom: nom.replace(" ", "-"))
def test_reponse_longue(fenetre, nom):
    s = fenetre["session"]
    texte = FAMILLES[nom].texte
    touche(s, "n", "ctrl")
    attendre_js(s, "return document.querySelector('.msg-qel') === null;", message="nouvelle conversation")
    assert titre_page(s) == "Nouvelle conversation"
    scripts(fenetre, texte, SECONDE)
    demander(fenetre, f"Écris longuement : {nom}")
    etat = attendre_js(s, FINIE, 1, delai=300, message=f"« {nom} » dessinée entière")
    assert etat == {"secours": False, "erreur": False, "compositeur": True}, etat
    assert s.executer(MANQUE, 1, texte) is None
    capture(s, "01-fin")
    # The page took it: a second question is typed and answered, formatted.
    demander(fenetre, "Et ensuite ?")
    attendre_js(s, FINIE, 2, delai=60, message="deuxième réponse")
    assert s.executer("return document.querySelectorAll('.msg-qel .texte-riche')[1].querySelector('strong')"
                      ".textContent;") == "bien"

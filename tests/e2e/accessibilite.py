"""Accessibility checks of the real window, on top of harness.py and parcours_outils.py.

- `auditer(session, ecran)`: axe-core (the page's npm dev dependency, web/node_modules/axe-core) injected through
  WebDriver and run on the whole page as it stands, with its default rules (WCAG A and AA, and best practices);
  any violation fails the test with, for each rule, its id, impact and help, and the elements it names.
- `auditer_themes(session, portail, ecran)`: the same in the light and the dark theme, switched through the
  desktop portal's colour scheme (the settings' theme must be "systeme"); the page is left in the light theme.
- Keyboard: `tab(session, arriere=False)`, `fleche(session, nom)`, `focus(session)` (what has the focus:
  {"texte", "role", "id", "classes", "dans", "dialogue"}, "texte" its label, else its text, else its tooltip, where "dans" is the role of the dialog, menu or
  radio group around it, else "toasts", "aside" or "main", and "dialogue" the name of the modal dialog around it),
  `tab_jusqu_a(session, script)` presses Tab until a script about `document.activeElement` holds.
"""
import json

from harness import SOURCES, attendre
from parcours_outils import etat_page, touche

AXE = SOURCES / "web" / "node_modules" / "axe-core" / "axe.min.js"

_LANCER = """
const fini = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
  (r) => fini(r.violations.map((v) => ({
    id: v.id, impact: v.impact, aide: v.help,
    noeuds: v.nodes.map((n) => ({cible: n.target.join(' '), html: n.html.slice(0, 160), resume: n.failureSummary})),
  }))),
  (e) => fini({erreur: String(e)}));
"""


def _injecter(session):
    if not session.executer("return typeof window.axe === 'object';"):
        if not AXE.exists():
            raise AssertionError(f"axe-core manque ({AXE}) : lancez « npm --prefix web ci ».")
        session.executer(AXE.read_text(encoding="utf-8") + "\n;return true;")


def decrire(violations):
    lignes = []
    for v in violations:
        lignes.append(f"- {v['id']} ({v['impact']}) : {v['aide']}")
        for n in v["noeuds"][:6]:
            lignes.append(f"    {n['cible']} — {n['html']}")
            if n["resume"]:
                lignes.append("      " + " ".join(n["resume"].split())[:300])
        if len(v["noeuds"]) > 6:
            lignes.append(f"    … et {len(v['noeuds']) - 6} autres")
    return "\n".join(lignes)


# True once no transition or finite animation runs: colours met halfway through a theme's transition, or a dialog
# fading in, are not the ones the screen settles on.
_AU_REPOS = """
return document.getAnimations().every((a) => a.playState !== 'running'
  || a.effect.getComputedTiming().endTime === Infinity);
"""


def auditer(session, ecran):
    """Runs axe on the page once it is still; returns nothing, raises with every violation described."""
    attendre(lambda: session.executer(_AU_REPOS), 20, 0.05, f"écran « {ecran} » immobile")
    _injecter(session)
    resultat = session.executer_async(_LANCER, delai=180)
    if isinstance(resultat, dict):
        raise AssertionError(f"axe n’a pas pu auditer « {ecran} » : {resultat['erreur']}")
    if resultat:
        regles = ", ".join(v["id"] for v in resultat)
        raise AssertionError(f"axe, écran « {ecran} » ({etat_page(session)['theme']}) : {regles}\n"
                             f"{decrire(resultat)}")


def attendre_theme(session, theme):
    attendre(lambda: etat_page(session)["theme"] == theme, 20, 0.05, f"data-theme {theme}")


def auditer_themes(session, portail, ecran):
    """The screen in the light theme, then in the dark one; back to light at the end."""
    attendre_theme(session, "light")
    auditer(session, ecran)
    portail.changer("sombre")
    attendre_theme(session, "dark")
    try:
        auditer(session, ecran)
    finally:
        portail.changer("clair")
        attendre_theme(session, "light")


# --- The keyboard ---

TAB = "\ue004"
ENTREE = "\ue007"
ESPACE = "\ue00d"
ECHAP = "\ue00c"
FLECHES = {"haut": "\ue013", "bas": "\ue015", "gauche": "\ue012", "droite": "\ue014", "debut": "\ue011",
           "fin": "\ue010"}


def tab(session, arriere=False):
    if arriere:
        touche(session, TAB, "maj")
    else:
        touche(session, TAB)


def fleche(session, nom):
    touche(session, FLECHES[nom])


_FOCUS = """
const a = document.activeElement;
if (!a || a === document.body) return null;
const groupe = a.closest('[role=dialog], [role=alertdialog], [role=menu], [role=radiogroup]');
const zone = a.closest('.toasts, aside, main');
return {
  texte: (a.getAttribute('aria-label') || a.innerText.trim() || a.title || a.value || '')
    .replace(/[ \\t\\n\\r\\f]+/g, ' ').trim(),
  role: a.getAttribute('role') || a.tagName.toLowerCase(),
  id: a.id || null,
  classes: typeof a.className === 'string' ? a.className : '',
  dans: groupe ? groupe.getAttribute('role')
    : zone ? (zone.classList.contains('toasts') ? 'toasts' : zone.tagName.toLowerCase()) : null,
  dialogue: a.closest('[aria-modal=true]')?.getAttribute('aria-label') || null,
};
"""


def focus(session):
    """What has the focus now, or None when it is on the page's body."""
    return session.executer(_FOCUS)


def attendre_focus(session, condition, message):
    """Waits until `condition(focus(session))` holds; returns what has the focus."""
    vu = {}

    def lu():
        vu["f"] = focus(session)
        return vu["f"] if vu["f"] is not None and condition(vu["f"]) else None
    try:
        return attendre(lu, 20, 0.05, message)
    except Exception as e:
        raise AssertionError(f"{e} ; focus : {json.dumps(vu.get('f'), ensure_ascii=False)}") from None


def tab_jusqu_a(session, condition, maximum=40, arriere=False):
    """Presses Tab until `condition(focus)` holds; returns the focus and how many presses it took."""
    vus = []
    for n in range(1, maximum + 1):
        tab(session, arriere)
        f = focus(session)
        vus.append(f and f["texte"])
        if f is not None and condition(f):
            return f, n
    raise AssertionError(f"Tab n’y mène pas en {maximum} appuis ; vus : {vus}")

"""The lens graph component in the real window, as the onboarding's welcome shows it with the initial team: the
agents light up one by one, then six idle agents rest evenly spread on the orbit; with reduced motion they are
all there at once. Read from the graph instance the page created (window.QelGraph.instances)."""
import math

from parcours_outils import application, attendre, attendre_js, capture, ecrire_reglages

EQUIPE = [("terminal", "Terminal", "square-terminal"), ("web", "Web", "globe"),
          ("fichiers", "Fichiers", "file-text"), ("memoire", "Mémoire", "database"),
          ("planning", "Planning", "calendar-clock"), ("messages", "Messages", "mail")]
DESCRIPTION = "Le graphe de Qel s’allume : le noyau et son équipe d’agents."

SCENE = """
const liste = (window.QelGraph && window.QelGraph.instances) || [];
const i = liste[liste.length - 1];
if (!i) return null;
const hote = i.canvas.parentElement;
const panneau = hote && hote.parentElement;
const rect = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
return {
  instances: liste.length,
  phase: i.phase,
  reduit: i.reduced,
  theme: i.opts.theme,
  etiquettes: i.opts.labels,
  fond: i.opts.background,
  coeur: i.coreData && i.coreData.id,
  noeuds: i.nodes.filter((n) => n.dying === null).map((n) => ({
    id: n.id, kind: n.kind, state: n.state, label: n.label, icon: n.icon, cible: n.targetAngle, angle: n.angle})),
  description: i.describe(),
  canevas: rect(i.canvas),
  panneau: panneau ? rect(panneau) : null,
  classe: panneau && panneau.className,
  balise: panneau && panneau.tagName,
  role: hote && hote.getAttribute('role'),
  label: hote && hote.getAttribute('aria-label'),
  pixels: i.canvas.width * i.canvas.height,
};
"""


def verifier_equipe_au_repos(scene):
    assert scene["phase"] == "rest"
    assert scene["coeur"] == "qel"
    agents = [n for n in scene["noeuds"] if n["kind"] == "agent"]
    assert [(n["id"], n["label"], n["icon"]) for n in agents] == EQUIPE
    assert {n["state"] for n in agents} == {"idle"}
    # Evenly spread on the 300° the orbit's opening leaves free: 50° apart, half a step from each end.
    angles = [math.degrees(n["cible"]) for n in agents]
    ecarts = [b - a for a, b in zip(angles, angles[1:])]
    assert all(abs(e - 50) < 1e-6 for e in ecarts), angles
    assert abs(angles[0] - 115) < 1e-6 and abs(angles[-1] - 365) < 1e-6, angles
    assert scene["description"] == ("Qel est prêt. 6\u00a0agents sont disponibles\u00a0: "
                                    "Terminal, Web, Fichiers, Mémoire, Planning et Messages.")


def verifier_panneau(scene):
    assert scene["balise"] == "DIV" and scene["classe"].split() == ["lentille", "plein"]
    assert scene["role"] == "img" and scene["label"] == DESCRIPTION
    assert scene["canevas"] == scene["panneau"] and scene["canevas"][0] > 600
    assert scene["fond"] is False and scene["etiquettes"] == "all" and scene["theme"] == "lens"


def test_equipe_initiale_s_allume(bureau, profil):
    with application(bureau, profil) as (app, s):
        attendre_js(s, "return !!document.querySelector('.bienvenue')")
        vus = []

        def observer():
            scene = s.executer(SCENE)
            if scene:
                agents = [n for n in scene["noeuds"] if n["kind"] == "agent"]
                vus.append((scene["phase"], [(n["id"], n["state"]) for n in agents]))
                return scene["phase"] == "rest" and len(agents) == 6 and {n["state"] for n in agents} == {"idle"}
            return False

        attendre(observer, 30, 0.05, "les six agents au repos")
        scene = s.executer(SCENE)
        verifier_equipe_au_repos(scene)
        verifier_panneau(scene)
        assert scene["reduit"] is False and scene["instances"] == 1
        # While lighting up, the newest agent thinks and those before it rest, in the team's order.
        for phase, agents in vus:
            if len(agents) < 6 or phase != "rest":
                assert [a[0] for a in agents] == [e[0] for e in EQUIPE[:len(agents)]]
                if agents:
                    assert agents[-1][1] == "thinking" and {a[1] for a in agents[:-1]} <= {"idle"}
        assert s.executer("return document.activeElement.textContent;") == "Faire connaissance"
        capture(s, "bienvenue-equipe")


def test_equipe_initiale_animations_reduites(bureau, profil):
    ecrire_reglages(profil, reduireAnimations=True)
    with application(bureau, profil) as (app, s):
        scene = attendre_js(s, SCENE.replace("if (!i) return null;", "if (!i) return null; if (!i.nodes.length) "
                                             "return null;"))
        # All seven at once: no agent ever came in one by one.
        verifier_equipe_au_repos(scene)
        verifier_panneau(scene)
        assert scene["reduit"] is True
        assert all(n["angle"] == n["cible"] for n in scene["noeuds"] if n["kind"] == "agent")
        assert s.executer("return document.documentElement.classList.contains('rm');")
        capture(s, "bienvenue-reduit")

"""What a screen reader is told, read from the desktop's AT-SPI event stream (ecoute_atspi.py) and accessible tree
(arbre_atspi.py) while the real window runs with its accessibility bridge: an approval that comes while the user
types in the composer, and Qel's state as it changes, are told as added content; a failed task's card is read whole
with its cause, which the polite log says too, and so is a dialog's error; answers that come in one piece are each
said once. Text replaced in place in a live region makes no event in WebKitGTK, so a page that only replaced it would
stay silent here."""
import contextlib
import json
import os

import pytest

from accessibilite import ENTREE
from harness import Bureau, attendre
from lecteur_ecran import ENV_ACCESSIBLE, Ecoute, arbre, bus_accessibilite
from parcours_outils import (application, attendre_js, attendre_pastille, capture, champ, cliquer_texte,
                             profil_isole, remplir, reponses, terminer_parcours, titre_page, touche)
from passerelle_outils import lever_barriere
from site_projet import SiteProjet
from test_rapports import env_rapports

TACHE = {"etapes": [
    {"evenement": {"event": "message.delta", "delta": "Je regarde."}},
    {"barriere": "avant-accord"},
    {"accord": {"command": "rm -rf ~/Bureau/tmp", "description": "recursive delete"}},
    {"evenement": {"event": "message.delta", "delta": "C’est rangé."}},
    {"fin": "completed"},
]}


@contextlib.contextmanager
def fenetre_ecoutee(taches, env=None):
    """The window on its own desktop, with the stand-in gateway's `taches`, and the screen reader's events from the
    moment Qel is ready: yields (bureau, profil, app, session, ecoute)."""
    with Bureau() as bureau, profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": taches}), encoding="utf-8")
        # The desktop's accessibility bus is brought up, and answers, before the window starts: its processes then
        # find it at their start, rather than racing its activation on a loaded machine.
        attendre(lambda: bus_accessibilite(bureau.env), 60, message="bus d’accessibilité")
        with application(bureau, profil, {**ENV_ACCESSIBLE, **(env or {})}) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            ecoute = Ecoute(bureau.env)
            try:
                yield bureau, profil, app, s, ecoute
            finally:
                ecoute.fermer()


SANS_ATSPI = pytest.mark.skipif(not os.path.exists("/usr/libexec/at-spi-bus-launcher"), reason="at-spi2-core manque")


@SANS_ATSPI
def test_accord_et_etat_annonces_en_tapant():
    with fenetre_ecoutee([TACHE]) as (bureau, profil, app, s, ecoute):
        remplir(s, ".compositeur textarea", "Range mon bureau")
        touche(s, ENTREE)
        attendre(lambda: ecoute.dit("Au travail"), 60, message=f"« Au travail » annoncé ; vu : {ecoute.vues[-20:]}")
        # The user types the next request while the approval comes.
        remplir(s, ".compositeur textarea", "Et ensuite")
        debut = len(ecoute.vues)
        lever_barriere(profil.home, "avant-accord")
        attendre(lambda: ecoute.dit("Votre accord est attendu\u00a0: rm -rf ~/Bureau/tmp"), 60,
                 message=f"l’accord annoncé ; vu : {ecoute.vues[debut:][-20:]}")
        assert s.executer("return document.activeElement.getAttribute('aria-label');") == "Votre demande"


CAUSE = "Le modèle a refusé la requête : quota dépassé (429)."
# As the page writes it: a no-break space before the colon.
CAUSE_ECRITE = CAUSE.replace(" :", "\u00a0:")


def descendants(noeuds, i):
    """The nodes under noeuds[i] in the tree (document order)."""
    fin = i + 1
    while fin < len(noeuds) and noeuds[fin]["profondeur"] > noeuds[i]["profondeur"]:
        fin += 1
    return noeuds[i + 1:fin]


@SANS_ATSPI
def test_echec_lu_avec_sa_cause():
    """A task that fails: its card is an alert whose whole text, the cause with it, is in the tree and in what the
    screen reader hears as it appears; the polite log says the task failed and why."""
    echec = {"etapes": [{"evenement": {"event": "message.delta", "delta": "Je regarde."}},
                        {"fin": "failed", "error": CAUSE}]}
    with fenetre_ecoutee([echec]) as (bureau, profil, app, s, ecoute):
        remplir(s, ".compositeur textarea", "Range mon bureau")
        touche(s, ENTREE)
        attendre(lambda: ecoute.dit(f"{CAUSE_ECRITE} Réessayer"), 60,
                 message=f"la carte lue avec sa cause ; vu : {ecoute.dits()[-12:]}")
        attendre(lambda: ecoute.dit(f"La tâche n’a pas abouti\u00a0: {CAUSE_ECRITE}"), 60,
                 message=f"la fin de la tâche dite avec sa cause ; vu : {ecoute.dits()[-12:]}")
        capture(s, "carte-echec")
        noeuds = arbre(bureau.env, app.pid)
        alertes = [i for i, n in enumerate(noeuds) if n["role"] == "notification"]
        assert alertes, [n["role"] for n in noeuds]
        for i in alertes:
            textes = [d["texte"] or d["nom"] for d in descendants(noeuds, i)]
            assert CAUSE_ECRITE in textes, textes


REPONSES = 10


def reponse(i):
    return f"Réponse numéro {i}."


@SANS_ATSPI
def test_reponses_immediates_dites_une_fois():
    """Ten requests, each answered in one piece before the page sees its run under way, sent by keys in three
    conversations (the first of the window, the following ones in a conversation, after Ctrl+N): each answer is said
    once by the polite log."""
    taches = [{"etapes": [{"evenement": {"event": "message.delta", "delta": reponse(i)}}, {"fin": "completed"}]}
              for i in range(1, REPONSES + 1)]
    libre = "return !document.querySelector('.compositeur .envoyer[aria-label=\"Arrêter la tâche\"]');"
    with fenetre_ecoutee(taches) as (bureau, profil, app, s, ecoute):
        for i in range(1, REPONSES + 1):
            if i in (5, 8):
                touche(s, "n", "ctrl")
                attendre(lambda: titre_page(s) == "Nouvelle conversation", 30, message="nouvelle conversation")
            remplir(s, ".compositeur textarea", f"Demande {i}")
            touche(s, ENTREE)
            attendre(lambda: reponse(i) in " ".join(reponses(s)) and s.executer(libre), 60,
                     message=f"réponse {i} dans le fil")

        def log():
            return [v["texte"] for v in ecoute.dits(lambda v: v["role"] == "log")]
        attendre(lambda: all(reponse(i) in " ".join(log()) for i in range(1, REPONSES + 1)), 60,
                 message=f"chaque réponse dite ; le journal a dit : {log()}")
        for i in range(1, REPONSES + 1):
            assert sum(t.count(reponse(i)) for t in log()) == 1, (i, log())


@SANS_ATSPI
def test_erreur_de_dialogue_lue_entiere(tmp_path):
    """A report the project site refuses: the dialog's alert holds the whole reason, as heard when it appears."""
    with SiteProjet() as site:
        site.reponses_rapports.append((503, b'{"erreur":"indisponible"}'))
        with fenetre_ecoutee([], env_rapports(site, tmp_path)) as (bureau, profil, app, s, ecoute):
            cliquer_texte(s, "Réglages", ".nav-item")
            cliquer_texte(s, "Signaler un problème")
            champ(s, "#rapport-description")
            remplir(s, "#rapport-description", "La fenêtre se fige")
            cliquer_texte(s, "Envoyer le rapport")
            raison = attendre_js(s, "const a = document.querySelector('[role=dialog] [role=alert]');"
                                    "return a && a.textContent.trim();", message="envoi refusé")
            noeuds = arbre(bureau.env, app.pid)
            alertes = [i for i, n in enumerate(noeuds) if n["role"] == "notification"]
            textes = [" ".join(d["texte"] or d["nom"] for d in descendants(noeuds, i)) for i in alertes]
            assert any(raison in t for t in textes), (raison, textes)
            attendre(lambda: ecoute.dit(raison), 60, message=f"la raison entendue ; vu : {ecoute.dits()[-12:]}")

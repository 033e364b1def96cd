"""One journey with the keys alone in the real window, against the stand-in gateway: open a conversation from the
list, send a request, approve its action, find a word, archive the conversation and undo, open the settings and come
back. It takes as many keys with 4 conversations and a short thread as with 40 conversations and a long one: the
list is one stop moved by the arrows (a grid, its menu on Shift+F10), an answer's actions one stop (a toolbar), F6
goes between the list and the page, Ctrl+L to the composer, Escape back from the settings. The second journey runs
with the accessibility bridge: what a screen reader is given of the list, the thread, the row's menu button and the
delete dialog is read from the accessible tree. Screenshots under build/artefacts/<test>/."""
import json
import os
import time

from accessibilite import ECHAP, ENTREE, FLECHES, attendre_focus, focus, tab_jusqu_a
from harness import Bureau, attendre
from lecteur_ecran import ENV_ACCESSIBLE, arbre, bus_accessibilite
from parcours_outils import (NNBSP, application, attendre_pastille, capture, controle_sessions, profil_isole,
                             recharger_page, remplir, terminer_parcours, texte_de, titre_page, toasts, touche)
from test_annonces_lecteur import descendants

F6 = "\ue036"
F10 = "\ue03a"
MAINTENANT = time.time()

# The request's answer: a first part naming the word to find, an approval, then a code block and the end.
REPONSE = {"etapes": [
    {"evenement": {"event": "message.delta", "delta": "Je regarde vos fichiers, dont girafe.txt."}},
    {"accord": {"command": "rm -rf ~/Bureau/tmp", "description": "recursive delete"}},
    {"evenement": {"event": "message.delta", "delta": " Voici :\n\n```sh\nls ~/Bureau\n```\n\nC’est rangé."}},
    {"fin": "completed"},
]}


def sessions(nombre):
    """The sidebar's conversations: four, then older ones below them up to `nombre`."""
    base = [
        {"id": "s-notes", "title": "Notes", "pinned": True, "last_active": MAINTENANT - 10 * 86400},
        {"id": "s-ete", "title": "Été à Lyon", "preview": "les vacances", "last_active": MAINTENANT - 300},
        {"id": "s-pain", "title": "Recette du pain", "preview": "farine", "last_active": MAINTENANT - 7200},
        {"id": "s-velo", "title": "Vélo", "preview": "chambre à air", "last_active": MAINTENANT - 86400},
    ]
    return base + [{"id": f"s-{i}", "title": f"Ancienne {i}", "last_active": MAINTENANT - (20 + i) * 86400}
                   for i in range(nombre - len(base))]


def fil(echanges):
    """The stored thread of "Recette du pain": that many questions and answers, each answer with a code block."""
    messages = []
    for i in range(echanges):
        messages.append({"role": "user", "content": f"Question {i} ?", "timestamp": MAINTENANT - 7300 + i})
        messages.append({"role": "assistant", "content": f"Réponse {i} : de la farine.\n\n```sh\necho {i}\n```",
                         "timestamp": MAINTENANT - 7290 + i})
    return messages


class Clavier:
    """Keys pressed in the journey, counted by step (a key held with its modifiers counts one)."""

    def __init__(self, session):
        self.s = session
        self.n = 0
        self.etapes = {}

    def __call__(self, valeur, *modificateurs):
        self.n += 1
        touche(self.s, valeur, *modificateurs)

    def etape(self, nom):
        self.etapes[nom] = self.n - sum(self.etapes.values())


def est(texte):
    return lambda f: f["texte"] == texte


def sur_ligne(titre):
    return lambda f: f["classes"] == "conv-item" and f["texte"].startswith(titre)


def parcours(s, profil, verifier=lambda etape: None):
    """The journey; returns the keys it took, by step. `verifier(etape)` looks at the window between steps."""
    c = Clavier(s)
    attendre_focus(s, est("Votre demande"), "le compositeur à l’ouverture")
    # To the list, down to the conversation, open it; back to the composer.
    c(F6)
    attendre_focus(s, sur_ligne("Notes"), "la liste des conversations, sa première ligne")
    c(FLECHES["bas"])
    c(FLECHES["bas"])
    attendre_focus(s, sur_ligne("Recette du pain"), "la conversation")
    c(ENTREE)
    attendre(lambda: "Réponse 0" in (texte_de(s, ".fil") or ""), 30, message="conversation lue")
    verifier("ouverte")
    c("l", "ctrl")
    attendre_focus(s, est("Votre demande"), "le compositeur par Ctrl+L")
    c.etape("ouvrir")

    remplir(s, ".compositeur textarea", "Range mon bureau")
    c(ENTREE)
    c.etape("envoyer")
    # The approval takes the focus; its card answered.
    attendre_focus(s, lambda f: "accord" in f["classes"], "la carte d’accord")
    c.n += tab_jusqu_a(s, est("Autoriser une fois"), maximum=4)[1]
    c(ENTREE)
    attendre(lambda: "C’est rangé" in (texte_de(s, ".fil") or ""), 30, message="fin de la réponse")
    c.etape("accord")

    c("f", "ctrl")
    attendre_focus(s, est("Rechercher dans la conversation"), "la recherche")
    remplir(s, ".barre-recherche input", "girafe")
    attendre(lambda: texte_de(s, ".compte-recherche") == "1 sur 1", 30, message="le mot trouvé")
    c(ECHAP)
    attendre_focus(s, est("Votre demande"), "le compositeur après la recherche")
    c.etape("chercher")

    # The conversation on screen is the list's stop: its menu, "Archiver", then Ctrl+Z.
    c(F6)
    attendre_focus(s, sur_ligne("Recette du pain"), "la ligne de la conversation ouverte")
    c(F10, "maj")
    attendre_focus(s, est("Renommer"), "le menu de la ligne")
    verifier("menu")
    c(FLECHES["bas"])
    c(FLECHES["bas"])
    attendre_focus(s, est("Archiver"), "« Archiver »")
    c(ENTREE)
    attendre(lambda: any(t["texte"].startswith("Conversation archivée.") for t in toasts(s)), 30, message="archivée")
    c("z", "ctrl")
    attendre(lambda: "Recette du pain" in (texte_de(s, ".lignes-conv") or ""), 30, message="désarchivée")
    c.etape("archiver")

    c(",", "ctrl")
    attendre(lambda: titre_page(s) == "Réglages", 20, message="Réglages")
    c(ECHAP)
    attendre_focus(s, est("Votre demande"), "retour au compositeur de la conversation")
    c.etape("reglages")
    c.etapes["total"] = c.n
    verifier("fin")
    return c.etapes


def une_fenetre(taille, echanges, accessible=False, verifier=None):
    with Bureau() as bureau, profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [REPONSE]}), encoding="utf-8")
        if accessible:
            attendre(lambda: bus_accessibilite(bureau.env), 60, message="bus d’accessibilité")
        with application(bureau, profil, ENV_ACCESSIBLE if accessible else None) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            controle_sessions(sessions=sessions(taille), messages={"s-pain": fil(echanges)})
            recharger_page(s)
            attendre(lambda: s.executer("return document.querySelectorAll('.conv-ligne').length;") == taille, 30,
                     message="liste")
            return parcours(s, profil, (lambda etape: verifier(etape, bureau, app, s)) if verifier else
                            (lambda etape: None))


def repetitions(noeuds):
    """The nodes whose description says their name again, whole or its beginning."""
    return [(n["role"], n["nom"], n["description"]) for n in noeuds
            if n["description"] and n["nom"] and n["nom"].startswith(n["description"])]


def verifier_arbre(etape, bureau, app, s):
    noeuds = arbre(bureau.env, app.pid)
    assert not repetitions(noeuds), repetitions(noeuds)
    roles = [n["role"] for n in noeuds]
    assert "combo box" not in roles, [n["nom"] for n in noeuds if n["role"] == "combo box"]
    # The rows' menu buttons (the open menu has the same name).
    boutons = [n for n in noeuds if n["nom"].startswith(f"Actions pour «{NNBSP}") and n["role"] != "menu"]
    assert boutons and all(n["role"] == "push button" and "expandable" in n["etats"] for n in boutons), \
        [(n["role"], n["nom"], n["etats"]) for n in boutons if n["role"] != "push button" or "expandable" not in n["etats"]]
    if etape == "ouverte":
        # The list: a table of rows of two cells; each answer's actions: one toolbar.
        i = next(i for i, n in enumerate(noeuds) if n["role"] == "table" and n["nom"] == "Conversations récentes")
        lignes = [n for n in descendants(noeuds, i) if n["role"] == "table row"]
        assert len(lignes) == 40, len(lignes)
        barres = [n for n in noeuds if n["role"] == "tool bar"]
        assert barres and all(n["nom"] == "Actions de la réponse" for n in barres), barres
        capture(s, "conversation-ouverte")
    elif etape == "fin":
        # The delete confirmation, from the row's menu: named, and described by its question and what it means.
        touche(s, F6)
        attendre_focus(s, lambda f: f["classes"] == "conv-item", "la liste")
        touche(s, F10, "maj")
        attendre_focus(s, est("Renommer"), "le menu")
        touche(s, FLECHES["fin"])
        touche(s, ENTREE)
        attendre_focus(s, lambda f: f["dialogue"] == "Supprimer la conversation", "la confirmation")
        dialogue = [n for n in arbre(bureau.env, app.pid) if n["nom"] == "Supprimer la conversation"]
        assert [n["role"] for n in dialogue] == ["alert"], dialogue
        assert dialogue[0]["description"].startswith("Supprimer «"), dialogue
        assert "Vous pourrez annuler pendant quelques secondes." in dialogue[0]["description"], dialogue
        touche(s, ECHAP)
    elif etape == "menu":
        ouvert = [n for n in boutons if "expanded" in n["etats"]]
        assert [n["nom"] for n in ouvert] == [f"Actions pour «{NNBSP}Recette du pain{NNBSP}»"], boutons
        capture(s, "menu-de-la-ligne")


ATSPI = os.path.exists("/usr/libexec/at-spi-bus-launcher")


def test_parcours_au_clavier():
    court = une_fenetre(4, 1)
    long = une_fenetre(40, 15, accessible=ATSPI, verifier=verifier_arbre if ATSPI else None)
    print(f"touches du parcours : {court} ; avec 40 conversations et 15 réponses : {long}")
    assert court == long, (court, long)
    # Arrows and shortcuts: no step walks the page with Tab.
    assert court["total"] <= 20, court

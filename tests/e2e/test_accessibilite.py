"""The main window for everyone, in the real window against the stand-in gateway and model provider, one start for
the whole file: axe-core finds no violation on any main screen in the light and the dark theme; and with the
keyboard alone, the focus goes where the action leaves it (the delete dialog keeps Tab inside it and gives the
focus back, a deleted or archived row hands it to the next row), the row menu moves with the arrow keys and is one
Tab stop, an action toast waits while it has the focus and Ctrl+Z undoes, a finished answer and its task's end are
said once by a polite log, radio groups are one stop moved and chosen with the arrows, and a refused key is marked
on its field. Screenshots under build/artefacts/<test>/."""
import json
import time
import urllib.request

import pytest

from accessibilite import (ECHAP, ENTREE, FLECHES, attendre_focus, auditer_themes, fleche, focus, tab, tab_jusqu_a)
from fournisseur_factice import CLE_OPENROUTER, FournisseurFactice
from harness import Bureau, appeler, attendre, verifier_focus
from parcours_outils import (NNBSP, PASSERELLE, Portail, application, attendre_pastille, attendre_texte,
                             attendre_toast, capture, cliquer_texte, controle_sessions, fenetre_de, pixels_png,
                             profil_isole, recharger_page, remplir, terminer_parcours, texte_de, titre_page, toasts,
                             touche)
from passerelle_outils import lever_barriere
from test_rapports import ETAT_CASSE

# The thread's answer: a first part, a tool, then a heading and a list that stream in pieces, stopped at a barrier
# while the test listens, an approval, and the end.
REPONSE = {"etapes": [
    {"evenement": {"event": "message.delta", "delta": "Je regarde vos fichiers."}},
    {"evenement": {"event": "tool.started", "tool": "terminal", "preview": "ls ~/Bureau"}},
    {"evenement": {"event": "tool.completed", "tool": "terminal", "preview": "notes.txt"}},
    {"evenement": {"event": "message.delta", "delta": "## Plan\n\nVoici **trois** "}},
    {"barriere": "flux-en-cours"},
    {"evenement": {"event": "message.delta", "delta": "étapes :\n\n- ranger\n- trier\n"}},
    {"accord": {"command": "rm -rf ~/Bureau/tmp", "description": "recursive delete"}},
    {"evenement": {"event": "message.delta", "delta": "C’est rangé."}},
    {"fin": "completed"},
]}

MAINTENANT = time.time()
SESSIONS = [
    {"id": "s-notes", "title": "Notes", "pinned": True, "last_active": MAINTENANT - 10 * 86400},
    {"id": "s-ete", "title": "Été à Lyon", "preview": "les vacances", "last_active": MAINTENANT - 300},
    {"id": "s-pain", "title": "Recette du pain", "preview": "farine", "last_active": MAINTENANT - 7200},
    {"id": "s-velo", "title": "Vélo", "preview": "chambre à air", "last_active": MAINTENANT - 86400},
]


class Fenetre:
    def __init__(self, session, portail, profil):
        self.s = session
        self.portail = portail
        self.profil = profil

    def lever(self, barriere):
        lever_barriere(self.profil.home, barriere)


@pytest.fixture(scope="module")
def fenetre():
    with Bureau() as bureau, profil_isole() as profil, FournisseurFactice() as fournisseur, \
            Portail(bureau, "clair") as portail:
        terminer_parcours(profil, theme="systeme")
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [REPONSE]}), encoding="utf-8")
        # No deletion is sent while a test looks at its undo.
        env = {"QEL_DESKTOP_TEST_OPENROUTER_URL": fournisseur.url,
               "QEL_DESKTOP_TEST_DELAIS": "page_annulation=600000"}
        with application(bureau, profil, env) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            yield Fenetre(s, portail, profil)


def nouvelle_page(f):
    """The window as it opens, with the sidebar's four conversations."""
    controle_sessions(sessions=SESSIONS, messages={})
    recharger_page(f.s)
    attendre(lambda: titres(f.s) == ["Notes", "Été à Lyon", "Recette du pain", "Vélo"], 30, message="liste")


def titres(s):
    return s.executer("return [...document.querySelectorAll('.conv-ligne:not([hidden]) .titre')].map((t) => t.textContent.trim());")


def journal_passerelle(methode):
    with urllib.request.urlopen(f"{PASSERELLE}/__factice/journal", timeout=10) as r:
        return [e for e in json.loads(r.read()) if e["methode"] == methode]


def actions_de(titre):
    return lambda f: f["texte"] == f"Actions pour «{NNBSP}{titre}{NNBSP}»"


def est(texte, dans=None):
    return lambda f: f["texte"] == texte and (dans is None or f["dans"] == dans)


F10 = "\ue03a"


def aller_a_la_ligne(s, titre):
    """From the sidebar's search field, Tab into the list (one stop), then the arrows from its first row down to
    the conversation's."""
    s.executer("document.querySelector('.recherche-conv input').focus();")
    tab(s)
    attendre_focus(s, lambda f: f["classes"] == "conv-item", "la liste des conversations")
    touche(s, FLECHES["debut"], "ctrl")
    for _ in range(40):
        if focus(s)["texte"].startswith(titre):
            return
        fleche(s, "bas")
    raise AssertionError(f"pas de ligne « {titre} » ; focus : {focus(s)}")


def ouvrir_menu(s, titre):
    """The row's menu, opened from its row with Shift+F10."""
    aller_a_la_ligne(s, titre)
    touche(s, F10, "maj")
    attendre_focus(s, est("Renommer", "menu"), f"menu de « {titre} », sa première entrée")


ZOOM = """return window.outerWidth / window.innerWidth;"""

# The shortcuts list as it opens: the list has the focus, scrolled to its top, its title and first group in view.
DEBUT_RACCOURCIS = """
const d = document.querySelector('.dialogue-raccourcis');
const liste = d.querySelector('.liste-raccourcis');
const vue = (e) => { const r = e.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; };
return document.activeElement === liste && liste.scrollTop === 0 && vue(d.querySelector('h2'))
  && vue(liste.querySelector('h3')) && liste.querySelector('h3').textContent === 'Fenêtre';"""


def debut_des_raccourcis(s):
    return attendre(lambda: s.executer(DEBUT_RACCOURCIS), 10, message="la liste des raccourcis à son début")


def test_axe_zoom_200_et_ecran_d_erreur():
    """At 200 % of the smallest window (the sidebar folded behind its button, then opened over the page), and on the
    interface's error screen at 200 % and at 100 %: no violation, light and dark. A window of its own: the zoom and
    the broken snapshot are not the shared window's; first in the file, before the shared window takes the
    gateway's port."""
    with Bureau(gestionnaire=True) as bureau, profil_isole() as profil, Portail(bureau, "clair") as portail:
        terminer_parcours(profil, theme="systeme")
        fenetre_de(profil, 960, 640, zoom=2.0)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [REPONSE]}), encoding="utf-8")
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            assert abs(s.executer(ZOOM) - 2) < 0.02
            auditer_themes(s, portail, "200 %, nouvelle conversation")
            touche(s, "\ue031")
            debut_des_raccourcis(s)
            capture(s, "200-raccourcis")
            touche(s, ECHAP)
            attendre(lambda: texte_de(s, ".dialogue-raccourcis") is None, 10, message="liste des raccourcis fermée")
            controle_sessions(sessions=SESSIONS, messages={"s-pain": [
                {"role": "user", "content": "Une recette ?", "timestamp": MAINTENANT - 7300},
                {"role": "assistant", "content": "## Ingrédients\n\n- farine\n- eau\n\n**40 min** à 220 °C.",
                 "timestamp": MAINTENANT - 7200}]})
            recharger_page(s)
            # The reloaded page draws its window once the program has answered its first calls.
            attendre(lambda: s.executer("return !!document.querySelector('.rail button');"), 30,
                     message="bouton de la barre latérale")
            s.executer("document.querySelector('.rail button').click();")
            attendre(lambda: "Recette du pain" in (texte_de(s, ".laterale") or ""), 30, message="liste")
            auditer_themes(s, portail, "200 %, barre latérale ouverte")
            capture(s, "200-laterale-ouverte")
            s.executer("[...document.querySelectorAll('.conv-ligne:not([hidden]) .conv-item')].find((b) => "
                       "b.textContent.includes('Recette du pain')).click();")
            attendre(lambda: "Ingrédients" in (texte_de(s, ".fil") or ""), 30, message="conversation lue")
            auditer_themes(s, portail, "200 %, conversation lue")
            capture(s, "200-conversation")

            s.executer("document.querySelector('.rail button').click();")
            s.executer("[...document.querySelectorAll('.nav-item')].find((b) => b.innerText.trim() === 'Réglages')"
                       ".click();")
            attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
            auditer_themes(s, portail, "200 %, réglages")
            # A new approvals mode reads the snapshot again, which the page is now given broken.
            assert s.executer(ETAT_CASSE)
            s.executer("[...document.querySelectorAll('[role=radio]')].find((e) => "
                       "e.textContent.includes('Seulement en cas de doute')).click();")
            attendre_texte(s, "l’affichage a rencontré une erreur.")
            auditer_themes(s, portail, "200 %, écran d’erreur")
            capture(s, "200-erreur")
            fenetre = app.attendre_fenetre()
            bureau.xdotool("windowactivate", "--sync", str(fenetre))
            bureau.xdotool("key", "--clearmodifiers", "ctrl+0")
            attendre(lambda: abs(s.executer(ZOOM) - 1) < 0.02, 20, message="zoom 100 %")
            auditer_themes(s, portail, "100 %, écran d’erreur")


# The tests with a window of their own come before the shared window: its stand-in gateway holds the port
# until the file ends.

RANGEE = ("| Photos | /home/utilisateur/Images/Vacances/2025/été/plage | 3,2 Go | 1 204 | 12 août 2025 "
          "| à trier par date puis par lieu |\n")
CODE_LONG = ("tar -czf /home/utilisateur/sauvegardes/bureau-complet.tar.gz --exclude='*.tmp' ~/Bureau ~/Documents "
             "~/Images ~/Musique\n" + "".join(f"echo 'étape {i}' >> journal.txt\n" for i in range(200)))
RICHE = ("Voici le détail.\n\n| Dossier | Chemin | Taille | Fichiers | Dernière modification | Remarque |\n"
         "|---|---|--:|--:|---|---|\n" + RANGEE * 40 + "\n```sh\n" + CODE_LONG + "```\n\n"
         "Le guide :\nhttps://exemple.fr/aide\n\n![plan du bureau](https://exemple.fr/plan.png)\n\n"
         "En HTML : <script>document.title='SCRIPT'</script>")

# Where the answer's pieces stand, the thread's box around them.
MESURES_RICHES = """
const r = document.querySelector('.msg-qel .texte-riche');
const fil = document.querySelector('.fil').getBoundingClientRect();
const boite = (e) => e.getBoundingClientRect();
const table = r.querySelector('.table-defilante');
const bouton = r.querySelector('.bloc-code .bouton-copier');
const seul = r.querySelector('.lien-seul .lien');
const image = r.querySelector('.lien-image');
return {
  fil: [fil.top, fil.bottom],
  table: [boite(table).top, boite(table).bottom, table.scrollWidth > table.clientWidth, table.scrollLeft],
  bouton: [boite(bouton).top, boite(bouton).bottom, bouton.getAttribute('aria-label')],
  seul: [boite(seul).width, boite(seul).height],
  imageLignes: image.getClientRects().length,
  balises: r.lastElementChild.lastElementChild.lastElementChild.textContent,
  code: r.querySelector('pre').scrollLeft,
};"""


def amener(s, css, decalage=0):
    """Scrolls the thread to put that element of the answer (plus an offset into it) at the thread's top."""
    s.executer("""
const e = document.querySelector('.msg-qel .texte-riche ' + arguments[0]);
const f = document.querySelector('.fil');
f.scrollTop += e.getBoundingClientRect().top - f.getBoundingClientRect().top + arguments[1];""", css, decalage)


@pytest.mark.parametrize("zoom", [1.0, 2.0], ids=["100", "200"])
def test_reponse_riche_au_clavier(zoom):
    """A rich answer at 100 % and 200 %: axe in both themes; with the keys alone, its code block and its wide table
    are stops whose arrows scroll them, the table's hidden edge fades; a long table keeps its scrollbar in view, a
    long block its "Copier" button; a link alone on its line is a 24 px target; an image's icon stays on its
    line; markup shown as text keeps its straight quotes."""
    with Bureau() as bureau, profil_isole() as profil, Portail(bureau, "clair") as portail:
        terminer_parcours(profil, theme="systeme")
        fenetre_de(profil, 1280, 800, zoom=zoom)
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            controle_sessions(sessions=[{"id": "s-riche", "title": "Bureau", "last_active": MAINTENANT - 60}],
                              messages={"s-riche": [
                                  {"role": "user", "content": "Le détail ?", "timestamp": MAINTENANT - 70},
                                  {"role": "assistant", "content": RICHE, "timestamp": MAINTENANT - 60}]})
            recharger_page(s)
            attendre(lambda: titres(s) == ["Bureau"], 30, message="liste")
            s.executer("document.querySelector('.conv-ligne .conv-item').click();")
            attendre(lambda: s.executer("return !!document.querySelector('.msg-qel .bloc-code');"), 30,
                     message="réponse lue")
            auditer_themes(s, portail, f"réponse riche à {zoom:.0%}")
            m = s.executer(MESURES_RICHES)
            assert m["bouton"][2] == f"Copier le code sh «{NNBSP}tar -czf /home/utilisateur/sauve…{NNBSP}»", m
            assert m["seul"][0] >= 24 and m["seul"][1] >= 24, m
            assert m["imageLignes"] == 1, m
            assert m["balises"] == "En HTML : <script>document.title='SCRIPT'</script>", m
            assert m["table"][2], m

            # From the composer backwards: the code's button, the code, on to the table, each scrolled by arrows.
            s.executer("document.querySelector('.compositeur textarea').focus();")
            tab_jusqu_a(s, lambda f: f["texte"].startswith("Copier le code"), arriere=True)
            tab(s, arriere=True)
            attendre_focus(s, lambda f: f["role"] == "group" and f["texte"] == "Code", "le bloc de code")
            for _ in range(3):
                fleche(s, "droite")
            attendre(lambda: s.executer(MESURES_RICHES)["code"] > 0, 10, message="code défilé par les flèches")
            capture(s, f"riche-code-{zoom:.0%}")
            tab_jusqu_a(s, lambda f: f["role"] == "group" and f["texte"] == "Tableau de 6 colonnes", arriere=True)
            classes = "return document.querySelector('.msg-qel .table-riche').className;"
            assert s.executer(classes) == "table-riche large cache-fin"
            amener(s, ".table-riche")
            capture(s, f"riche-table-{zoom:.0%}")
            for _ in range(3):
                fleche(s, "droite")
            attendre(lambda: s.executer(MESURES_RICHES)["table"][3] > 0, 10, message="table défilée par les flèches")
            attendre(lambda: "cache-debut" in s.executer(classes), 10, message="bord gauche estompé")
            capture(s, f"riche-table-defilee-{zoom:.0%}")

            # The long table at the thread's top: its bottom edge, where its scrollbar is, in view.
            amener(s, ".table-riche")
            m = s.executer(MESURES_RICHES)
            assert m["table"][1] <= m["fil"][1] + 0.5, m
            # Halfway down the long block: its button in view.
            hauteur = s.executer("return document.querySelector('.msg-qel pre').scrollHeight;")
            amener(s, ".bloc-code", hauteur // 2)
            m = s.executer(MESURES_RICHES)
            assert m["fil"][0] - 0.5 <= m["bouton"][0] and m["bouton"][1] <= m["fil"][1] + 0.5, m
            capture(s, f"riche-code-milieu-{zoom:.0%}")


def test_dialogue_et_menu_au_clavier(fenetre):
    s = fenetre.s
    nouvelle_page(fenetre)
    # The menu: its first entry has the focus; arrows go round, Home and End to the ends.
    ouvrir_menu(s, "Été à Lyon")
    for nom, attendue in [("bas", "Épingler"), ("haut", "Renommer"), ("haut", "Supprimer…"), ("debut", "Renommer"),
                          ("fin", "Supprimer…")]:
        fleche(s, nom)
        assert focus(s)["texte"] == attendue, (nom, focus(s))
    touche(s, ECHAP)
    attendre_focus(s, actions_de("Été à Lyon"), "Échap rend le focus au bouton du menu")
    assert texte_de(s, ".menu-conv") is None
    # One Tab stop: Tab leaves the menu, and the list, for what follows them.
    touche(s, ENTREE)
    attendre_focus(s, est("Renommer", "menu"), "menu rouvert")
    tab(s)
    attendre_focus(s, est("Archivées"), "Tab quitte le menu et la liste")
    assert texte_de(s, ".menu-conv") is None

    # The delete dialog: "Annuler" first, Tab and Shift+Tab go round inside it, Escape gives the focus back.
    tab(s, arriere=True)
    touche(s, ENTREE)
    attendre_focus(s, est("Renommer", "menu"), "menu")
    fleche(s, "fin")
    touche(s, ENTREE)
    attendre_focus(s, est("Annuler", "alertdialog"), "« Annuler » du dialogue")
    capture(s, "01-dialogue-suppression")
    vus = []
    for arriere in (False, False, False, True, True):
        tab(s, arriere)
        f = focus(s) or {}
        vus.append((f.get("texte"), f.get("dans")))
    assert vus == [(t, "alertdialog") for t in ["Supprimer", "Annuler", "Supprimer", "Annuler", "Supprimer"]], vus
    touche(s, ECHAP)
    attendre_focus(s, actions_de("Été à Lyon"), "Échap rend le focus au bouton qui l’a ouvert")

    # Confirmed: the row below takes the focus; Ctrl+Z brings the conversation back, nothing is deleted.
    touche(s, ENTREE)
    fleche(s, "fin")
    touche(s, ENTREE)
    attendre_focus(s, est("Annuler", "alertdialog"), "dialogue rouvert")
    tab(s)
    touche(s, ENTREE)
    attendre_focus(s, lambda f: f["texte"].startswith("Recette du pain") and f["dans"] == "aside",
                   "la ligne suivante après la suppression")
    attendre(lambda: "Été à Lyon" not in titres(s), 10, message="ligne masquée")
    attendre_toast(s, f"Conversation «{NNBSP}Été à Lyon{NNBSP}» supprimée.")
    touche(s, "z", "ctrl")
    attendre(lambda: "Été à Lyon" in titres(s), 10, message="annulée par Ctrl+Z")
    assert not any("supprimée" in t["texte"] for t in toasts(s))
    assert journal_passerelle("DELETE") == []


def test_archivage_toast_en_pause_et_ctrl_z(fenetre):
    s = fenetre.s
    nouvelle_page(fenetre)
    ouvrir_menu(s, "Recette du pain")
    fleche(s, "bas")
    fleche(s, "bas")
    assert focus(s)["texte"] == "Archiver"
    touche(s, ENTREE)
    # The row that takes the archived one's place has the focus.
    attendre_focus(s, lambda f: f["texte"].startswith("Vélo") and f["dans"] == "aside", "ligne suivante")
    attendre_toast(s, "Conversation archivée.")

    # Its "Annuler" reached by Tab: the toast waits, its time line stopped; Shift+Tab away and it goes on.
    tab_jusqu_a(s, est("Annuler", "toasts"))
    attendre(lambda: s.executer("return !!document.querySelector('.toast.en-pause .reste-toast');"), 10,
             message="toast en pause sous le focus")
    capture(s, "02-toast-en-pause")
    tab(s, arriere=True)
    attendre(lambda: s.executer("return !document.querySelector('.toast.en-pause') "
                                "&& !!document.querySelector('.toast .reste-toast');"), 10, message="toast reparti")
    # Ctrl+Z, outside a text field, undoes the archiving.
    touche(s, "z", "ctrl")
    attendre(lambda: [json.loads(e["corps"]) for e in journal_passerelle("PATCH")][-1:] == [{"archived": False}], 10,
             message="désarchivage envoyé")
    assert not any("archivée" in t["texte"] for t in toasts(s))


def test_ctrl_z_dans_le_filtre(fenetre):
    """Filtered to one row and archived by keys: the focus goes to the filter, where Ctrl+Z undoes the archiving and
    the filter stays; once typed into since the toast, Ctrl+Z first undoes that typing, then the archiving."""
    s = fenetre.s
    nouvelle_page(fenetre)
    champ = "return document.querySelector('.recherche-conv input').value;"
    desarchivages = lambda: [e for e in journal_passerelle("PATCH") if json.loads(e["corps"]) == {"archived": False}]

    def archiver_la_seule_ligne():
        tab(s)
        attendre_focus(s, lambda f: f["texte"].startswith("Recette du pain"), "la seule ligne")
        touche(s, F10, "maj")
        attendre_focus(s, est("Renommer", "menu"), "son menu")
        fleche(s, "bas")
        fleche(s, "bas")
        touche(s, ENTREE)
        attendre_focus(s, est("Chercher une conversation"), "le filtre, la liste vide")
        attendre_toast(s, "Conversation archivée.")

    remplir(s, ".recherche-conv input", "pain")
    attendre(lambda: titres(s) == ["Recette du pain"], 10, message="filtrée")
    avant = len(desarchivages())
    archiver_la_seule_ligne()
    touche(s, "z", "ctrl")
    attendre(lambda: len(desarchivages()) == avant + 1, 10, message="désarchivage envoyé")
    attendre(lambda: titres(s) == ["Recette du pain"], 10, message="la ligne revenue")
    assert s.executer(champ) == "pain"
    assert not any("archivée" in t["texte"] for t in toasts(s))

    s.executer("document.querySelector('.recherche-conv input').focus();")
    archiver_la_seule_ligne()
    touche(s, "s")
    attendre(lambda: s.executer(champ) == "pains", 10, message="tapé")
    touche(s, "z", "ctrl")
    attendre(lambda: s.executer(champ) == "pain", 10, message="la saisie annulée d’abord")
    assert len(desarchivages()) == avant + 1
    touche(s, "z", "ctrl")
    attendre(lambda: len(desarchivages()) == avant + 2, 10, message="puis l’archivage")
    assert s.executer(champ) == "pain"


def test_reponse_annoncee_une_fois(fenetre):
    s = fenetre.s
    nouvelle_page(fenetre)
    journal = "return [...document.querySelectorAll('.annonces-fil p')].map((p) => p.textContent);"
    assert s.executer("const l = document.querySelector('.annonces-fil');"
                      "return [l.getAttribute('role'), l.getAttribute('aria-live')];") == ["log", "polite"]
    remplir(s, ".compositeur textarea", "Range mon bureau")
    touche(s, ENTREE)
    # The first part ends when the tool starts: said once; the part that streams is not said piece by piece.
    attendre(lambda: s.executer(journal) == ["Qel\u00a0: Je regarde vos fichiers."], 30, message="première partie")
    derniere = ("const r = document.querySelectorAll('.msg-qel .texte-riche');"
                "return r.length ? r[r.length - 1].textContent : '';")
    attendre(lambda: "Voici" in s.executer(derniere), 30, message="réponse en cours")
    assert s.executer(journal) == ["Qel\u00a0: Je regarde vos fichiers."]
    fenetre.lever("flux-en-cours")

    # The approval takes the focus; its card answered from the keyboard.
    attendre_focus(s, lambda f: "accord" in f["classes"], "la carte d’accord")
    auditer_themes(s, fenetre.portail, "conversation, accord attendu")
    capture(s, "03-accord")
    tab_jusqu_a(s, est("Autoriser une fois"), maximum=4)
    touche(s, ENTREE)
    # The card gives way to its compact line: the focus goes back to the composer.
    attendre_focus(s, est("Votre demande"), "le compositeur après la réponse à l’accord")
    fin = attendre(lambda: (lambda l: l if l and "C’est fait." in l[-1] else None)(s.executer(journal)), 30,
                   message="fin de la tâche annoncée")
    # The last two said stay: the rest of the answer once finished, then the task's end.
    assert fin[-1].endswith("C’est rangé. C’est fait."), fin
    assert "Plan. Voici trois étapes\u00a0: ranger. trier." in " ".join(fin), fin
    assert sum(a.count("Je regarde") for a in fin) <= 1 and sum(a.count("Voici") for a in fin) == 1, fin


def test_axe_ecrans_principaux(fenetre):
    """Every main screen, light then dark."""
    s = fenetre.s
    nouvelle_page(fenetre)
    auditer_themes(s, fenetre.portail, "nouvelle conversation")
    # A conversation with its answers, read back from the gateway.
    controle_sessions(sessions=SESSIONS, messages={"s-pain": [
        {"role": "user", "content": "Une recette ?", "timestamp": MAINTENANT - 7300},
        {"role": "assistant", "content": "## Ingrédients\n\n- farine\n- eau\n\n### Cuisson\n\n**40 min** à 220 °C.",
         "timestamp": MAINTENANT - 7200}]})
    s.executer("[...document.querySelectorAll('.conv-ligne:not([hidden]) .conv-item')].find((b) => "
               "b.textContent.includes('Recette du pain')).click();")
    attendre(lambda: "Cuisson" in (texte_de(s, ".fil") or ""), 30, message="conversation lue")
    auditer_themes(s, fenetre.portail, "conversation lue")
    for page, titre in [("Lentille", "Lentille"), ("Accords", "Accords"), ("Journal", "Journal"),
                        ("Réglages", "Réglages")]:
        s.executer("[...document.querySelectorAll('.nav-item')].find((b) => b.innerText.trim() === arguments[0])"
                   ".click();", page)
        attendre(lambda: titre_page(s) == titre, 20, message=f"page {titre}")
        auditer_themes(s, fenetre.portail, f"page {titre}")
    s.executer("document.querySelector('.nav .nav-item').click();")
    attendre(lambda: titre_page(s) == "Nouvelle conversation", 20, message="page Conversation")

    # The row menu, the delete dialog, an empty list.
    ouvrir_menu(s, "Vélo")
    auditer_themes(s, fenetre.portail, "menu d’une conversation")
    fleche(s, "fin")
    touche(s, ENTREE)
    attendre_focus(s, est("Annuler", "alertdialog"), "dialogue")
    auditer_themes(s, fenetre.portail, "dialogue de suppression")
    touche(s, ECHAP)
    remplir(s, ".recherche-conv input", "introuvable")
    attendre(lambda: texte_de(s, ".vide-liste") == "Aucune conversation ne correspond.", 10, message="liste vide")
    auditer_themes(s, fenetre.portail, "liste vide")


def test_groupes_radio_et_cle_refusee(fenetre):
    s = fenetre.s
    nouvelle_page(fenetre)
    touche(s, ",", "ctrl")
    attendre(lambda: titre_page(s) == "Réglages", 20, message="Réglages")

    # The approval mode: one Tab stop, the checked choice; the arrows move and choose.
    s.executer("document.querySelector('main h1').scrollIntoView();")
    groupe = "radiogroup"
    premier = tab_jusqu_a(s, lambda f: f["role"] == "radio" and f["dans"] == groupe)[0]
    assert premier["texte"].startswith("À chaque action sensible"), premier
    tab(s)
    assert (focus(s) or {}).get("role") != "radio", focus(s)
    tab(s, arriere=True)
    fleche(s, "bas")
    attendre_focus(s, lambda f: f["texte"].startswith("Seulement en cas de doute"), "flèche vers le bas")
    coche = "return document.querySelector('[role=radiogroup] [aria-checked=true]')?.textContent;"
    attendre(lambda: (s.executer(coche) or "").startswith("Seulement en cas de doute"), 30, message="choisi")
    attendre_toast(s, "C’est noté.")
    fleche(s, "haut")
    attendre(lambda: (s.executer(coche) or "").startswith("À chaque action sensible"), 30, message="revenu")

    # The model dialog: its provider list is a group too; a refused key is marked on its field.
    tab_jusqu_a(s, est("Changer de modèle"), arriere=True)
    touche(s, ENTREE)
    attendre_focus(s, lambda f: f["role"] == "radio" and f["dialogue"] == "Changer de modèle", "dialogue du modèle")
    assert focus(s)["texte"].startswith("OpenRouter"), focus(s)
    fleche(s, "bas")
    suivant = attendre_focus(s, lambda f: not f["texte"].startswith("OpenRouter"), "fournisseur suivant")
    assert s.executer("return document.activeElement.getAttribute('aria-checked');") == "true", suivant
    fleche(s, "haut")
    attendre_focus(s, lambda f: f["texte"].startswith("OpenRouter"), "retour à OpenRouter")
    tab(s)
    assert focus(s)["id"] == "cle", focus(s)
    remplir(s, "#cle", CLE_OPENROUTER + "-faux")
    tab_jusqu_a(s, est("Vérifier la clé"))
    touche(s, ENTREE)
    etat = ("const c = document.querySelector('#cle'); const d = document.getElementById("
            "c.getAttribute('aria-describedby')); return [c.getAttribute('aria-invalid'), d && d.textContent];")
    vu = attendre(lambda: (lambda e: e if e[0] == "true" else None)(s.executer(etat)), 30, message="clé refusée")
    assert "refuse cette clé" in vu[1], vu
    auditer_themes(s, fenetre.portail, "dialogue du modèle, clé refusée")
    capture(s, "04-cle-refusee")
    touche(s, ECHAP)
    attendre_focus(s, est("Changer de modèle"), "le focus revient au bouton du dialogue")

    # The server form's dialog.
    tab_jusqu_a(s, est("Se connecter à un serveur"), arriere=True)
    touche(s, ENTREE)
    attendre_focus(s, lambda f: f["dialogue"] == "Qel sur un serveur", "dialogue du serveur")
    auditer_themes(s, fenetre.portail, "dialogue du serveur")
    touche(s, ECHAP)
    assert appeler(s, "etat_qel")["ok"]["modeAccords"] == "manual"


def test_epingler_garde_le_focus_sur_la_ligne(fenetre):
    """Pinned from its menu, the row moves to the top; the focus goes with it."""
    s = fenetre.s
    nouvelle_page(fenetre)
    ouvrir_menu(s, "Vélo")
    fleche(s, "bas")
    assert focus(s)["texte"] == "Épingler"
    touche(s, ENTREE)
    attendre(lambda: titres(s)[:2] in (["Vélo", "Notes"], ["Notes", "Vélo"]), 30, message="ligne épinglée en tête")
    attendre_focus(s, lambda f: f["texte"].startswith("Vélo") and f["dans"] == "aside", "la ligne épinglée")
    verifier_focus(s)


def compte_recherche(s):
    return texte_de(s, ".compte-recherche")


# The match the find bar marks as the one its count names, as the user sees it: its text, its message, its box in
# the view (inside the thread's area, not under the bar; inside its code block's own scrolled box), and the other
# matches marked.
MARQUE = """
const h = CSS.highlights.get('recherche-courante');
const r = h && h.size === 1 ? [...h][0] : null;
if (!r) return null;
const b = r.getBoundingClientRect();
const fil = document.querySelector('.fil.defile').getBoundingClientRect();
const barre = document.querySelector('.barre-recherche')?.getBoundingClientRect();
const parent = r.startContainer.parentElement;
const boite = parent.closest('pre, .table-defilante');
const p = boite && boite.getBoundingClientRect();
return {texte: r.toString(), message: parent.closest('.msg-qel, .msg-moi').textContent.slice(0, 30),
        boite: [b.left, b.top, b.width, b.height], echelle: devicePixelRatio,
        dansFil: b.top >= fil.top && b.bottom <= fil.bottom && b.left >= fil.left && b.right <= fil.right,
        sousBarre: !!barre && b.bottom > barre.top && b.top < barre.bottom && b.right > barre.left
                   && b.left < barre.right,
        dansBoite: !p || (b.left >= p.left && b.right <= p.right), defilementBoite: boite && boite.scrollLeft,
        enRetrait: !!parent.closest('.faisceau.clos'),
        autres: CSS.highlights.get('recherche')?.size ?? 0};"""

# The colour of that mark (the stylesheet's apricot, --qel-abricot-500).
ABRICOT = (0xf2, 0x8a, 0x3c)


def part_marquee(s, vu):
    """The share of the mark's box that a screenshot shows in the mark's colour."""
    k = vu["echelle"]
    x, y, l, h = (v * k for v in vu["boite"])
    _, bpp, lignes = pixels_png(s.capture_png(), int(y + h) + 1)
    px = [lignes[j][i * bpp:i * bpp + 3] for j in range(int(y) + 1, int(y + h) - 1)
          for i in range(int(x) + 1, int(x + l) - 1)]
    proches = [p for p in px if sum(abs(a - b) for a, b in zip(p, ABRICOT)) < 60]
    return len(proches) / max(1, len(px))


def attendre_repos(s):
    """Waits until the bar has no search under way (typed, asked or being answered)."""
    attendre(lambda: s.executer("return document.querySelector('.barre-recherche').getAttribute('aria-busy') "
                                "!== 'true';"), 30, message="recherche au repos")


def attendre_marque(s, compte, message):
    """Waits until the bar counts `compte` (a callable: a condition on the count) and marks the match of the message
    beginning with `message`; checks that it is in view, outside the bar, and painted in its colour."""
    def vu():
        c = compte_recherche(s)
        if not (compte(c) if callable(compte) else c == compte):
            return None
        m = s.executer(MARQUE)
        return m if m and m["message"].startswith(message) else None
    try:
        m = attendre(vu, 30, message=f"« {compte} » sur « {message} »")
    except Exception:
        raise AssertionError(f"vu : {compte_recherche(s)}, {s.executer(MARQUE)}") from None
    assert m["texte"].lower() == "girafe" and m["dansFil"] and not m["sousBarre"] and m["dansBoite"], m
    assert part_marquee(s, m) > 0.4, m
    return m


# A conversation of 40 messages: "girafe" in messages 3, 21 and 39, early in an answer of 120 paragraphs (25: the
# blocks the engine lays out only on screen), in the last column of a table wider than the column (29) and far
# right on a long line of a code block (31).
def fil_girafes():
    messages = []
    for i in range(40):
        texte = f"Message {i} sur le vélo.\n\n" + "Une ligne pour occuper la place. " * 6
        if i in (3, 21, 39):
            texte = f"Message {i} : une girafe passe."
        if i == 25:
            # Long enough for its first blocks to be left out of layout while off screen.
            texte = "\n\n".join(f"Paragraphe {k}." + (" Une girafe." if k == 4 else "") for k in range(1100))
        if i == 31:
            texte = "Le script :\n\n```\nx = 1\ny = '" + "a" * 300 + " girafe'\n```"
        if i == 29:
            texte = ("La table :\n\n| " + " | ".join(f"Colonne {k} assez large" for k in range(12)) + " |\n|"
                     + "---|" * 12 + "\n| " + " | ".join(["valeur"] * 11 + ["girafe"]) + " |\n")
        messages.append({"role": "user" if i % 2 == 0 else "assistant", "content": texte,
                         "timestamp": MAINTENANT - 90000 + i})
    return messages


def test_recherche_et_raccourcis(fenetre):
    """Ctrl+F finds in the thread with the engine's own find: from where the reader is, each Enter and Shift+Enter
    brings the next match into view (in a code block's own scrolled box too) and marks it, the count saying where it
    is; the text stays for the next opening. It says when older messages are not drawn and draws them; Escape gives
    the focus back; on another page Ctrl+F says where find works. F1 and Ctrl+/ list the shortcuts. Both pass axe in
    both themes."""
    s = fenetre.s
    longue = [{"role": "user" if i % 2 == 0 else "assistant", "content": f"Message {i} sur le vélo.",
               "timestamp": MAINTENANT - 90000 + i} for i in range(90)]
    longue[0]["content"] = "Le tout premier message parle de chambre à air."
    zoo = {"id": "s-zoo", "title": "Au zoo", "last_active": MAINTENANT - 60}
    controle_sessions(sessions=[*SESSIONS, zoo], messages={"s-zoo": fil_girafes(), "s-velo": longue})
    recharger_page(s)
    attendre(lambda: "Au zoo" in titres(s), 30, message="liste")
    s.executer("[...document.querySelectorAll('.conv-ligne:not([hidden]) .conv-item')].find((b) => "
               "b.textContent.includes('Au zoo')).click();")
    attendre(lambda: "Message 39" in (texte_de(s, ".fil") or ""), 30, message="conversation lue")
    s.executer("document.querySelector('.compositeur textarea').focus();")
    touche(s, "f", "ctrl")
    attendre_focus(s, est("Rechercher dans la conversation"), "le champ de recherche")
    # Looked for from the view, at the thread's end: the last match, already in view.
    remplir(s, ".barre-recherche input", "girafe")
    m = attendre_marque(s, "6 sur 6", "Message 39")
    assert m["autres"] == 6, m
    capture(s, "05-recherche")
    # Each Enter takes the view to the next match, Shift+Enter to the one before, round the ends; in the code block
    # and the wide table, their own box scrolls to it.
    haut = s.executer("return document.querySelector('.fil.defile').scrollTop;")
    touche(s, ENTREE)
    attendre_marque(s, "1 sur 6", "Message 3 ")
    assert s.executer("return document.querySelector('.fil.defile').scrollTop;") < haut - 2000
    touche(s, ENTREE, "maj")
    attendre_marque(s, "6 sur 6", "Message 39")
    touche(s, ENTREE)
    touche(s, ENTREE)
    attendre_marque(s, "2 sur 6", "Message 21")
    touche(s, ENTREE)
    m = attendre_marque(s, "3 sur 6", "Paragraphe 0")
    assert m["enRetrait"], m
    touche(s, ENTREE)
    m = attendre_marque(s, "4 sur 6", "La table")
    assert m["defilementBoite"] > 200, m
    capture(s, "05-recherche-table")
    touche(s, ENTREE)
    m = attendre_marque(s, "5 sur 6", "Le script")
    assert m["defilementBoite"] > 1000, m
    capture(s, "05-recherche-code")
    touche(s, ENTREE, "maj")
    attendre_marque(s, "4 sur 6", "La table")
    assert focus(s)["texte"] == "Rechercher dans la conversation", focus(s)
    remplir(s, ".barre-recherche input", "introuvable")
    attendre(lambda: compte_recherche(s) == "Aucun résultat", 30, message="aucun résultat")
    assert s.executer(MARQUE) is None
    # Typed again: from the match in view.
    remplir(s, ".barre-recherche input", "girafe")
    m = attendre_marque(s, lambda c: c in ("4 sur 6", "5 sur 6"), "L")  # the table's or the code block's
    auditer_themes(s, fenetre.portail, "barre de recherche")
    # From the keyboard, "Résultat suivant" goes round the end (past the field's own "girafe", which the engine also
    # finds) and keeps the focus: a second Space is one more step, not a space typed into the field.
    attendre_repos(s)
    tab_jusqu_a(s, est("Résultat suivant"), maximum=6)
    for _ in range(3):
        touche(s, " ")
    m = attendre_marque(s, lambda c: c in ("1 sur 6", "2 sur 6"), "Message")
    assert focus(s)["texte"] == "Résultat suivant", focus(s)
    assert s.executer("return document.querySelector('.barre-recherche input').value;") == "girafe"
    tab_jusqu_a(s, est("Rechercher dans la conversation"), maximum=6, arriere=True)
    touche(s, ECHAP)
    attendre(lambda: texte_de(s, ".barre-recherche") is None, 10, message="barre fermée")
    attendre_focus(s, est("Votre demande"), "le focus revient au compositeur")
    assert s.executer("return [...CSS.highlights.keys()];") == []
    # Opened again: the same text, selected, looked for again.
    touche(s, "f", "ctrl")
    attendre_focus(s, est("Rechercher dans la conversation"), "le champ de recherche")
    attendre_marque(s, lambda c: c.endswith(" sur 6"), m["message"][:8])
    assert s.executer("const c = document.querySelector('.barre-recherche input');"
                      "return [c.value, c.selectionStart, c.selectionEnd];") == ["girafe", 0, 6]
    touche(s, ECHAP)
    attendre(lambda: texte_de(s, ".barre-recherche") is None, 10, message="barre fermée")

    # A long thread: what is not drawn yet is said, and drawn on demand; the search then sees it.
    s.executer("[...document.querySelectorAll('.conv-ligne:not([hidden]) .conv-item')].find((b) => "
               "b.textContent.includes('Vélo')).click();")
    attendre(lambda: "Message 89" in (texte_de(s, ".fil") or ""), 30, message="longue conversation")
    touche(s, "f", "ctrl")
    attendre_focus(s, est("Rechercher dans la conversation"), "le champ de recherche")
    remplir(s, ".barre-recherche input", "chambre à air")
    attendre(lambda: "pas encore chargés" in (texte_de(s, ".note-recherche") or ""), 30, message="note")
    attendre(lambda: compte_recherche(s) == "Aucun résultat", 30, message="pas dans ce qui est dessiné")
    capture(s, "06-recherche-non-chargee")
    attendre_repos(s)
    tab_jusqu_a(s, est("Charger toute la conversation"), maximum=8)
    touche(s, ENTREE)
    attendre(lambda: texte_de(s, ".note-recherche") is None, 60, message="tout dessiné")
    attendre(lambda: compte_recherche(s) == "1 sur 1", 30, message=f"trouvé (vu : {compte_recherche(s)})")
    m = attendre(lambda: s.executer(MARQUE), 30, message="marque")
    assert m["message"].startswith("Le tout premier") and m["dansFil"] and not m["sousBarre"], m
    touche(s, ECHAP)
    attendre(lambda: texte_de(s, ".barre-recherche") is None, 10, message="barre fermée")

    # Another page: Ctrl+F says where find works, and takes the user there.
    cliquer_texte(s, "Journal", ".nav-item")
    attendre(lambda: titre_page(s) == "Journal", 20, message="page Journal")
    touche(s, "f", "ctrl")
    attendre_toast(s, "La recherche (Ctrl+F) cherche dans la conversation ouverte.")
    cliquer_texte(s, "Aller à la conversation", ".action-toast")
    attendre_focus(s, est("Rechercher dans la conversation"), "le champ de recherche")
    touche(s, ECHAP)
    attendre(lambda: texte_de(s, ".barre-recherche") is None, 10, message="barre fermée")

    # The shortcuts list, by F1 and by Ctrl+/: it opens at its top, the list that scrolls with the focus; Escape
    # gives the focus back.
    for touches in (("\ue031",), ("/", "ctrl")):
        avant = focus(s)
        touche(s, *touches)
        attendre_focus(s, lambda f: f["dialogue"] == "Raccourcis clavier", f"liste des raccourcis ({touches})")
        assert debut_des_raccourcis(s), focus(s)
        liste = texte_de(s, ".dialogue-raccourcis")
        for t in ("Ctrl+N", "Ctrl+L", "F6", "Ctrl+,", "Ctrl+F", "Ctrl+Z", "Ctrl++", "Ctrl+−", "Ctrl+0", "F1", "Échap",
                  "Maj+Entrée", "Maj+F10"):
            assert t in liste, (t, liste)
        if touches == ("\ue031",):
            auditer_themes(s, fenetre.portail, "liste des raccourcis")
            capture(s, "07-raccourcis")
        touche(s, ECHAP)
        attendre_focus(s, lambda f: f == avant, "le focus revient où il était")
    # The navigation says its shortcuts, in its tooltips and to assistive technology.
    nav = s.executer("return [...document.querySelectorAll('.nav-item')].map((b) => "
                     "[b.getAttribute('aria-keyshortcuts'), b.querySelector('.infobulle')?.textContent, b.title]);")
    assert ["Control+N", "Nouvelle conversation (Ctrl+N)", ""] in nav, nav
    assert ["Control+Comma", "Réglages (Ctrl+,)", ""] in nav, nav


# A rich answer: a table wider than the column and longer than the window, a code block of 200 lines with a line
# wider than the column, a link alone on its line, an image, and markup shown as text.

"""The conversation page in the real window against the stand-in gateway: a request typed and sent with Enter,
the answer streaming with its caret and formatted text, a tool running then finished, an approval answered from
its card that lets the run go on, then "C’est fait"; a follow-up in the same gateway conversation, stopped with
the stop button; the lens and approvals pages; a stream that breaks and resumes; a refused request.
Screenshots under build/artefacts/<test>/."""
import json
import time

from parcours_outils import (NBSP, application, attendre, attendre_js, attendre_pastille, attendre_texte, capture,
                             cliquer_texte, controle_sessions, deux_images, envoyer, recharger_page, reponses,
                             terminer_parcours, texte_de, titre_page, toasts, touche)
from passerelle_outils import lever_barriere, traces_passerelle


def delta(texte):
    return {"evenement": {"event": "message.delta", "delta": texte}}


def scripts(profil, *taches, reponses=()):
    """The stand-in's runs, one per POST /v1/runs in turn; read again at every request."""
    fichier = profil.home / ".qel" / "passerelle-factice.json"
    fichier.write_text(json.dumps({"scenarios": [], "taches": list(taches), "reponses": list(reponses)}),
                       encoding="utf-8")


# Each state the test looks at lasts until the test has seen it and lifts the barrier that follows.
PLAN = {"etapes": [
    delta("Voici ce que je propose "),
    delta(": **trois** étapes.\n\n"),
    {"barriere": "reponse-vue"},
    {"evenement": {"event": "tool.started", "tool": "terminal", "preview": "ls ~/Bureau"}},
    {"barriere": "outil-vu"},
    {"evenement": {"event": "tool.completed", "tool": "terminal", "preview": "notes.txt\nplan.pdf"}},
    delta("- ranger les notes\n- trier les PDF\n"),
    delta("\n```sh\nmkdir -p ~/Bureau/tri\n```\n\nDétails sur https://exemple.fr/aide."),
    {"barriere": "forme-vue"},
    {"accord": {"command": "rm -rf ~/Bureau/tmp", "description": "recursive delete"}},
    delta("\n\nC’est rangé."),
    {"fin": "completed"},
]}
SUITE = {"etapes": [delta("Je m’y mets"), {"attendre_arret": True}]}


def lentille(s):
    """The folded lens's description: the task's status."""
    return s.executer("const b = document.querySelector('.barre-activite'); return b && b.getAttribute('aria-label');")


def runs_postes(profil):
    return [json.loads(r["corps"]) for r in traces_passerelle(profil.home, "requete")
            if r.get("methode") == "POST" and r.get("chemin") == "/v1/runs"]


def test_conversation(bureau, profil):
    terminer_parcours(profil)
    scripts(profil, PLAN, SUITE)
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        assert titre_page(s) == "Nouvelle conversation"
        capture(s, "01-accueil")

        envoyer(s, "Range mon bureau")
        attendre(lambda: texte_de(s, ".msg-moi") == "Range mon bureau", 10, message="message affiché")
        # Streaming: formatted text so far, the caret at its end.
        # Both seen in one look: the tool that follows ends this answer element and its caret.
        attendre_js(s, "return !!document.querySelector('.msg-qel .texte-riche strong')"
                       " && !!document.querySelector('.msg-qel .texte-riche p .curseur-ecriture');", delai=20)
        assert texte_de(s, ".msg-qel .texte-riche strong") == "trois"
        assert f"Voici ce que je propose{NBSP}: trois étapes." in reponses(s)[0]
        capture(s, "02-reponse-en-cours")
        lever_barriere(profil.home, "reponse-vue")

        attendre_js(s, "return !!document.querySelector('.activites .anneau.tourne');", delai=20)
        assert texte_de(s, ".activites-entete") == "Terminal · ls ~/Bureau"
        capture(s, "03-outil-en-cours")
        lever_barriere(profil.home, "outil-vu")
        attendre(lambda: texte_de(s, ".activites-entete") == "Qel a effectué 1 action", 20, message="outil fini")

        # Formatted: a list, a code block and a link with no address of its own.
        attendre_js(s, "return !!document.querySelector('.texte-riche pre code');", delai=20)
        forme = s.executer("""
const r = document.querySelectorAll('.msg-qel .texte-riche');
const t = r[r.length - 1];
const a = t.querySelector('a');
return {items: [...t.querySelectorAll('ul li')].map((l) => l.textContent),
        code: t.querySelector('pre code').textContent, lien: a && a.textContent, href: a && a.getAttribute('href')};""")
        assert forme == {"items": ["ranger les notes", "trier les PDF"], "code": "mkdir -p ~/Bureau/tri",
                         "lien": "https://exemple.fr/aide", "href": None}
        lever_barriere(profil.home, "forme-vue")

        carte = attendre_js(s, "return document.querySelector('.accord:not(.resolu) pre');", delai=20)
        assert texte_de(s, ".accord:not(.resolu) pre") == "rm -rf ~/Bureau/tmp"
        capture(s, "04-accord")
        assert carte
        cliquer_texte(s, "Autoriser une fois")
        attendre_texte(s, "C’est rangé.", 20)
        attendre(lambda: lentille(s) == "C’est fait. Déplier la Lentille", 20, message="lentille « C’est fait »")
        assert s.executer("return !!document.querySelector('.curseur-ecriture');") is False
        assert s.executer("return document.querySelector('.accord.resolu .t-fort').textContent;") == (
            "Autorisé une fois")
        accord = [r for r in traces_passerelle(profil.home, "requete") if r.get("chemin", "").endswith("/approval")]
        assert json.loads(accord[0]["corps"])["choice"] == "once"
        capture(s, "05-fait")

        # The lens page: the task's agents; the approvals page: the answered request.
        cliquer_texte(s, "Lentille", ".nav-item")
        attendre(lambda: titre_page(s) == "Lentille", 10, message="page Lentille")
        cliquer_texte(s, "Liste", ".segmente button")
        agents = attendre_js(s, """
const l = [...document.querySelectorAll('.liste .ligne')].map((e) => e.querySelector('.titre').textContent + ' '
  + e.querySelector('.pastille').textContent);
return l.length > 1 && l;""", delai=10)
        assert agents == ["Qel Terminé", "Terminal Terminé"]
        capture(s, "06-lentille")
        cliquer_texte(s, "Accords", ".nav-item")
        attendre(lambda: titre_page(s) == "Accords", 10, message="page Accords")
        attendre_texte(s, "Réponses récentes")
        assert "rm -rf ~/Bureau/tmp" in texte_de(s, "[aria-label='Accord']")
        capture(s, "07-accords")

        # A follow-up goes to the same gateway conversation; stopped from the header.
        cliquer_texte(s, "Conversation", ".nav-item")
        envoyer(s, "Et ensuite ?")
        attendre_texte(s, "Je m’y mets", 20)
        postes = runs_postes(profil)
        assert len(postes) == 2 and postes[1].get("session_id") and "session_id" not in postes[0]
        cliquer_texte(s, "Arrêter")
        attendre_texte(s, "Tâche arrêtée à votre demande.", 20)
        attendre(lambda: s.executer("return !!document.querySelector('.compositeur button[aria-label=Envoyer]');"), 10,
                 message="bouton Envoyer revenu")
        capture(s, "08-arretee")


def test_flux_coupe_et_refus(bureau, profil):
    terminer_parcours(profil)
    morceaux = [f"morceau {i} " for i in range(12)]
    scripts(profil, {"flux": {"coupure_apres": 4}, "etapes": [delta(m) for m in morceaux] + [{"fin": "completed"}]})
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        envoyer(s, "Raconte")
        attendre(lambda: lentille(s) == "C’est fait. Déplier la Lentille", 30, message="tâche finie")
        capture(s, "01-flux-repris")
        # Every piece once, in order (a paragraph's final blank is not drawn).
        assert reponses(s) == ["".join(morceaux).rstrip()]

        scripts(profil, reponses=[{"methode": "POST", "chemin": "/v1/runs", "statut": 500,
                                   "json": {"error": {"code": "internal", "message": "panne"}}}])
        envoyer(s, "Encore")
        attendre(lambda: (texte_de(s, ".erreur-carte") or "").startswith(
            f"Je n’ai pas pu transmettre votre demande{NBSP}: "), 20, message="erreur d’envoi")
        capture(s, "01-refus")


# The element that has the keyboard's focus, in short: "compositeur", "accord", "body" or its tag.
FOCUS = """
const a = document.activeElement;
if (!a || a === document.body) return 'body';
if (a.matches('.compositeur textarea')) return a.__marque ? 'compositeur' : 'autre compositeur';
if (a.matches('.accord')) return 'accord';
return a.tagName.toLowerCase() + '.' + a.className;"""

# Rectangles of the toasts and of what they must leave free: the composer and every button of the main column,
# each as far as its scrolling area shows it.
RECOUVREMENTS = """
const r = (e) => {
  const b = e.getBoundingClientRect();
  const zone = e.closest('.defile');
  if (!zone) return b;
  const z = zone.getBoundingClientRect();
  return {left: Math.max(b.left, z.left), right: Math.min(b.right, z.right),
          top: Math.max(b.top, z.top), bottom: Math.min(b.bottom, z.bottom)};
};
const coupe = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const toasts = [...document.querySelectorAll('.toast')].map(r);
const cibles = [...document.querySelectorAll('.principal .compositeur, .principal button')]
  .filter((e) => !e.closest('.toast') && e.getClientRects().length > 0);
return {toasts: toasts.length, couverts: cibles.filter((e) => toasts.some((t) => coupe(t, r(e))))
  .map((e) => e.getAttribute('aria-label') || e.textContent.trim() || e.className)};"""


def test_clavier_accord_et_toasts(bureau, profil):
    """The keyboard and the toasts on the conversation page: the composer has the focus at start and keeps it
    (the same element) through the first message; an approval that comes is said aloud and takes the focus; what
    Qel writes once it is answered comes below the card; a failed and a stopped task say so on the lens bar; the
    delete undo's toast covers neither the composer nor a settings button."""
    terminer_parcours(profil)
    scripts(profil,
            {"etapes": [delta("Je regarde le dossier."), {"pause": 4},
                        {"accord": {"command": "rm -rf ~/Bureau/tmp", "description": "recursive delete"}},
                        delta("C’est supprimé."), {"fin": "completed"}]},
            {"etapes": [{"evenement": {"event": "tool.started", "tool": "terminal", "preview": "df -h"}},
                        {"pause": 2}, {"fin": "failed", "error": "Le modèle ne répond plus."}]},
            {"etapes": [{"evenement": {"event": "tool.started", "tool": "web_search", "preview": "météo"}},
                        {"attendre_arret": True}]})
    # The delete's undo (its toast is looked at on two pages) lasts as long as the test needs, however slow the
    # machine: at its end the toast goes with it.
    with application(bureau, profil, {"QEL_DESKTOP_TEST_DELAIS": "page_annulation=600000"}) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        attendre(lambda: s.executer(FOCUS) == "autre compositeur", 20, message="focus au départ")
        s.executer("document.activeElement.__marque = true;")
        envoyer(s, "Range mon bureau")
        carte = attendre_js(s, "return document.querySelector('.accord:not(.resolu)');", delai=30)
        assert carte
        attendre(lambda: s.executer(FOCUS) == "accord", 20, message="focus sur la carte")
        assert texte_de(s, "[aria-live=assertive]") == f"Votre accord est attendu{NBSP}: rm -rf ~/Bureau/tmp"
        capture(s, "10-accord-annonce")
        # The card reached, one Tab gives its first button; answered, the text that follows comes below it.
        touche(s, "\ue004")
        assert s.executer("return document.activeElement.closest('.accord') !== null "
                          "&& document.activeElement.tagName === 'BUTTON';")
        cliquer_texte(s, "Autoriser une fois")
        attendre_texte(s, "C’est supprimé.", 20)
        ordre = s.executer("""
return [...document.querySelectorAll('.fil-interieur > *')].map((e) =>
  e.querySelector('.accord') ? 'accord' : e.querySelector('.texte-riche')?.textContent.trim() || null)
  .filter((x) => x);""")
        assert ordre == ["Je regarde le dossier.", "accord", "C’est supprimé."], ordre

        # A failed task, then a stopped one: the bar says so in the thread's words, never "C’est fait"; the failure
        # offers the same request again.
        s.executer("document.querySelector('.compositeur textarea').focus();")
        envoyer(s, "Vérifie l’espace disque")
        attendre(lambda: lentille(s) == "La tâche n’a pas abouti. Déplier la Lentille", 30, message="tâche en échec")
        assert texte_de(s, ".erreur-carte button") == "Réessayer"
        capture(s, "11-tache-en-echec")
        envoyer(s, "Quel temps fait-il ?")
        attendre(lambda: s.executer("return !!document.querySelector('[aria-label=\"Arrêter la tâche\"]');"), 20,
                 message="tâche en cours")
        cliquer_texte(s, "Arrêter")
        attendre(lambda: lentille(s) == "Tâche arrêtée. Déplier la Lentille", 30, message="tâche arrêtée")
        capture(s, "12-tache-arretee")

        # The delete undo: its toast leaves the composer and the settings' buttons free for its 8 s.
        s.executer("document.querySelector('[title=\"Supprimer la conversation\"]').click();")
        cliquer_texte(s, "Supprimer", ".dialogue button")
        attendre(lambda: any("supprimée" in t["texte"] for t in toasts(s)), 10, message="toast d’annulation")
        vu = s.executer(RECOUVREMENTS)
        assert vu["toasts"] == 1 and vu["couverts"] == [], vu
        capture(s, "13-toast-conversation")
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre(lambda: titre_page(s) == "Réglages", 10, message="page Réglages")
        vu = s.executer(RECOUVREMENTS)
        assert vu["toasts"] == 1 and vu["couverts"] == [], vu
        capture(s, "14-toast-reglages")


# The thread's first element in view: its first words, and how far its top stands from the thread's top.
EN_HAUT = """
const fil = document.querySelector('.fil.defile');
const haut = fil.getBoundingClientRect().top;
const e = [...fil.querySelector('.fil-interieur').children].find((c) => c.getBoundingClientRect().bottom > haut);
return {texte: e.textContent.slice(0, 12), ecart: Math.round(e.getBoundingClientRect().top - haut),
        bas: fil.scrollHeight - fil.scrollTop - fil.clientHeight};"""


def test_place_de_lecture_par_conversation(bureau, profil):
    """A conversation opened again in the same window comes back where the reader left it; one left at its end comes
    back to its end."""
    terminer_parcours(profil)
    maintenant = time.time()
    longue = [{"role": "user" if i % 2 == 0 else "assistant",
               "content": f"Message {i:02d}. " + "Une ligne pour occuper la place. " * 8,
               "timestamp": maintenant - 9000 + i} for i in range(60)]
    courte = [{"role": "user", "content": "Bonjour", "timestamp": maintenant - 100},
              {"role": "assistant", "content": "Bonjour !", "timestamp": maintenant - 90}]
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        controle_sessions(sessions=[{"id": "s-longue", "title": "Longue", "last_active": maintenant - 60},
                                    {"id": "s-courte", "title": "Courte", "last_active": maintenant - 90}],
                          messages={"s-longue": longue, "s-courte": courte})
        recharger_page(s)

        def ouvrir(titre, attendu):
            cliquer_texte(s, titre, ".conv-item .titre")
            attendre(lambda: attendu in (texte_de(s, ".fil") or ""), 30, message=f"conversation {titre}")
            deux_images(s)

        ouvrir("Longue", "Message 59")
        # Read up to message 20, everything above drawn.
        attendre_js(s, "const f = document.querySelector('.fil.defile'); f.scrollTop = 0;"
                       "return f.dataset.restants === '0';", message="fil entier dessiné")
        s.executer("[...document.querySelectorAll('.fil-interieur > *')].find((e) => "
                   "e.textContent.startsWith('Message 20')).scrollIntoView({block: 'start'});"
                   "document.querySelector('.fil.defile').scrollTop += 37;")
        deux_images(s)
        lu = s.executer(EN_HAUT)
        assert lu["texte"] == "Message 20. " and lu["bas"] > 1000, lu
        ouvrir("Courte", "Bonjour")
        ouvrir("Longue", "Message 59")
        revu = attendre(lambda: (lambda v: v if v["texte"] == lu["texte"] else None)(s.executer(EN_HAUT)), 30,
                        message=f"revenu au message 20 (vu : {s.executer(EN_HAUT)})")
        assert abs(revu["ecart"] - lu["ecart"]) <= 1, (lu, revu)
        capture(s, "15-place-gardee")

        # Left at its end, it comes back to its end.
        s.executer("const f = document.querySelector('.fil.defile'); f.scrollTop = f.scrollHeight;")
        deux_images(s)
        ouvrir("Courte", "Bonjour")
        ouvrir("Longue", "Message 59")
        # (The end shown is the thread's end marker, above the column's bottom margin.)
        assert s.executer(EN_HAUT)["bas"] <= 24, s.executer(EN_HAUT)

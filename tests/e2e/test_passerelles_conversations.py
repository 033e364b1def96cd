"""Conversations belong to the gateway that gave their ids, in the real window against the stand-in gateways: a
new conversation shows in the sidebar while its first answer runs; after Réglages › "Redémarrer" (the stand-in
then counts its run and conversation ids from 1 again, and forgets the conversations it made) nothing of before
mixes with the new conversation; a server's conversation stays with the server after "Revenir", and the server's
toast goes with it; a conversation the gateway no longer has is said so once, with a new conversation offered; a
conversation opened while Qel is stopped is read once "Démarrer Qel" has started it, or said gone when the new start
does not have it. A task ends in its thread as soon as its gateway dies; "Redémarrer" during a task asks first, and
the conversation stays on screen, read from the new start, with its task said interrupted, as after "Démarrer Qel"
following a crash. Screenshots under build/artefacts/<test>/."""

PERDU = "Le suivi de la tâche a été perdu (Qel ne répond plus)."
INTERROMPUE = "Tâche interrompue (Qel a redémarré)."
# The follower's own retries and status reads held back for minutes: a task that ends with its gateway ends because
# the program knows the gateway gone.
SUIVI_RETENU = "suivi_pause=600000,suivi_sondage=600000,suivi_silence=600000"
import json
import os
import shutil
import signal
import time

import pytest

from harness import appeler
from accessibilite import ECHAP
from parcours_outils import (application, attendre, attendre_pastille, attendre_texte, attendre_toast, capture,
                             cliquer_texte, controle_sessions, dossier_app, element_par_texte, envoyer, recharger_page,
                             remplir, reponses, terminer_parcours, texte_page, titre_page, toasts, touche)
from passerelle_outils import lever_barriere, traces_passerelle


def delta(texte):
    return {"evenement": {"event": "message.delta", "delta": texte}}


def scripts(home, *taches):
    """The stand-in's runs, one per POST /v1/runs in turn; read again at every request."""
    (home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": list(taches)}), encoding="utf-8")


def bulles(s):
    return s.executer("return [...document.querySelectorAll('.msg-moi')].map((e) => e.textContent.trim());")


def lignes(s):
    return s.executer("return [...document.querySelectorAll('.conv-ligne:not([hidden]) .titre')].map((t) => t.textContent.trim());")


def runs_postes(home):
    return [json.loads(r["corps"]) for r in traces_passerelle(home, "requete")
            if r.get("methode") == "POST" and r.get("chemin") == "/v1/runs"]


def ouvrir_ligne(s, titre):
    s.executer("[...document.querySelectorAll('.conv-ligne:not([hidden])')].find((l) => l.querySelector('.titre').textContent"
               ".trim() === arguments[0]).querySelector('.conv-item').click();", titre)


def arrets(s):
    """The stop buttons on screen (the header's, the composer's)."""
    return s.executer("return [...document.querySelectorAll('button')].filter((b) => b.offsetParent && "
                      "/Arrêter/.test(b.textContent + ' ' + (b.getAttribute('aria-label') || ''))).length;")


def fil(s):
    """The thread as the user reads it: each element's kind and text."""
    return s.executer("""
const texte = (el) => el.textContent.replace(/\\s+/g, ' ').trim();
return [...document.querySelectorAll('.fil .msg-moi, .fil .msg-qel, .fil .erreur-carte, .fil p.t-sub.retrait')].map(
  (el) => el.matches('.msg-moi') ? ['moi', texte(el)]
    : el.matches('.msg-qel') ? ['qel', texte(el.querySelector('.texte-riche'))]
    : el.matches('.erreur-carte') ? ['erreur', texte(el.querySelector('.selectionnable'))]
    : ['info', texte(el)]);""")


def occupe(s):
    """Something in the thread still says Qel is writing or working."""
    return s.executer("return !!document.querySelector('.fil [aria-busy=true], .fil .indicateur');")


def tuer_passerelle(profil):
    os.kill(int((dossier_app(profil) / "passerelle.pid").read_text()), signal.SIGKILL)


def page_conversation(s):
    cliquer_texte(s, "Conversation", ".nav-item")
    attendre(lambda: s.executer("return !!document.querySelector('.colonne-page.conversation');"), 10,
             message="page Conversation")


def test_nouvelle_conversation_puis_redemarrage(bureau, profil):
    terminer_parcours(profil)
    home = profil.home
    scripts(home, {"etapes": [delta("Première "), {"barriere": "liste-vue"}, delta("réponse."), {"fin": "completed"}]})
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        envoyer(s, "Première question sur les tomates")
        # While its first answer runs, the conversation is in the sidebar and names the header.
        attendre(lambda: lignes(s) == ["Première question sur les tomates"], 20, message="ligne de la conversation")
        assert titre_page(s) == "Première question sur les tomates"
        attendre(lambda: [r.strip() for r in reponses(s)] == ["Première"], 20, message="réponse en cours")
        capture(s, "01-nouvelle-dans-la-liste")
        lever_barriere(home, "liste-vue")
        attendre(lambda: reponses(s) == ["Première réponse."], 20, message="première réponse")
        attendre(lambda: element_par_texte(s, "Arrêter") is None, 20, message="tâche finie")

        # Restarted, the stand-in hands out run_1 and sess_1 again, and no longer has the conversation it made.
        scripts(home, {"etapes": [delta("Deuxième réponse."), {"fin": "completed"}]})
        cliquer_texte(s, "Réglages", ".nav-item")
        cliquer_texte(s, "Redémarrer")
        attendre_toast(s, "Qel a redémarré.", erreur=False, delai=90)
        attendre_pastille(s, "ok", "Prêt", 90)
        page_conversation(s)
        attendre_texte(s, "Cette conversation n’existe plus dans Qel.", 30)
        assert "Première réponse." not in texte_page(s)
        cliquer_texte(s, "Nouvelle conversation", ".fil-attente button")
        attendre(lambda: titre_page(s) == "Nouvelle conversation", 10, message="nouvelle conversation")
        envoyer(s, "Deuxième question")
        attendre(lambda: reponses(s) == ["Deuxième réponse."], 20, message="deuxième réponse seule")
        attendre(lambda: element_par_texte(s, "Arrêter") is None, 20, message="deuxième tâche finie")
        assert bulles(s) == ["Deuxième question"]
        attendre(lambda: lignes(s) == ["Deuxième question"], 20, message="liste du nouveau démarrage")
        postes = runs_postes(home)
        assert [p.get("session_id") for p in postes] == [None, None], postes
        capture(s, "02-apres-redemarrage")


def test_conversation_disparue(bureau, profil):
    terminer_parcours(profil)
    maintenant = time.time()
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        controle_sessions(sessions=[{"id": "s-partie", "title": "Partie ailleurs", "last_active": maintenant}],
                          messages={"s-partie": [{"role": "user", "content": "Bonjour", "timestamp": maintenant}]})
        recharger_page(s)
        page_conversation(s)
        attendre(lambda: lignes(s) == ["Partie ailleurs"], 30, message="ligne listée")
        # Deleted elsewhere while it is listed here.
        controle_sessions(sessions=[], messages={})
        ouvrir_ligne(s, "Partie ailleurs")
        attendre_texte(s, "Cette conversation n’existe plus dans Qel.", 20)
        assert element_par_texte(s, "Réessayer") is None
        assert "Je n’ai pas pu lire" not in texte_page(s)
        assert not any("existe plus" in t["texte"] for t in toasts(s)), toasts(s)
        attendre(lambda: lignes(s) == [], 20, message="ligne retirée")
        capture(s, "01-disparue")
        cliquer_texte(s, "Nouvelle conversation", ".fil-attente button")
        attendre(lambda: titre_page(s) == "Nouvelle conversation", 10, message="nouvelle conversation")


def test_conversation_ouverte_a_l_arret_puis_demarrage(bureau, profil):
    terminer_parcours(profil)
    maintenant = time.time()
    pain = [{"role": "user", "content": "Quelle farine pour le levain ?", "timestamp": maintenant - 60}]
    # The bread conversation's messages are in the stand-in's file, which outlives its restarts; what a test sets
    # through its control (the list, the other conversation) does not.
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "sessions": {"s-pain": {"messages": pain}}}), encoding="utf-8")
    listees = [{"id": "s-pain", "title": "Recette du pain", "last_active": maintenant},
               {"id": "s-partie", "title": "Partie ailleurs", "last_active": maintenant - 10}]
    partie = [{"role": "user", "content": "Bonjour", "timestamp": maintenant - 10}]

    def ouvrir_a_l_arret(titre):
        controle_sessions(sessions=listees, messages={"s-pain": pain, "s-partie": partie})
        recharger_page(s)
        attendre_pastille(s, "ok", "Prêt")
        page_conversation(s)
        attendre(lambda: lignes(s) == ["Recette du pain", "Partie ailleurs"], 30, message="liste")
        appeler(s, "arreter_passerelle")
        attendre_pastille(s, "neutre", "À l’arrêt")
        ouvrir_ligne(s, titre)
        attendre_texte(s, "Qel est à l’arrêt\u00a0: démarrez-le pour lire cette conversation.")
        assert titre_page(s) == titre
        cliquer_texte(s, "Démarrer Qel", ".fil-attente button")

    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        # Started again, the gateway has it: its messages are shown at once, the conversation it was.
        ouvrir_a_l_arret("Recette du pain")
        attendre_pastille(s, "ok", "Prêt", 90)
        attendre(lambda: bulles(s) == ["Quelle farine pour le levain ?"], 30, message="conversation lue")
        assert "démarrez-le" not in texte_page(s) and titre_page(s) != "Nouvelle conversation"
        capture(s, "01-lue-apres-demarrage")
        envoyer(s, "Et pour la croûte ?")
        attendre(lambda: element_par_texte(s, "Arrêter") is None and len(reponses(s)) == 1, 30, message="réponse")
        assert bulles(s) == ["Quelle farine pour le levain ?", "Et pour la croûte ?"]
        assert runs_postes(profil.home)[-1].get("session_id") == "s-pain"

        # Started again, the gateway no longer has it: said once, with a new conversation offered.
        ouvrir_a_l_arret("Partie ailleurs")
        attendre_texte(s, "Cette conversation n’existe plus dans Qel.", 90)
        assert element_par_texte(s, "Réessayer") is None and "démarrez-le" not in texte_page(s)
        capture(s, "02-disparue-apres-demarrage")
        cliquer_texte(s, "Nouvelle conversation", ".fil-attente button")
        attendre(lambda: titre_page(s) == "Nouvelle conversation", 10, message="nouvelle conversation")


def test_tache_finie_quand_la_passerelle_meurt(bureau, profil):
    """Qel killed during a long task: within a pass of the watcher the pill says it is down, the thread says the
    follow was lost after what was written, and the writing cursor and both stop buttons go."""
    terminer_parcours(profil)
    scripts(profil.home, {"etapes": [delta("Je range vos téléchargements."), {"attendre_arret": True}]})
    with application(bureau, profil, {"QEL_DESKTOP_TEST_DELAIS": "surveillance=500," + SUIVI_RETENU}) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        envoyer(s, "Range mes téléchargements")
        attendre(lambda: fil(s) == [["moi", "Range mes téléchargements"], ["qel", "Je range vos téléchargements."]],
                 30, message="tâche en cours")
        assert arrets(s) == 2
        capture(s, "01-tache-en-cours")
        tuer_passerelle(profil)
        attendre_pastille(s, "erreur", "Hors service", 30)
        attendre(lambda: fil(s)[-1:] == [["erreur", PERDU]], 30, message="suivi perdu dit dans le fil")
        assert fil(s)[:2] == [["moi", "Range mes téléchargements"], ["qel", "Je range vos téléchargements."]]
        assert arrets(s) == 0 and not occupe(s)
        assert element_par_texte(s, "Réessayer") is not None
        capture(s, "02-passerelle-morte")


def test_redemarrer_ou_demarrer_pendant_une_tache(bureau, profil):
    """"Redémarrer" during a task asks first; confirmed, the conversation stays on screen, read again from the new
    start, with its task said interrupted after its messages. The same after "Démarrer Qel" once the gateway died
    during a task."""
    terminer_parcours(profil)
    maintenant = time.time()
    pain = [{"role": "user", "content": "Quelle farine pour le levain ?", "timestamp": maintenant - 60}]
    longue = {"etapes": [delta("Je cherche."), {"attendre_arret": True}]}
    # The bread conversation is in the stand-in's file, which outlives its restarts.
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "sessions": {"s-pain": {"messages": pain}}, "taches": [longue]}),
        encoding="utf-8")
    lue = [["moi", "Quelle farine pour le levain ?"]]
    with application(bureau, profil, {"QEL_DESKTOP_TEST_DELAIS": "surveillance=500," + SUIVI_RETENU}) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        controle_sessions(sessions=[{"id": "s-pain", "title": "Recette du pain", "last_active": maintenant}],
                          messages={"s-pain": pain})
        recharger_page(s)
        attendre_pastille(s, "ok", "Prêt")
        page_conversation(s)
        attendre(lambda: lignes(s) == ["Recette du pain"], 30, message="liste")
        ouvrir_ligne(s, "Recette du pain")
        attendre(lambda: fil(s) == lue, 30, message="conversation lue")
        envoyer(s, "Et pour la croûte ?")
        attendre(lambda: fil(s)[1:] == [["moi", "Et pour la croûte ?"], ["qel", "Je cherche."]], 30, message="tâche")

        cliquer_texte(s, "Réglages", ".nav-item")
        cliquer_texte(s, "Redémarrer")
        boite = "[role=alertdialog]"
        attendre(lambda: s.executer(f"return !!document.querySelector('{boite}');"), 10, message="confirmation")
        assert s.executer(f"return document.querySelector('{boite}').innerText.replace(/\\s+/g, ' ').trim();") == (
            "Redémarrer Qel ? La tâche en cours sera interrompue. Vous pourrez la relancer ensuite. Annuler Redémarrer")
        # The safe answer has the focus; Escape keeps the task running.
        assert s.executer("return document.activeElement.textContent.trim();") == "Annuler"
        capture(s, "01-confirmation")
        touche(s, ECHAP)
        attendre(lambda: not s.executer(f"return !!document.querySelector('{boite}');"), 10, message="fermée")
        assert not [t for t in traces_passerelle(profil.home, "signal")]
        cliquer_texte(s, "Redémarrer")
        cliquer_texte(s, "Redémarrer", f"{boite} button")
        attendre_toast(s, "Qel a redémarré.", erreur=False, delai=90)
        attendre_pastille(s, "ok", "Prêt", 90)
        page_conversation(s)
        attendre(lambda: fil(s) == lue + [["info", INTERROMPUE]], 30, message="relue, tâche interrompue")
        assert titre_page(s) != "Nouvelle conversation" and arrets(s) == 0 and not occupe(s)
        capture(s, "02-apres-redemarrage")

        # The gateway dies during the next task: the follow is lost; "Démarrer Qel" reads the conversation again.
        envoyer(s, "Et la cuisson ?")
        attendre(lambda: fil(s)[-1:] == [["qel", "Je cherche."]], 30, message="deuxième tâche")
        tuer_passerelle(profil)
        attendre(lambda: fil(s)[-1:] == [["erreur", PERDU]], 30, message="suivi perdu")
        cliquer_texte(s, "Démarrer Qel")
        attendre_pastille(s, "ok", "Prêt", 90)
        attendre(lambda: fil(s) == lue + [["info", INTERROMPUE]], 30, message="relue après le démarrage")
        assert titre_page(s) != "Nouvelle conversation" and arrets(s) == 0
        capture(s, "03-apres-demarrage")


@pytest.mark.skipif(not shutil.which("gnome-keyring-daemon"), reason="la clé du serveur va au trousseau")
def test_revenir_garde_la_conversation_du_serveur(bureau, profil, tmp_path):
    from serveur_distant import CLE, Trousseau, serveur

    terminer_parcours(profil)
    scripts(profil.home, {"etapes": [delta("Ici l’ordinateur."), {"fin": "completed"}]})
    with Trousseau(tmp_path / "trousseau") as trousseau, serveur(tmp_path / "serveur") as distant:
        scripts(distant.home, {"etapes": [delta("Retenu, ananas."), {"fin": "completed"}]})
        env = {"DBUS_SESSION_BUS_ADDRESS": trousseau.adresse}
        with application(bureau, profil, env) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            cliquer_texte(s, "Réglages", ".nav-item")
            cliquer_texte(s, "Se connecter à un serveur")
            cliquer_texte(s, "Option avancée", "summary", debut=True)
            remplir(s, "#direct-url", distant.url)
            remplir(s, "#direct-cle", CLE)
            cliquer_texte(s, "Se connecter à cette adresse")
            attendre_toast(s, "Connecté à Qel sur votre serveur.", erreur=False, delai=60)
            attendre_pastille(s, "ok", "Prêt", 60)

            page_conversation(s)
            envoyer(s, "Bonjour le serveur, retiens le mot ananas")
            attendre(lambda: reponses(s) == ["Retenu, ananas."], 30, message="réponse du serveur")
            attendre(lambda: element_par_texte(s, "Arrêter") is None, 20, message="tâche du serveur finie")
            attendre(lambda: lignes(s) == ["Bonjour le serveur, retiens le mot ananas"], 20, message="ligne")

            cliquer_texte(s, "Réglages", ".nav-item")
            cliquer_texte(s, "Revenir")
            attendre_toast(s, "Qel tourne de nouveau sur cet ordinateur.", erreur=False, delai=90)
            # The server's toast went when the server did.
            assert not any("votre serveur" in t["texte"] for t in toasts(s)), toasts(s)
            capture(s, "01-revenu")

            page_conversation(s)
            assert titre_page(s) == "Nouvelle conversation"
            assert "ananas" not in texte_page(s)
            envoyer(s, "Quel mot t’ai-je demandé de retenir ?")
            attendre(lambda: reponses(s) == ["Ici l’ordinateur."], 30, message="réponse de l’ordinateur")
            assert [p.get("session_id") for p in runs_postes(profil.home)] == [None]
            attendre(lambda: lignes(s) == ["Quel mot t’ai-je demandé de retenir ?"], 20, message="liste locale")
            capture(s, "02-conversation-locale")

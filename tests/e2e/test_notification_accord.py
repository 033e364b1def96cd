"""An approval's desktop notification in the real window, against a stand-in notification server on the desktop's
private session bus that records the notification and invokes one of its actions as a user's click would:
"Autoriser une fois" answers the gateway as the card's button does, and a click on the notification itself brings
the window back to the conversation, the focus on the card. A click on a task's end brings the window back to that
task's conversation, the composer ready. The window is made to look in the background (the page notifies only
then). Screenshots under build/artefacts/<test>/."""
import json
import os
import subprocess

from harness import Bureau, attendre
from parcours_outils import (STAND_INS, application, attendre_js, attendre_pastille, capture, cliquer_texte,
                             profil_isole, remplir, terminer_parcours, texte_de, titre_page, touche)
from passerelle_outils import lever_barriere

ENTREE = "\ue007"


def tache(commande, barriere=None):
    return {"etapes": [
        {"evenement": {"event": "message.delta", "delta": "Je range."}},
        *([{"barriere": barriere}] if barriere else []),
        {"accord": {"command": commande, "description": "recursive delete"}},
        {"evenement": {"event": "message.delta", "delta": " C’est rangé."}},
        {"fin": "completed"},
    ]}


class Notifications:
    """bureau_factice.py's notification service on the desktop's bus, invoking `action` on each approval."""

    def __init__(self, bureau, journal, action):
        self.journal = journal
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(STAND_INS / "bureau_factice.py"), "--journal", str(journal), "--notifications",
             "--invoquer", action], env={**os.environ, **bureau.env}, stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "pret"

    def enregistres(self):
        if not self.journal.exists():
            return []
        return [json.loads(l) for l in self.journal.read_text(encoding="utf-8").splitlines()]

    def fermer(self):
        self.proc.terminate()
        self.proc.wait(10)


def demander(s, texte):
    # Seen from the page, the window is in the background: the approval is told on the desktop.
    s.executer("document.hasFocus = () => false;")
    remplir(s, ".compositeur textarea", texte)
    touche(s, ENTREE)


def test_actions_de_la_notification_d_accord(tmp_path):
    with Bureau() as bureau, profil_isole() as profil:
        terminer_parcours(profil)
        fin_de_tache = {"etapes": [{"evenement": {"event": "message.delta", "delta": "Je trie."}},
                                   {"barriere": "fin-de-tache"},
                                   {"evenement": {"event": "message.delta", "delta": " C’est trié."}},
                                   {"fin": "completed"}]}
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [tache("rm -rf ~/tmp/a"), tache("rm -rf ~/tmp/b", "autre-page"),
                                                    fin_de_tache]}),
            encoding="utf-8")
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            service = Notifications(bureau, tmp_path / "une-fois.jsonl", "once")
            try:
                demander(s, "Range le dossier a")
                # Answered from the notification: the card gives way to its answer, and the task goes on.
                attendre(lambda: "C’est rangé." in (texte_de(s, ".fil") or ""), 60, message="réponse après l’accord")
                assert "Autorisé une fois" in texte_de(s, ".fil")
                notification, action = service.enregistres()[:2]
            finally:
                service.fermer()
            assert notification["titre"] == "Votre accord est attendu"
            assert notification["corps"] == "Qel veut exécuter : rm -rf ~/tmp/a"
            assert notification["actions"][2:] == ["once", "Autoriser une fois", "deny", "Refuser"]
            assert action == {"service": "action", "id": notification["id"], "action": "once"}
            capture(s, "01-accord-donne-depuis-la-notification")

            # Clicked, the notification brings the window back from another page onto the waiting card.
            service = Notifications(bureau, tmp_path / "ouvrir.jsonl", "default")
            try:
                demander(s, "Range le dossier b")
                attendre(lambda: "Je range." in (texte_de(s, ".fil") or "").split("Range le dossier b")[-1], 60,
                         message="tâche en cours")
                cliquer_texte(s, "Réglages", ".nav-item")
                attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
                lever_barriere(profil.home, "autre-page")
                attendre(lambda: len(service.enregistres()) >= 2, 30, message="notification cliquée")
                attendre_js(s, "const a = document.activeElement; return !!a && a.matches('.accord[data-accord]');",
                            message="le focus sur la carte d’accord")
                assert "rm -rf ~/tmp/b" in texte_de(s, ".accord:not(.resolu)")
                capture(s, "02-fenetre-sur-la-carte")
            finally:
                service.fermer()

            # A task that ends while the user is on another conversation and another page: its notification, clicked,
            # brings the window back to that task's conversation, the composer ready for the reply.
            cliquer_texte(s, "Autoriser une fois", ".accord:not(.resolu) button")
            attendre(lambda: "C’est rangé." in (texte_de(s, ".fil") or "").split("Range le dossier b")[-1], 60,
                     message="deuxième tâche finie")
            service = Notifications(bureau, tmp_path / "fin.jsonl", "default")
            try:
                touche(s, "n", "ctrl")
                demander(s, "Trie mes photos")
                attendre(lambda: "Je trie." in (texte_de(s, ".fil") or ""), 60, message="tâche en cours")
                touche(s, "n", "ctrl")
                attendre(lambda: titre_page(s) == "Nouvelle conversation", 20, message="nouvelle conversation")
                touche(s, ",", "ctrl")
                attendre(lambda: titre_page(s) == "Réglages", 20, message="page Réglages")
                lever_barriere(profil.home, "fin-de-tache")
                attendre(lambda: any(n.get("service") == "action" for n in service.enregistres()), 30,
                         message="notification de fin cliquée")
                notification, action = service.enregistres()[:2]
                assert notification["titre"] == "C’est fait", notification
                assert action == {"service": "action", "id": notification["id"], "action": "default"}
                assert notification["corps"] == "Votre demande\u00a0: «\u202fTrie mes photos\u202f»"
                assert notification["actions"] == ["default", "Ouvrir la conversation"]
                attendre_js(s, "const a = document.activeElement; return !!a && a.matches('.compositeur textarea');",
                            message="le focus sur le compositeur")
                fil = texte_de(s, ".fil")
                assert "Trie mes photos" in fil and "C’est trié." in fil and "Range le dossier" not in fil, fil
                capture(s, "03-fenetre-sur-la-conversation-finie")
            finally:
                service.fermer()

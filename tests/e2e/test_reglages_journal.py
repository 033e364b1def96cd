"""The settings and journal pages in the real window, in light and dark: changes land in reglages.json and
survive a relaunch; journal entries written during a run are listed after it, grouped by day, newest first,
and filtered. With "Garder Qel actif", closing the window leaves the gateway running and the next launch finds it.
Screenshots under build/artefacts/<test>/."""
import datetime

from harness import appeler
from parcours_outils import (NBSP, application, attendre, attendre_js, attendre_pastille, attendre_texte, capture,
                             cliquer_texte, etat_page, lire_reglages, terminer_parcours, titre_page)
from passerelle_outils import passerelle_vivante, traces_passerelle

VIDE = f"Rien à afficher pour l’instant{NBSP}: chaque action de Qel et chacune de vos décisions s’inscriront ici."


def aller(s, page):
    cliquer_texte(s, page, ".nav-item")
    attendre(lambda: titre_page(s) == page, 20, message=f"page {page}")


def bascule(s, titre):
    """The state of the switch on the settings row titled `titre`."""
    return s.executer("""
for (const l of document.querySelectorAll('label.reglage')) {
  if (l.querySelector('.t-fort').textContent === arguments[0]) return l.querySelector('input').checked;
}
return null;""", titre)


def basculer(s, titre):
    avant = bascule(s, titre)
    cliquer_texte(s, titre, "label.reglage", debut=True)
    attendre(lambda: bascule(s, titre) is (not avant), 20, message=f"bascule {titre}")


def entrees(maintenant_ms):
    minute = 60_000
    # Yesterday at noon (UTC, the profile's zone) whatever the hour: "26 hours ago" falls two days back before
    # 02:00, and the page then labels that day by its date.
    jour_ms = 24 * 60 * minute
    hier_midi = maintenant_ms - maintenant_ms % jour_ms - jour_ms // 2
    return [
        {"t": hier_midi, "type": "tache", "titre": "Qel commence une tâche", "etat": "qel",
         "runId": "r0"},
        {"t": maintenant_ms - 4 * minute, "type": "tache", "titre": "Qel commence une tâche", "etat": "qel",
         "runId": "r1"},
        {"t": maintenant_ms - 3 * minute, "type": "outil", "titre": "Lecture d’un fichier", "etat": "qel",
         "detail": "cat notes.txt", "runId": "r1"},
        {"t": maintenant_ms - 2 * minute, "type": "accord", "titre": "Votre accord est attendu", "etat": "attente",
         "detail": "rm -rf ~/brouillons", "runId": "r1"},
        {"t": maintenant_ms - minute, "type": "erreur", "titre": "La tâche n’a pas abouti", "etat": "erreur",
         "detail": "délai dépassé", "runId": "r1"},
    ]


def jour(ms, maintenant):
    d = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).date()
    ecart = (maintenant.date() - d).days
    return {0: "Aujourd’hui", 1: "Hier"}.get(ecart)


def journal_affiche(s):
    return s.executer("""
return [...document.querySelectorAll('.journal-jour')].map((j) => ({
  jour: j.querySelector('h2').textContent,
  entrees: [...j.querySelectorAll('.entree')].map((e) => ({
    titre: e.querySelector('.corps p').textContent,
    humain: e.querySelector('.corps p').classList.contains('c-humain'),
    // Its kind and colour, without the spacing utilities that place it.
    tuile: [...e.querySelector('.tuile').classList].filter((c) => !/^(haut|bas)-\d+$/.test(c)).join(' '),
    detail: e.querySelector('.detail') && e.querySelector('.detail').textContent,
    mono: e.querySelector('.detail') ? getComputedStyle(e.querySelector('.detail')).fontFamily.includes('Mono') : null,
  })),
}));""")


def test_reglages_et_journal(bureau, profil):
    terminer_parcours(profil, theme="clair")
    maintenant = datetime.datetime.now(datetime.timezone.utc)
    ecrites = entrees(int(maintenant.timestamp() * 1000))

    with application(bureau, profil, garder_passerelles=True) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        aller(s, "Réglages")
        attendre_texte(s, "En marche")
        assert etat_page(s)["theme"] == "light"
        assert bascule(s, "Notifications") is True and bascule(s, "Garder Qel actif après la fermeture") is False
        capture(s, "01-reglages-clair")

        basculer(s, "Notifications")
        basculer(s, "Garder Qel actif après la fermeture")
        cliquer_texte(s, "Sombre", ".segmente button")
        attendre(lambda: etat_page(s)["theme"] == "dark", 20, message="thème sombre")
        attendre(lambda: lire_reglages(profil) == {
            "theme": "sombre", "reduireAnimations": False, "garderActif": True, "notifications": False,
            "parcoursTermine": True, "voixSource": "qel", "voixVitesse": 1.0, "voixAuto": False, "majAuto": True},
            10, message="reglages.json à jour")
        s.executer("document.querySelector('.page.defile').scrollTop = 0;")
        capture(s, "02-reglages-sombre")

        # The journal of this run: written now, read back at the next start.
        aller(s, "Journal")
        attendre_texte(s, VIDE)
        filtres = s.executer("return [...document.querySelectorAll('.puces .puce')].map((b) => b.textContent);")
        assert filtres == ["Tout", "Tâches", "Actions", "Assistants", "Accords", "Échecs"]
        for e in ecrites:
            assert appeler(s, "ajouter_journal", {"entree": e}) == {"ok": None}
        capture(s, "03-journal-vide-sombre")
    # Kept running after the window closed.
    pid = passerelle_vivante(profil.home)
    assert pid, "la passerelle reste en marche avec « Garder Qel actif »"

    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        assert passerelle_vivante(profil.home) == pid and len(traces_passerelle(profil.home, "demarrage")) == 1
        assert etat_page(s)["theme"] == "dark"
        aller(s, "Journal")
        groupes = attendre_js(s, "return document.querySelectorAll('.journal-jour .entree').length === 5;")
        groupes = journal_affiche(s)
        attendus = [e for e in reversed(ecrites)]
        assert [e["titre"] for g in groupes for e in g["entrees"]] == [e["titre"] for e in attendus]
        assert [g["jour"] for g in groupes] == list(dict.fromkeys(jour(e["t"], maintenant) for e in attendus))
        a_plat = [e for g in groupes for e in g["entrees"]]
        erreur, accord, outil, tache = a_plat[:4]
        assert erreur["tuile"] == "tuile petite erreur" and erreur["detail"] == "délai dépassé"
        assert not erreur["mono"]
        # The request of a run that has ended since is no longer awaited: not in the waiting colour.
        assert not accord["humain"] and accord["tuile"] == "tuile petite" and accord["mono"]
        assert outil["mono"] and outil["detail"] == "cat notes.txt"
        assert tache["detail"] is None
        capture(s, "04-journal-sombre")

        cliquer_texte(s, "Échecs", ".puce")
        attendre(lambda: [e["titre"] for g in journal_affiche(s) for e in g["entrees"]] ==
                 ["La tâche n’a pas abouti"], 20, message="filtre Échecs")
        cliquer_texte(s, "Tout", ".puce")

        # Back to light: the settings the first run wrote are those shown.
        aller(s, "Réglages")
        assert bascule(s, "Notifications") is False
        assert bascule(s, "Garder Qel actif après la fermeture") is True
        basculer(s, "Garder Qel actif après la fermeture")
        cliquer_texte(s, "Clair", ".segmente button")
        attendre(lambda: etat_page(s)["theme"] == "light", 20, message="thème clair")
        attendre(lambda: lire_reglages(profil)["garderActif"] is False and lire_reglages(profil)["theme"] == "clair",
                 10, message="reglages.json à jour")
        aller(s, "Journal")
        attendre_js(s, "return document.querySelectorAll('.journal-jour .entree').length === 5;")
        capture(s, "05-journal-clair")
    # Without "Garder Qel actif" the exit handler stopped it.
    attendre(lambda: passerelle_vivante(profil.home) is None, 30, message="passerelle arrêtée à la fermeture")

"""The web interface's foundation in the real window: the root router's choice, the main layout, the gateway's
status pill and its automatic start, the shortcuts, the stopped-gateway banner against the stand-in gateway, and
page errors reported to the native side. Screenshots under build/artefacts/<test>/."""
import json

from harness import appeler
from parcours_outils import (appels, application, attendre, attendre_element, attendre_js, attendre_pastille,
                             attendre_texte, attendre_toast, capture, cliquer_texte, deux_images, espionner, etat_page,
                             terminer_parcours, titre_page, toasts, touche)
from passerelle_outils import ecrire_env_passerelle, lancer_passerelle_externe, traces_passerelle, tuer_groupe

NAVIGATION = ["Nouvelle conversation", "Conversation", "Lentille", "Accords", "Journal", "Réglages"]


def demarrages(profil):
    return traces_passerelle(profil.home, "demarrage")


def test_fenetre_principale(bureau, profil):
    """Finished onboarding, installed and configured assistant: the main window, the automatic start of the
    stopped gateway, the sidebar, the footer, the shortcuts and the banner's buttons."""
    terminer_parcours(profil)
    with application(bureau, profil, retenue_page=4000) as (app, s):
        # The splash until the provider is ready, then the router's choice, never both.
        ecrans = list(dict.fromkeys(e for e, _ in app.premiers_ecrans))
        assert ecrans in (["demarrage", "fenetre"], ["fenetre"]), app.premiers_ecrans
        if app.session_en_avance:
            assert ecrans == ["demarrage", "fenetre"], app.premiers_ecrans
        assert {n for _, n in app.premiers_ecrans} == {1}
        assert s.titre() == "Qel"

        # The snapshot said `arretee`: the window starts the gateway once, and the pill follows it to `prete`.
        attendre_pastille(s, "ok", "Prêt")
        assert len(demarrages(profil)) == 1
        etat = appeler(s, "etat_qel")["ok"]
        assert etat["passerelle"]["statut"] == "prete" and etat["passerelle"]["gereeParApp"] is True

        laterale = s.executer("""
const a = document.querySelector('aside.laterale');
return {label: a.getAttribute('aria-label'),
        marque: !!a.querySelector('.marque .mot'),
        nav: [...a.querySelectorAll('.nav .nav-item')].map((b) => b.innerText.trim()),
        actuelle: [...a.querySelectorAll('.nav-item[aria-current="page"]')].map((b) => b.innerText.trim()),
        badges: a.querySelectorAll('.nav .compte').length,
        pied: [...a.querySelectorAll('.pied .pied-texte > span')].map((e) => e.textContent),
        tuile: a.querySelector('.pied .tuile') && a.querySelector('.pied .tuile').innerHTML.length > 0,
        titre: a.querySelector('.pastille').getAttribute('title')};""")
        assert laterale["label"] == "Navigation" and laterale["marque"]
        assert laterale["nav"] == NAVIGATION
        assert laterale["actuelle"] == ["Conversation"]
        assert laterale["badges"] == 0
        assert laterale["pied"] == ["openai/gpt-5", "Qel 0.4.2"]
        assert laterale["titre"] == "État de Qel\u00a0: Prêt"
        assert titre_page(s) == "Nouvelle conversation"
        assert s.executer("return !!document.querySelector('.bandeau')") is False
        capture(s, "01-fenetre-prete")

        # Shortcuts: Control+, shows the settings, Control+N a new conversation, Control+Shift+N nothing.
        touche(s, ",", "ctrl")
        attendre(lambda: titre_page(s) == "Réglages", 20, message="Ctrl+, → Réglages")
        touche(s, "N", "ctrl", "maj")
        touche(s, "n", "ctrl", "maj")
        deux_images(s)
        assert titre_page(s) == "Réglages"
        touche(s, "n", "ctrl")
        attendre(lambda: titre_page(s) == "Nouvelle conversation", 20, message="Ctrl+N → conversation")

        # The footer leads to the settings; "Arrêter" there stops the gateway (the exit handler's own path is
        # the integration tests').
        cliquer_texte(s, "openai/gpt-5 Qel 0.4.2", ".pied")
        attendre(lambda: titre_page(s) == "Réglages", 20, message="pied → Réglages")
        attendre_texte(s, "En marche")
        espionner(s)
        cliquer_texte(s, "Arrêter")
        attendre_toast(s, "Qel est arrêté.", erreur=False)
        attendre_pastille(s, "neutre", "À l’arrêt")
        capture(s, "02-reglages-arretee")

        # The stopped-gateway banner on the conversation page, and its button.
        cliquer_texte(s, "Conversation", ".nav-item")
        bandeau = attendre_js(s, """
const b = document.querySelector('.principal .bandeau');
return b && {classe: b.className, texte: b.innerText, icone: !!b.querySelector('svg'),
             boutons: [...b.querySelectorAll('button')].map((x) => x.textContent.trim())};""")
        assert {"bandeau", "vigilance"} <= set(bandeau["classe"].split()) and "erreur" not in bandeau["classe"].split()
        assert "Qel est à l’arrêt." in bandeau["texte"]
        assert bandeau["boutons"] == ["Démarrer Qel"]
        capture(s, "03-bandeau-arret")
        cliquer_texte(s, "Démarrer Qel")
        attendre_pastille(s, "ok", "Prêt")
        attendre_js(s, "return !document.querySelector('.principal .bandeau')", message="bandeau retiré")
        assert [a["cmd"] for a in appels(s) if "passerelle" in a["cmd"]] == ["arreter_passerelle",
                                                                               "demarrer_passerelle"]
        assert len(demarrages(profil)) == 2
        assert not [t for t in toasts(s) if t["erreur"]]
        capture(s, "04-redemarree")


def test_passerelle_en_echec(bureau, profil):
    """A gateway that ends at once: exactly one automatic start, its error toast, the pill "Hors service" and the
    error banner with the diagnosis, the report button and "Démarrer Qel", which tries again."""
    terminer_parcours(profil, passerelle=["sortie:3"])
    with application(bureau, profil) as (app, s):
        attendre_js(s, "return !!document.querySelector('.fenetre')")
        attendre_pastille(s, "erreur", "Hors service")
        erreur = attendre_toast(s, "", erreur=True)
        etat = appeler(s, "etat_qel")["ok"]["passerelle"]
        assert etat["statut"] == "erreur" and etat["message"]
        assert erreur["texte"] == etat["message"]
        bandeau = attendre_js(s, """
const b = document.querySelector('.principal .bandeau');
return b && {classe: b.className, fort: b.querySelector('.t-fort').textContent,
             message: b.querySelector('.t-sub.selectionnable') && b.querySelector('.t-sub.selectionnable').textContent,
             boutons: [...b.querySelectorAll('button')].map((x) => x.textContent.trim())};""")
        assert {"bandeau", "erreur"} <= set(bandeau["classe"].split()) and "vigilance" not in bandeau["classe"].split()
        assert bandeau["fort"] == "Qel est à l’arrêt."
        assert bandeau["message"] == etat["message"]
        # The report button stands before it once problem reports exist (its placeholder renders nothing).
        assert bandeau["boutons"][-1] == "Démarrer Qel"
        capture(s, "01-passerelle-hors-service")
        # The watcher's later passes never start it again.
        assert len(demarrages(profil)) == 1

        # The banner's button tries once more, and the failure comes back as an error toast.
        espionner(s)
        cliquer_texte(s, "Démarrer Qel")
        essai = attendre(lambda: [a for a in appels(s, "demarrer_passerelle") if a["fini"]], 60,
                         message="réponse du second essai")
        assert len(essai) == 1 and essai[0]["erreur"]
        attendre_toast(s, essai[0]["erreur"], erreur=True)
        attendre_element(s, "Démarrer Qel")
        attendre_pastille(s, "erreur", "Hors service")
        assert len(demarrages(profil)) == 2


def test_pastille_selon_l_instantane(bureau, profil):
    """The pill for each gateway status a snapshot can carry, pushed as `qel://etat` events; and a gateway that
    another program started (`externe`) recognised for real."""
    terminer_parcours(profil)
    # The status watcher stays out of the way: the snapshots on screen are only those pushed here.
    with application(bureau, profil, {"QEL_DESKTOP_TEST_DELAIS": "surveillance=600000"}) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        base = appeler(s, "etat_qel")["ok"]
        cas = [("demarrage", "neutre", "Je démarre…"), ("erreur", "erreur", "Hors service"),
               ("arretee", "neutre", "À l’arrêt"), ("externe", "ok", "Prêt"), ("prete", "ok", "Prêt")]
        for statut, classe, texte in cas:
            instantane = json.loads(json.dumps(base))
            instantane["passerelle"]["statut"] = statut
            instantane["passerelle"]["message"] = "Message de test." if statut == "erreur" else None
            assert "erreur" not in appeler(s, "test|emettre", {"nom": "qel://etat", "charges": [instantane]})
            attendre_pastille(s, classe, texte, delai=20)
            marque = s.executer("const m = document.querySelector('.pastille > span'); return m && m.className;")
            assert marque == "point", statut
            bandeau = s.executer("const b = document.querySelector('.principal .bandeau'); "
                                 "return b && b.querySelector('.t-fort').textContent;")
            if statut in ("prete", "externe"):
                assert bandeau is None, statut
            else:
                assert bandeau == ("Je démarre…" if statut == "demarrage" else "Qel est à l’arrêt."), statut
                boutons = s.executer("return [...document.querySelectorAll('.principal .bandeau button')]"
                                     ".map((b) => b.textContent.trim());")
                assert ("Démarrer Qel" in boutons) == (statut != "demarrage"), statut
            capture(s, f"pastille-{statut}")


def test_passerelle_externe(bureau, profil):
    """A gateway already answering with the application's key, started by someone else: recognised, "Prêt", and
    the settings say it runs outside the application."""
    installation = terminer_parcours(profil)
    ecrire_env_passerelle(profil.home, "c" * 64, port=8642)
    env = dict(profil.env, QEL_HOME=str(profil.home / ".qel"))
    externe = lancer_passerelle_externe(installation.commande, env, profil.home)
    try:
        with application(bureau, profil, garder_passerelles=True) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            assert appeler(s, "etat_qel")["ok"]["passerelle"]["statut"] == "externe"
            assert len(demarrages(profil)) == 1
            touche(s, ",", "ctrl")
            attendre_texte(s, "En marche (lancé hors de l’application)")
            boutons = s.executer("return [...document.querySelectorAll('.reglage button')]"
                                 ".map((b) => b.textContent.trim());")
            assert not {"Arrêter", "Redémarrer", "Démarrer"} & set(boutons)
            capture(s, "reglages-externe")
        assert externe.poll() is None, "la passerelle lancée hors de l’application reste en marche"
    finally:
        tuer_groupe(externe.pid)
        externe.wait(10)


def test_erreurs_de_page_signalees(bureau, profil):
    """An uncaught error and an unhandled rejection reach `signaler_erreur_interface`; "ResizeObserver loop" is
    ignored in any case; a long message is cut to 300 characters."""
    terminer_parcours(profil)
    with application(bureau, profil) as (app, s):
        attendre_js(s, "return !!document.querySelector('.fenetre')")
        espionner(s)
        s.executer("setTimeout(() => { throw new Error('panne de test'); }, 0);")
        s.executer("Promise.reject(new Error('refus de test')); Promise.reject('simple refus');")
        s.executer("setTimeout(() => { throw new Error('resizeobserver LOOP completed'); }, 0);")
        s.executer("setTimeout(() => { throw new Error('x'.repeat(500)); }, 0);")
        attendre(lambda: len(appels(s, "signaler_erreur_interface")) >= 4, 20, message="quatre signalements")
        # Let a late report of the ignored error show up, if any.
        s.executer_async("setTimeout(arguments[0], 300);")
        signales = [a["args"] for a in appels(s, "signaler_erreur_interface")]
        assert len(signales) == 4, signales

        def un(condition):
            trouves = [a for a in signales if condition(a["message"])]
            assert len(trouves) == 1, signales
            return trouves[0]
        panne = un(lambda m: m.endswith("panne de test"))
        assert panne["pile"]
        refus = un(lambda m: m == "Promesse rejetée : refus de test")
        assert refus["pile"]
        assert un(lambda m: m == "Promesse rejetée : simple refus")["pile"] is None
        long_ = un(lambda m: "xxxx" in m)
        assert len(long_["message"]) == 300 and set(long_["message"][-200:]) == {"x"}
        # The page goes on as before.
        assert etat_page(s)["pastille"] is not None
        assert not [t for t in toasts(s) if t["erreur"]]

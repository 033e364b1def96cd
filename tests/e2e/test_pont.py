"""The page's command channel and events in the real window, driven through WebDriver: every described command
reaches the dispatcher and extracts its arguments as described, refusals and extraction errors come back with
their texts, raw bytes travel both ways, events arrive in order; the page cannot leave our scheme, web links go
to the desktop's browser, and every permission request is denied."""
import json
import os
import time

import pytest

from harness import (Application, Bureau, ErreurWebDriver, Pilote, Profil, SOURCES, appeler, attendre,
                     attendre_page, ecouter, evenements, masques_signaux, processus_marques)

# The one description of the page's commands, which the native table and the page's types are generated from.
CONTRAT = json.loads((SOURCES / "src" / "commandes" / "commandes.json").read_text(encoding="utf-8"))
DESCRIPTION = CONTRAT["commandes"]

# For each described type: a value its extraction accepts, and one it refuses with the start of the reason
# (None: any value passes).
VALEURS = {
    "texte": ("x", 5, "invalid type: integer `5`, expected a string"),
    "booleen": (True, "oui", 'invalid type: string "oui", expected a boolean'),
    "entier": (1, "dix", 'invalid type: string "dix", expected u32'),
    "nombre_ou_nul": (1.5, "vite", 'invalid type: string "vite", expected f32'),
    "json": ({}, None, None),
}
VALEURS |= {"texte_ou_nul": VALEURS["texte"], "booleen_ou_nul": VALEURS["booleen"], "entier_ou_nul": VALEURS["entier"],
            "objet": VALEURS["json"]}


def valeurs(type_):
    """(accepted, refused, start of the refusal) for a described type; a list of words, or a named set of them,
    refuses any other word (a set with its own refusal text says it alone, without the shell's wording). The
    shape a "json:…" or "objet:…" argument names is the page's: extraction takes any value."""
    mots = CONTRAT["types"].get(type_, type_) if isinstance(type_, str) else type_
    if isinstance(mots, dict) and "mots" in mots:
        autre = "-".join(mots["mots"]) + "-autre"
        return mots["mots"][0], autre, (mots["refus"],)
    if isinstance(mots, list):
        autre = "-".join(mots) + "-autre"
        return mots[0], autre, f"unknown variant `{autre}`"
    return VALEURS[type_.split(":")[0]]


def cas_d_extraction():
    """For each described argument, with every earlier one given an accepted value: the call that gives it a
    refused value and, when it is required, the call without it; each with the start of the refusal it gets.
    The body never runs: extraction stops at that argument."""
    for c in DESCRIPTION:
        nom, avant = c["nom"], {}
        for cle, type_ in c.get("arguments", {}).items():
            bon, mauvais, raison = valeurs(type_)
            debut = f"invalid args `{cle}` for command `{nom}`: "
            if mauvais is not None:
                yield nom, {**avant, cle: mauvais}, raison[0] if isinstance(raison, tuple) else debut + raison
            if not (isinstance(type_, str) and type_.endswith("_ou_nul")):
                yield nom, dict(avant), f"{debut}command {nom} missing required key {cle}"
            avant[cle] = bon


OUVREUR = SOURCES / "tests" / "stand-ins" / "ouvreur_signaux.sh"


def installer_navigateur(profil):
    """The desktop's default browser of the profile: a stand-in that records what it is asked to open."""
    applications = profil.donnees / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "navigateur-essai.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Navigateur d’essai\n"
        f"Exec={OUVREUR} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
    (profil.config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=navigateur-essai.desktop\n"
        "x-scheme-handler/https=navigateur-essai.desktop\n")
    journal = profil.home / "ouvertures.txt"
    journal.touch()
    return journal


@pytest.fixture(scope="module")
def fenetre():
    with Bureau() as bureau, Profil() as profil:
        journal = installer_navigateur(profil)
        with Application(bureau, profil, env={"OUVREUR_JOURNAL": journal}) as app:
            with Pilote(app) as session:
                attendre_page(session)
                yield {"bureau": bureau, "profil": profil, "app": app, "session": session, "ouvertures": journal}


def test_chaque_commande_atteint_le_distributeur(fenetre):
    session = fenetre["session"]
    # Raw bytes where an object is expected: the commands that read arguments stop at their extraction; the
    # others run against an empty profile whose outside addresses lead nowhere. The restart has its own test.
    reponses = session.executer_async("""
        const [noms, fini] = arguments;
        Promise.all(noms.map((nom) => window.webkit.messageHandlers.qel
            .postMessage({cmd: nom, args: new Uint8Array([1, 2, 3]).buffer})
            .then((v) => ({nom, ok: true}), (e) => ({nom, erreur: e.message}))))
          .then(fini);
    """, [c["nom"] for c in DESCRIPTION if c["nom"] != "redemarrer_app"])
    assert len(reponses) == len(DESCRIPTION) - 1
    for r in reponses:
        erreur = r.get("erreur", "")
        assert erreur != f"command {r['nom']} not found", r
        assert not erreur.endswith("not allowed"), r
    extraites = [r for r in reponses if "got raw bytes" in r.get("erreur", "")]
    assert all(r["erreur"].startswith("invalid args `") and f"for command `{r['nom']}`" in r["erreur"]
               for r in extraites)
    # Exactly the commands described with arguments read the argument object.
    assert {r["nom"] for r in extraites} == {c["nom"] for c in DESCRIPTION if c.get("arguments")}


def test_chaque_argument_decrit_est_extrait_comme_decrit(fenetre):
    cas = list(cas_d_extraction())
    reponses = fenetre["session"].executer_async("""
        const [appels, fini] = arguments;
        Promise.all(appels.map(([nom, args]) => window.webkit.messageHandlers.qel.postMessage({cmd: nom, args})
            .then((v) => ({ok: v}), (e) => ({erreur: e.message}))))
          .then(fini);
    """, [[nom, args] for nom, args, _ in cas])
    ecarts = [(nom, args, r) for (nom, args, debut), r in zip(cas, reponses)
              if not r.get("erreur", "").startswith(debut)]
    assert not ecarts


def test_refus_et_noms_inconnus(fenetre):
    session = fenetre["session"]
    for nom in ("ETAT_QEL", "Etat_qel", "commande_inconnue", "test|octets "):
        assert appeler(session, nom) == {"erreur": f"command {nom} not found"}
    for nom in ("plugin:notification|notify", "plugin:opener|open_url", "plugin:updater|check",
                "plugin:window-state|save_window_state", "plugin:window|close", "plugin:shell|execute"):
        assert appeler(session, nom, {"url": "https://exemple.fr"}) == {"erreur": f"{nom} not allowed"}
    for nom in ("plugin:event|listen", "plugin:event|unlisten", "plugin:window|set_focus",
                "plugin:window|start_dragging"):
        assert appeler(session, nom) == {"ok": None}
    # A message that is not a call.
    sans_nom = session.executer_async("""
        window.webkit.messageHandlers.qel.postMessage({args: {}})
          .then(() => arguments[0]('accepté'), (e) => arguments[0](e.message));""")
    assert sans_nom == "Appel invalide : il manque le nom de la commande."


def test_erreurs_d_extraction(fenetre):
    session = fenetre["session"]
    cas = [
        ("lire_journal", {"limite": -1}, "invalid args `limite` for command `lire_journal`: "),
        ("lire_journal", {"limite": 2.5}, "invalid args `limite` for command `lire_journal`: "),
        ("envoyer_message", {"sessionId": None},
         "invalid args `texte` for command `envoyer_message`: command envoyer_message missing required key texte"),
        ("repondre_accord", {"runId": 5, "choix": "once"},
         "invalid args `runId` for command `repondre_accord`: invalid type: integer `5`, expected a string"),
        ("exporter_conversation", {"sessionId": "s1", "format": "pdf"},
         "invalid args `format` for command `exporter_conversation`: "),
    ]
    for nom, args, debut in cas:
        r = appeler(session, nom, args)
        assert r.get("erreur", "").startswith(debut), (nom, r)
    assert "markdown" in appeler(session, "exporter_conversation", {"sessionId": "s", "format": "pdf"})["erreur"]
    r = appeler(session, "ajouter_journal", octets=[1, 2, 3])
    assert r["erreur"] == ("invalid args `entree` for command `ajouter_journal`: "
                           "expected a JSON object of named arguments, got raw bytes")
    # A typed array counts as raw bytes too.
    r = session.executer_async("""
        window.webkit.messageHandlers.qel.postMessage({cmd: 'nettoyer_texte', args: new Uint16Array([1, 2])})
          .then((v) => arguments[0]({ok: v}), (e) => arguments[0]({erreur: e.message}));""")
    assert r["erreur"].endswith("got raw bytes")
    # Nesting deeper than the native side can copy safely is refused before extraction.
    r = session.executer_async("""
        let v = 1;
        for (let i = 0; i < 600; i++) v = [v];
        window.webkit.messageHandlers.qel.postMessage({cmd: 'lire_journal', args: {limite: v}})
          .then((v) => arguments[0]({ok: v}), (e) => arguments[0]({erreur: e.message}));""")
    assert r == {"erreur": "Appel invalide : le JSON est imbriqué sur plus de 512 niveaux."}
    # `ouvrir` without `cible`: the extraction accepts it (what the command then says is its own).
    assert "invalid args" not in appeler(session, "ouvrir", {"quoi": "inconnu"}).get("erreur", "")
    # A JSON answer arrives parsed.
    etat = appeler(session, "etat_qel")["ok"]
    assert etat["versionApp"] == "0.1.5" and etat["plateforme"] == "linux"


def test_reponse_en_octets(fenetre):
    session = fenetre["session"]
    # After the engine has collected garbage (enough allocations to force it), the channel still carries bytes
    # both ways: its handler object is still the one our page script wrapped.
    session.executer_async("""
        const fini = arguments[0];
        (async () => {
          for (let tour = 0; tour < 8; tour++) {
            let dechets = [];
            for (let i = 0; i < 40; i++) dechets.push(new ArrayBuffer(4 << 20), {i, t: 'x'.repeat(1000)});
            dechets = null;
            await new Promise((r) => setTimeout(r, 20));
          }
        })().then(() => fini(true));""")
    assert "[native code]" not in session.executer("return String(window.webkit.messageHandlers.qel.postMessage);")
    r = session.executer_async("""
        window.webkit.messageHandlers.qel.postMessage({cmd: 'test|octets', args: {taille: 300}})
          .then((v) => arguments[0]({tampon: v instanceof ArrayBuffer, octets: Array.from(new Uint8Array(v))}),
                (e) => arguments[0]({erreur: e.message}));""")
    assert r["tampon"] is True
    assert r["octets"] == [i % 256 for i in range(300)]
    assert appeler(session, "test|octets", {"taille": 0}) == {"octets": []}


def test_reponses_tardives(fenetre):
    """Answers that come after the page has been quiet long enough for the engine to drop the script context
    their calls came with, and to make a new one for the next call, arrive whole and leave the application up."""
    session, app = fenetre["session"], fenetre["app"]
    session.executer("""
        window.__tardives = [];
        for (const [taille, delaiMs] of [[300, 14000], [5, 14500], [70000, 15000]]) {
          window.webkit.messageHandlers.qel.postMessage({cmd: 'test|octets', args: {taille, delaiMs}})
            .then((v) => window.__tardives.push(new Uint8Array(v).reduce((s, o, i) => s && o === i % 256, true)
                                                ? v.byteLength : 'altérée'),
                  (e) => window.__tardives.push(e.message));
        }""")
    # The engine drops its context after ten seconds without a message: the silence is the condition here.
    time.sleep(12)
    assert appeler(session, "test|octets", {"taille": 3}) == {"octets": [0, 1, 2]}
    arrivees = attendre(lambda: (lambda t: t if len(t) == 3 else None)(session.executer("return window.__tardives;")),
                        30, message="réponses tardives")
    assert arrivees == [300, 5, 70000]
    assert app.proc.poll() is None


def test_evenements_dans_l_ordre(fenetre):
    session = fenetre["session"]
    ecouter(session, "qel://essai")
    autre = ecouter(session, "qel://autre")
    charges = [{"n": i, "texte": "é « » \u2028 </script>"} for i in range(60)] + ["texte", 3, None, [1, 2], True]
    assert appeler(session, "test|emettre", {"nom": "qel://essai", "charges": charges}) == {"ok": None}
    recus = attendre(lambda: (lambda e: e if len(e) == len(charges) else None)(evenements(session, "qel://essai")),
                     10, message="événements")
    assert [e["payload"] for e in recus] == charges
    assert {e["event"] for e in recus} == {"qel://essai"}
    assert len({e["id"] for e in recus}) == 1
    assert evenements(session, "qel://autre") == []

    # After unlisten, nothing more reaches the handler.
    session.executer("window.__QEL_IPC__.unlisten(arguments[0]);", recus[0]["id"])
    appeler(session, "test|emettre", {"nom": "qel://essai", "charges": [1]})
    appeler(session, "test|emettre", {"nom": "qel://autre", "charges": ["fin"]})
    attendre(lambda: evenements(session, "qel://autre"), 10)
    assert len(evenements(session, "qel://essai")) == len(charges)
    assert evenements(session, "qel://autre")[0]["id"] == autre

    # The hub stays ours.
    assert session.executer("""
        try { window.__QEL_IPC__ = {}; } catch (e) {}
        try { delete window.__QEL_IPC__; } catch (e) {}
        return typeof window.__QEL_IPC__.listen === 'function' && Object.isFrozen(window.__QEL_IPC__);""")


def test_la_page_ne_quitte_pas_l_application(fenetre):
    session, journal = fenetre["session"], fenetre["ouvertures"]
    session.delais(page=3000)
    with pytest.raises(ErreurWebDriver):
        session.aller("https://exemple.invalid/")
    assert session.url().startswith("app://localhost/")
    session.executer("location.href = 'https://exemple.invalid/script';")
    session.executer("window.open('https://exemple.invalid/fenetre');")
    session.executer("location.href = 'file:///etc/passwd';")
    attendre_page(session)
    assert session.url().startswith("app://localhost/")

    # A web link the user clicks goes to the desktop's browser; other kinds of links go nowhere.
    session.executer("""
        for (const [id, href, cible] of [['lien-web', 'https://exemple.test/chemin?q=1', '_blank'],
                                        ['lien-courriel', 'mailto:qui@exemple.test', ''],
                                        ['lien-page', 'http://exemple.test/page', '']]) {
          const a = document.createElement('a');
          a.id = id; a.href = href; a.textContent = id;
          if (cible) a.target = cible;
          a.style.cssText = 'position:fixed;z-index:99999;left:10px;padding:8px;background:#fff;top:'
                            + (10 + 40 * document.querySelectorAll('a[id^=lien-]').length) + 'px';
          document.body.appendChild(a);
        }""")
    for lien in ("lien-courriel", "lien-web", "lien-page"):
        session.cliquer(session.trouver(f"#{lien}"))
    lignes = attendre(lambda: (lambda l: l if len(l) >= 2 else None)(journal.read_text().splitlines()), 15,
                      message="navigateur ouvert")
    assert [l.split()[-1] for l in lignes] == ["https://exemple.test/chemin?q=1", "http://exemple.test/page"]
    # The browser starts with no signal blocked and SIGPIPE at its default.
    for ligne in lignes:
        masques = dict(m.split(":") for m in ligne.split()[:2])
        assert int(masques["SigBlk"], 16) == 0, ligne
        assert int(masques["SigIgn"], 16) & (1 << 12) == 0, ligne
    assert session.url().startswith("app://localhost/")


def test_permissions_refusees(fenetre):
    session = fenetre["session"]
    r = session.executer_async("""
        const fini = arguments[0];
        const resultats = {};
        Notification.requestPermission().then((p) => { resultats.notification = p; }).finally(() => {
          navigator.geolocation.getCurrentPosition(
            () => fini({...resultats, geo: 'accordee'}),
            (e) => fini({...resultats, geo: e.code}));
        });""")
    assert r == {"notification": "denied", "geo": 1}


def test_sigpipe_n_arrete_pas_l_application(fenetre):
    app = fenetre["app"]
    # Caught by a handler that does nothing: a closed pipe gives EPIPE, and children start with the default.
    assert masques_signaux(app.pid)["SigCgt"] & (1 << 12)
    os.kill(app.pid, 13)
    assert appeler(fenetre["session"], "etat_qel")["ok"]["versionApp"] == "0.1.5"


def test_mode_lancement():
    """WebKitWebDriver may also start the application itself; closing the session ends it."""
    with Bureau() as bureau, Profil() as profil:
        pilote = Pilote.lancement(bureau, profil)
        try:
            session = pilote.session
            attendre_page(session)
            assert session.titre() == "Qel"
            assert appeler(session, "etat_qel")["ok"]["versionApp"] == "0.1.5"
        finally:
            pilote.fermer()
        attendre(lambda: not processus_marques(pilote.marque), 20, message="fin de l’application")

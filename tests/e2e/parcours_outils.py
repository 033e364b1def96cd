"""Helpers of the end-to-end tests of the web interface, on top of harness.py (standard library, plus
python3-dbus for the desktop portal stand-in).

- Page: `attendre_js`, `attendre_texte`, `element_par_texte`, `cliquer_texte` (scrolls the element to the
  middle of its column first), `champ` / `remplir`, `texte_de`, `touche` (a key with modifiers through
  WebDriver actions), `etat_page` (what the page shows of the gateway and the theme).
- `recharger_page(session)` reloads the page and waits for the new document.
- `espionner(session)` wraps the page's command channel so that every call made from then on is kept
  (`appels(session, nom)`).
- Profiles: `terminer_parcours(profil, …)` writes a finished onboarding with an installed and configured
  assistant; `fenetre_de(profil, largeur, hauteur, zoom)` the window's size (and zoom) for the next start;
  `environnement_installation(…)` the variables for the stand-in site and installer.
- `controle_sessions(…)` replaces the stand-in gateway's conversations (passerelle_sessions.py).
- `Portail`: the desktop portal's colour scheme (portail_factice.py) on the desktop's bus.
- The stand-in gateway's switches and trace: passerelle_outils.py (under stand-ins).
"""
import contextlib
import json
import os
import pathlib
import subprocess
import sys
import time
import urllib.request

ICI = pathlib.Path(__file__).resolve().parent
STAND_INS = ICI.parent / "stand-ins"
for _chemin in (ICI, STAND_INS):
    if str(_chemin) not in sys.path:
        sys.path.insert(0, str(_chemin))

from harness import (Application, ErreurHarnais, ErreurWebDriver, Pilote, Profil, attendre,  # noqa: E402
                     attendre_page, verifier_focus)
from installation import installer_outil  # noqa: E402
from passerelle_outils import arreter_passerelles, scenarios_passerelle  # noqa: E402
from png_brut import pixels  # noqa: E402
from sondes import vivant  # noqa: E402

NBSP = "\u00a0"
NNBSP = "\u202f"
# The W3C web element identifier.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ID_APP = "fr.mervale.qel"

REGLAGES_DEFAUT = {"theme": "systeme", "reduireAnimations": False, "garderActif": False, "notifications": True,
                   "parcoursTermine": False, "voixSource": "qel", "voixVitesse": 1.0, "voixAuto": False,
                   "majAuto": True}

# --- The page ---


def attendre_js(session, script, *args, delai=30, message=None):
    """Runs `script` until it returns a true value (returned)."""
    return attendre(lambda: session.executer(script, *args), delai, 0.1, message or script[:80])


# Only ordinary white space is folded: the typographic spaces (U+00A0, U+202F) are part of what is checked.
_TEXTE_NORMAL = "(e) => (e.innerText || e.textContent || '').replace(/[ \\t\\n\\r\\f]+/g, ' ').replace(/^ | $/g, '')"


def texte_page(session):
    return session.executer("return document.body.innerText;")


def attendre_texte(session, texte, delai=30):
    """Waits until the page shows `texte` (exact characters, special spaces included)."""
    return attendre(lambda: texte in texte_page(session), delai, 0.1, f"texte « {texte} »")


_PAR_TEXTE = f"""
const [css, libelle, actif, debut] = arguments;
const normal = {_TEXTE_NORMAL};
for (const e of document.querySelectorAll(css)) {{
  const vu = e.getClientRects().length > 0;
  const texte = normal(e);
  if (vu && (debut ? texte.startsWith(libelle) : texte === libelle) && (!actif || !e.disabled)) return e;
}}
return null;
"""


def element_par_texte(session, libelle, css="button", actif=False, debut=False):
    """The first visible element matching `css` whose whitespace-normalised text is `libelle` (or begins with
    it, with `debut`), or None."""
    return _element_du_script(session, f"{css} « {libelle} »", _PAR_TEXTE, css, libelle, actif, debut)


def _perime(e):
    return isinstance(e.valeur, dict) and e.valeur.get("error") == "stale element reference"


def _malgre_les_perimes(action, fois, echec):
    """`action()`, done again while WebDriver answers that an element it used left the page (the page drew it
    again): WebDriver acts on no stale element, so doing it again does nothing twice."""
    for _ in range(fois):
        try:
            return action()
        except ErreurWebDriver as e:
            if not _perime(e):
                raise
    raise ErreurHarnais(echec)


def _element_du_script(session, quoi, script, *args):
    """The element `script` returns, or None. WebDriver names the element after the script has returned it, so one
    the page removed in between (a run's "Arrêter" as the run ends) comes back stale: found by this very call, it
    is looked for again."""
    r = _malgre_les_perimes(lambda: session.executer(script, *args), 10,
                            f"{quoi} : élément sans cesse retiré de la page")
    return r[ELEMENT] if r else None


def attendre_element(session, libelle, css="button", actif=True, delai=30, debut=False):
    return attendre(lambda: element_par_texte(session, libelle, css, actif, debut), delai, 0.1,
                    f"{css} « {libelle} »{' actif' if actif else ''}")


def centrer(session, element):
    session.executer("arguments[0].scrollIntoView({block: 'center', inline: 'center'});", {ELEMENT: element})


# Resolves once the element kept the same place over two animation frames: a section that fills in above it
# (an answer arriving on a loaded machine) would otherwise move it between WebDriver's aim and its click.
_POSE = """
const [element, fini] = arguments;
const place = () => { const r = element.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(); };
const avant = place();
requestAnimationFrame(() => requestAnimationFrame(() => fini(place() === avant)));
"""


# Notes in the page whether the element, or one inside it, gets WebDriver's press or the click that follows.
_GUETTER_CLIC = """
const element = arguments[0];
const recus = (window.__qelClicsRecus ??= new WeakSet());
recus.delete(element);
const noter = () => recus.add(element);
for (const type of ['pointerdown', 'mousedown', 'click']) {
  element.addEventListener(type, noter, { capture: true, once: true });
}
"""
_CLIC_RECU = "return !!window.__qelClicsRecus?.has(arguments[0]);"


def cliquer_element(session, element):
    """Brings the element to the middle of the view, waits until it stays in place, and clicks it. WebDriver aims
    at the element's centre, then presses there: a section that grows above it in between (an answer that arrives
    to the settings page on a loaded machine) moves it from under the press, which lands beside it. Such a press
    is seen not to have reached the element, and the element is aimed at again; one that reached it is never
    repeated."""
    for _ in range(3):
        def pose():
            centrer(session, element)
            return session.executer_async(_POSE, {ELEMENT: element})
        attendre(pose, 20, 0.05, "élément immobile")
        session.executer(_GUETTER_CLIC, {ELEMENT: element})
        session.cliquer(element)
        try:
            if session.executer(_CLIC_RECU, {ELEMENT: element}):
                return
        except ErreurWebDriver:
            # The click replaced the element or the page: it reached them.
            return
    raise ErreurHarnais("clic : trois fois, la page a déplacé l’élément entre la visée de WebDriver et l’appui")


def cliquer_texte(session, libelle, css="button", delai=30, debut=False):
    """Waits for an enabled element with that text, brings it to the middle of the view and clicks it. One the page
    replaced between the lookup and the click (drawn again with the same text) is stale, and WebDriver then clicks
    nothing: the one that took its place is looked for and clicked."""
    def cliquer():
        element = attendre_element(session, libelle, css, True, delai, debut)
        cliquer_element(session, element)
        return element
    return _malgre_les_perimes(cliquer, 5, f"{css} « {libelle} » : élément sans cesse remplacé avant le clic")


def trouver(session, css):
    """The first element matching `css`, or None."""
    return _element_du_script(session, css, "return document.querySelector(arguments[0]);", css)


def champ(session, css, delai=30):
    return attendre(lambda: trouver(session, css), delai, 0.1, f"champ {css}")


def remplir(session, css, texte):
    """Empties the field, then types `texte` as a user would (input events for each character). A field the page
    replaced meanwhile is stale: the one in its place is emptied and typed into."""
    def saisir():
        element = champ(session, css)
        centrer(session, element)
        session._requete("POST", session._s(f"/element/{element}/clear"), {})
        # WebDriver's clear sends no input event: the page's state keeps the old text, and any render (a search's
        # answer on a loaded machine) puts it back in the field, to be typed after. Emptied again and told in one
        # script, no render can fall in between.
        session.executer("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input', {bubbles: true}));",
                         {ELEMENT: element})
        session.saisir(element, texte)
        return element
    return _malgre_les_perimes(saisir, 5, f"champ {css} : sans cesse remplacé pendant la saisie")


def texte_de(session, css):
    """The normalised text of the first element matching `css`, or None."""
    return session.executer(f"const e = document.querySelector(arguments[0]); return e && ({_TEXTE_NORMAL})(e);",
                            css)


TOUCHES = {"ctrl": "\ue009", "maj": "\ue008", "alt": "\ue00a", "echap": "\ue00c"}
ENTREE = "\ue007"


def touche(session, valeur, *modificateurs):
    """One key press with modifiers held, through WebDriver actions (real key events in the view). Fails first when
    an earlier key let the focus fall to the page's body (harness.verifier_focus)."""
    verifier_focus(session)
    actions = []
    for m in modificateurs:
        actions.append({"type": "keyDown", "value": TOUCHES[m]})
    actions += [{"type": "keyDown", "value": valeur}, {"type": "keyUp", "value": valeur}]
    for m in reversed(modificateurs):
        actions.append({"type": "keyUp", "value": TOUCHES[m]})
    session._requete("POST", session._s("/actions"),
                     {"actions": [{"type": "key", "id": "clavier", "actions": actions}]})
    session._requete("DELETE", session._s("/actions"))


def envoyer(session, texte):
    """A message typed in the conversation's composer, sent with Enter."""
    remplir(session, ".compositeur textarea", texte)
    touche(session, ENTREE)


def reponses(session):
    """The texts of Qel's answers on the page, in order."""
    return session.executer("return [...document.querySelectorAll('.msg-qel .texte-riche')].map((e) => e.textContent);")


def recharger_page(session):
    """Reloads the page and waits for the new document: until it unloads, the old one answers as a loaded page, and
    a script sent meanwhile dies with it ("Callback was not called before the unload event")."""
    session.executer("window.__avantRechargement = true; location.reload();")

    def rechargee():
        try:
            return session.executer("return !window.__avantRechargement && document.readyState === 'complete';")
        except ErreurWebDriver:  # a script caught between the two documents
            return False
    attendre(rechargee, 30, message="rechargement")
    attendre_page(session)


def etat_page(session):
    """What the page shows of the theme, the motion setting and the gateway pill."""
    return session.executer("""
const racine = document.documentElement;
const pastille = document.querySelector('.etat-qel .pastille');
return {
  theme: racine.getAttribute('data-theme'),
  rm: racine.classList.contains('rm'),
  pastille: pastille && pastille.className,
  texte: pastille && pastille.textContent.trim(),
};""")


# --- Calls made by the page ---

_ESPION = """
const canal = window.webkit.messageHandlers.qel;
if (!window.__qelEspion) {
  window.__qelEspion = [];
  // The handler's object is a wrapper that the page may drop and build again: hold it, or the wrapping goes.
  window.__qelCanal = canal;
  const origine = canal.postMessage;
  canal.postMessage = function (message) {
    let args = null;
    try {
      args = message && message.args instanceof ArrayBuffer ? '<octets>' : JSON.parse(JSON.stringify(message.args));
    } catch (e) {
      args = String(e);
    }
    const appel = {cmd: message && message.cmd, args, fini: false};
    window.__qelEspion.push(appel);
    const promesse = origine.call(this, message);
    Promise.resolve(promesse).then(
      (v) => { appel.fini = true; appel.ok = v instanceof ArrayBuffer ? '<octets>' : v === undefined ? null : v; },
      (e) => { appel.fini = true; appel.erreur = e instanceof Error ? e.message : String(e); });
    return promesse;
  };
}
return window.webkit.messageHandlers.qel === window.__qelCanal && Array.isArray(window.__qelEspion);
"""


def espionner(session):
    """From now on, every command the page sends is also recorded in the page."""
    assert session.executer(_ESPION)


def appels(session, nom=None):
    """The recorded calls ({cmd, args, fini, and ok or erreur once answered}), all or those of one command."""
    liste = session.executer("return window.__qelEspion || [];")
    return [a for a in liste if nom is None or a["cmd"] == nom]


# --- Profiles ---


def dossier_app(profil):
    return profil.donnees / ID_APP


def ecrire_reglages(profil, **changements):
    reglages = dict(REGLAGES_DEFAUT)
    reglages.update(changements)
    d = dossier_app(profil)
    d.mkdir(parents=True, exist_ok=True)
    (d / "reglages.json").write_text(json.dumps(reglages, indent=2, ensure_ascii=False), encoding="utf-8")
    return reglages


def lire_reglages(profil):
    return json.loads((dossier_app(profil) / "reglages.json").read_text(encoding="utf-8"))


def lire_env(qel_home):
    chemin = pathlib.Path(qel_home) / ".env"
    valeurs = {}
    if chemin.exists():
        for ligne in chemin.read_text(encoding="utf-8").splitlines():
            if "=" in ligne and not ligne.lstrip().startswith("#"):
                nom, _, valeur = ligne.partition("=")
                valeurs[nom.strip()] = valeur.strip().strip("\"'")
    return valeurs


def terminer_parcours(profil, modele="openai/gpt-5", passerelle=(), **reglages):
    """An installed and configured assistant (the stand-in tool) and a finished onboarding.

    `passerelle` lists the stand-in gateway's scenarios (passerelle_factice.py)."""
    installation = installer_outil(profil.home)
    qel = profil.home / ".qel"
    qel.mkdir(parents=True, exist_ok=True)
    (qel / "config.yaml").write_text(
        f"model:\n  provider: openrouter\n  default: {modele}\napprovals:\n  mode: manual\n", encoding="utf-8")
    (qel / ".env").write_text("OPENROUTER_API_KEY=sk-or-v1-factice-bonne\n", encoding="utf-8")
    os.chmod(qel / ".env", 0o600)
    scenarios_passerelle(profil.home, *passerelle)
    reglages.setdefault("parcoursTermine", True)
    ecrire_reglages(profil, **reglages)
    return installation


def fenetre_de(profil, largeur, hauteur, zoom=None):
    """The main window's inner size (and the page's zoom) for the next start, as the window keeps them."""
    etat = {"width": largeur, "height": hauteur, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": False,
            "visible": True, "decorated": True, "fullscreen": False}
    if zoom is not None:
        etat["zoom"] = zoom
    profil.fichier_geometrie.parent.mkdir(parents=True, exist_ok=True)
    profil.fichier_geometrie.write_text(json.dumps({"principale": etat}))


# The stand-in gateway's address: the default port of the assistant's `.env` that `terminer_parcours` writes.
PASSERELLE = "http://127.0.0.1:8642"


def controle_sessions(**etat):
    """Replaces the stand-in gateway's conversations: `sessions`, `messages`… (passerelle_sessions.py)."""
    requete = urllib.request.Request(f"{PASSERELLE}/__factice/sessions", data=json.dumps(etat).encode(),
                                     method="POST", headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(requete, timeout=10) as r:
        assert json.loads(r.read()) == {"ok": True}


def environnement_installation(site, racine, scenario="normal", requis=None):
    """Variables for the stand-in project site and the substitute installer it serves (control file and
    trace under `racine`); `requis` sets the disk-space requirement in bytes."""
    racine = pathlib.Path(racine)
    racine.mkdir(parents=True, exist_ok=True)
    controle = racine / "controle-installeur"
    controle.write_text(scenario + "\n", encoding="utf-8")
    env = {
        "QEL_DESKTOP_BASE_URL": site.url,
        "QEL_SUBSTITUT_STAND_INS": str(STAND_INS),
        "QEL_SUBSTITUT_CONTROLE": str(controle),
        "QEL_SUBSTITUT_TRACE": str(racine / "trace-installeur.jsonl"),
        "no_proxy": "127.0.0.1,localhost",
    }
    if requis is not None:
        fichier = racine / "espace-requis"
        fichier.write_text(f"{requis}\n", encoding="utf-8")
        env["QEL_DESKTOP_ESPACE_REQUIS_FICHIER"] = str(fichier)
    return env


# --- The desktop portal ---


class Portail:
    """portail_factice.py on the desktop's session bus; `changer("sombre" | "clair" | "aucun")`."""

    def __init__(self, bureau, schema="aucun"):
        env = dict(os.environ)
        env.update(bureau.env)
        self.proc = subprocess.Popen(["/usr/bin/python3", str(ICI / "portail_factice.py"), "--schema", schema],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._attendre_ligne("pret")

    def _attendre_ligne(self, attendue, delai=15):
        fin = time.monotonic() + delai
        while time.monotonic() < fin:
            ligne = self.proc.stdout.readline()
            if not ligne:
                raise ErreurHarnais("le portail factice s’est arrêté")
            if ligne.strip() == attendue:
                return
        raise ErreurHarnais(f"portail factice : « {attendue} » attendu")

    def changer(self, schema):
        valeurs = {"aucun": 0, "sombre": 1, "clair": 2}
        self.proc.stdin.write(schema + "\n")
        self.proc.stdin.flush()
        self._attendre_ligne(f"change {valeurs[schema]}")

    def fermer(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


# --- One application with its WebDriver session ---


# What the root shows: the splash, the onboarding or the main window.
SONDE_ECRAN = """
const ecran = document.querySelector('.fenetre') ? 'fenetre'
  : document.querySelector('.parcours') ? 'parcours'
  : document.querySelector('.demarrage') ? 'demarrage' : null;
return {ecran, url: location.href, deux: document.querySelectorAll('.fenetre, .parcours, .demarrage').length};
"""


# The page's toasts stay until the test is over: a test that reads one acts within its life, which a busy machine
# could otherwise outrun (the delete undo keeps its own delay, `page_annulation`).
TOASTS_DURABLES = "page_toast=600000,page_toast_erreur=600000,page_toast_action=600000"


def avec_delais(env, delais):
    """`env` with `delais` added in front of its QEL_DESKTOP_TEST_DELAIS (the test's own entries come after, and the
    program keeps the last value of a name)."""
    env = dict(env or {})
    propres = env.get("QEL_DESKTOP_TEST_DELAIS")
    env["QEL_DESKTOP_TEST_DELAIS"] = f"{delais},{propres}" if propres else delais
    return env


@contextlib.contextmanager
def application(bureau, profil, env=None, garder_passerelles=False, retenue_page=None):
    """Starts qel-desktop on `bureau` with `profil`, attaches WebDriver and waits for the page; at the end the
    application is closed (its exit handler stops its gateway) and, unless `garder_passerelles`, every stand-in
    gateway left is ended.

    With `retenue_page` (ms), the page's HTML is held back that long, so that the WebDriver session exists before
    the page does: the first script then waits for the page's load, and `app.premiers_ecrans` lists what the root
    showed from then until the router's choice (`app.session_en_avance` says whether the session was there well
    before the page)."""
    env = avec_delais(env, TOASTS_DURABLES)
    if retenue_page:
        env["QEL_DESKTOP_RETARD_PAGE_TEST"] = retenue_page
    debut = time.monotonic()
    app = Application(bureau, profil, env=env)
    try:
        with Pilote(app) as session:
            app.session_en_avance = bool(retenue_page) and (time.monotonic() - debut) * 1000 < retenue_page - 1000
            if retenue_page:
                app.premiers_ecrans = []

                def routeur_choisi():
                    vu = session.executer(SONDE_ECRAN)
                    if vu["ecran"]:
                        app.premiers_ecrans.append((vu["ecran"], vu["deux"]))
                    return vu["ecran"] in ("fenetre", "parcours")
                attendre(routeur_choisi, 60, 0.02, "choix du routeur")
            attendre_page(session)
            yield app, session
    finally:
        fermer_application(app)
        if not garder_passerelles:
            arreter_passerelles(profil.home)


def fermer_application(app):
    """Closes the application and waits for WebKit's processes too: they may still write into the profile (the
    shader cache) for a moment after the application has ended."""
    enfants = [p["pid"] for p in app.enfants() if p["nom"].startswith("WebKit")] if app.proc.poll() is None else []
    app.fermer()
    attendre(lambda: not any(vivant(pid) for pid in enfants), 15, 0.05, "fin des processus de WebKit")


@contextlib.contextmanager
def profil_isole():
    """A Profil whose stand-in gateways are all ended when it goes, whatever the test left running."""
    with Profil() as profil:
        try:
            yield profil
        finally:
            arreter_passerelles(profil.home)


def toasts(session):
    """The toasts on screen: [{"texte", "erreur"}], oldest first."""
    return session.executer("""
return [...document.querySelectorAll('.toasts .toast')].map((t) => ({
  texte: t.innerText.replace(/[ \\t\\n\\r\\f]+/g, ' ').replace(/^ | $/g, ''),
  erreur: t.classList.contains('erreur')}));""")


def attendre_toast(session, texte, erreur=None, delai=30):
    def trouve():
        for t in toasts(session):
            if texte in t["texte"] and (erreur is None or t["erreur"] == erreur):
                return t
        return None
    return attendre(trouve, delai, 0.1, f"toast « {texte} »")


def attendre_pastille(session, classe, texte, delai=60):
    """Waits until the sidebar's status pill has that tone and text."""
    def vu():
        e = etat_page(session)
        return e if e["pastille"] == f"pastille {classe}" and e["texte"] == texte else None
    try:
        return attendre(vu, delai, 0.1, f"pastille {classe} « {texte} »")
    except ErreurHarnais as e:
        raise ErreurHarnais(f"{e} ; vu : {etat_page(session)}") from None


def titre_page(session):
    return texte_de(session, "main h1, .principal h1")


def deux_images(session):
    """Returns once the page has drawn two more animation frames."""
    session.executer_async("const fini = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(fini));")


def capture(session, nom):
    """A screenshot of the view as the page stands now. A WebDriver screenshot taken after a quiet spell can show
    an earlier frame: wait for two animation frames, and take one screenshot to throw away first."""
    deux_images(session)
    session.capture_png()
    return session.capture(nom)


def pixels_png(octets, lignes_max=None):
    """(width, bytes per pixel, rows from the top) of a screenshot's PNG."""
    return pixels(octets, lignes_max)


def luminance(rgb):
    """Relative luminance of an sRGB colour (0-255 channels)."""
    def canal(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (canal(v) for v in rgb[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contraste(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)

#!/usr/bin/python3
"""Frame times of the conversation page in the real window against the stand-in gateway (figures, not a test).

1. A 10,000-delta answer (about 200 KB, paragraphs, lists and code blocks) streamed at full speed: the interval
   between animation frames while it streams (median, 95th percentile, longest), the time from Enter to the
   final render (the answer whole, no caret), how far above the thread's bottom the reader is left then, the
   time the page took to take in the window's deliveries of events, and the longest frame where the answer
   arrives apart from the longest afterwards; and the page's work in the frames that add text around 10, 50 and
   200 KB into the answer (flat when a piece costs the same at the end of a long answer as at its start).
2. A conversation of 5,000 messages opened from the sidebar: the time from the click to the frame that shows its
   last answer (it opens at its end); the frame intervals while a reader goes back up through it at 120 px a
   frame (a fast fling, 7,200 px/s) and comes back down, with the CPU time and the page faults (the fresh memory
   each repaint writes and reads) these frames cost the web process and the window; then, after Home, while the
   whole thread scrolls from its first message to its last in about 600 frames (hundreds of px a frame, as when
   dragging the scroll bar).

The floor, measured in the same run and alternating with the app (`--tours` rounds of each): a bare page in the
bench's bare window with the app's engine settings (tests/outils/fenetre-nue.cpp --reglages-app), its scrolling
area where the app's thread is and with the same column and font. It receives the same stream in the same steps
(at its n-th frame after Enter, as much of the answer as the app showed at its n-th frame, appended as text to the
last message and kept at the bottom), then shows the same 5,000-message thread, read and traversed by the same scripts. Frames cost what
the engine costs to draw that area, whatever the machine; the goals are ratios to the floor. A second floor streams
the app's own final markup of the answer instead of its raw text (at its n-th frame, the blocks the app's n-th frame
showed whole, in the same runs), under the app's stylesheet and fonts, without any of the app's code: the engine's
cost to draw what the app drew; the streaming figures are given against it too.

    bench/conversation.py [--build build] [--deltas 10000] [--messages 5000] [--tours 3] [--dessin direct|composite]
                          [--css RÈGLES] [--profil DOSSIER] [--chronologie]
--profil samples the whole machine with perf while the app's answer streams and while the floor's does, then while
each traverses the thread (DOSSIER/{diffusion,traversee}-{app,plancher}-N.data), and prints where each one's time went, by process and by library:
run it on a quiet machine. --chronologie streams the answer once more in each window, apart from the measured
rounds, with the engine's own timeline recorded (bench/chronologie.py), and prints the page's work in the frames
that draw new text by kind (style, layout, paint, script): the engine's libraries have no symbols here, so perf
cannot split it. --css adds these style rules to the app's page before the answer streams
(".barre-activite { display: none }"): what a part of the page or of its layout costs, by difference.
WebKit's variables of the environment (WEBKIT_DISABLE_COMPOSITING_MODE=1…) are given to both windows; --dessin as
in tests/outils/mesure_demarrage.py.
Goals (medians of the rounds, to the floor): work per text-adding frame at 10, 50 and 200 KB ≤ 1.5×, and at 200 KB
≤ 1.5× the app's own at 10 KB; streaming median ≤ 1.15× and longest ≤ 1.5×; reading (up and back)
95th percentile ≤ 1.1× and longest ≤ 1.5×; traversal 95th percentile ≤ 1.1×. Frame times are whole milliseconds;
the absolute pace is the share of frame intervals at most 25 ms.
"""
import argparse
import contextlib
import html
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from chronologie import Inspecteur, ligne  # noqa: E402
from isolement import banc_fenetre  # noqa: E402

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/e2e"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))



# Through the inspector: the window ready, Qel said ready and the composer there.
FENETRE_PRETE = ("(() => { const p = document.querySelector('.etat-qel .pastille'); "
                 "return !!p && p.className === 'pastille ok' && p.textContent.trim() === 'Prêt' "
                 "&& !!document.querySelector('.compositeur textarea'); })()")


@contextlib.contextmanager
def fenetre_inspectee(bureau, profil, env=None):
    """The app's window without WebDriver, its engine's inspector on a port of its own (the two do not go together in
    one window), once the window is ready; closed on leaving."""
    from harness import Application, attendre, port_libre  # noqa: E402
    from parcours_outils import fermer_application  # noqa: E402

    port = port_libre()
    app = Application(bureau, profil, automatisation=False,
                      env={**(env or {}), "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"})
    try:
        with Inspecteur(port, delai=60) as i:
            attendre(lambda: i.evaluer(FENETRE_PRETE), 60, 0.1, "fenêtre prête")
            yield i
    finally:
        fermer_application(app)

def texte_reponse(deltas):
    """About 20 bytes per delta: a paragraph, a list and a code block, again and again, cut into `deltas`."""
    motif = ("Voici une partie de la réponse, avec **du gras**, du `code` et un lien https://exemple.fr/page.\n\n"
             "- premier point de la liste\n- second point, un peu plus long\n\n"
             "```python\ndef ranger(dossier):\n    for f in dossier.iterdir():\n        print(f.name)\n```\n\n")
    total = deltas * 20
    texte = (motif * (total // len(motif) + 1))[:total]
    pas = len(texte) // deltas
    return [texte[i * pas:(i + 1) * pas] if i < deltas - 1 else texte[i * pas:] for i in range(deltas)]


def messages_longs(n):
    base = 1_765_000_000
    return [{"role": "user" if i % 2 == 0 else "assistant",
             "content": (f"Question {i} : que faut-il ranger ?" if i % 2 == 0 else
                         f"Réponse {i} : **trois** dossiers.\n\n- notes\n- photos\n\n```sh\nls -la\n```"),
             "timestamp": base + i} for i in range(n)]


# One asynchronous script records 30 frames of the page at rest (the display's own pace, for comparison), then
# sends (a synthetic Enter in the composer), records every animation frame until the answer is drawn whole, and
# returns the frame times and the time to that final render: WebDriver runs one command at a time, so the
# recording cannot wait in the page while another command presses the key. A listener of its own counts the
# run's events as the page gets them (the window joins consecutive text pieces of a run) and the deliveries (tasks
# of the page) that brought them, and how long the page took to take each in: from its first event to the end of
# the fold the delivery queued before this listener's own microtask.
DIFFUSION = """
const fini = arguments[0];
const images = [];
const recus = {n: 0, livraisons: 0, premier: 0, dernier: 0, durees: []};
let ouverte = false;
const ecoute = window.__QEL_IPC__.listen('qel://evenement', () => {
  const t = performance.now();
  if (recus.n++ === 0) recus.premier = t;
  recus.dernier = t;
  if (ouverte) return;
  ouverte = true;
  recus.livraisons++;
  queueMicrotask(() => { ouverte = false; recus.durees.push(performance.now() - t); });
});
const champ = document.querySelector('.compositeur textarea');
let t0 = 0;
const repos = [];
const attente = (t) => {
  repos.push(t);
  if (repos.length < 30) return requestAnimationFrame(attente);
  window.__repos = repos;
  t0 = performance.now();
  champ.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));
  requestAnimationFrame(image);
};
// The page's own part of each frame: from the frame's callbacks to the end of the rendering update they belong to
// (a message posted in the callback runs once that update, style, layout and paint included, is over).
const travail = [];
const canal = new MessageChannel();
let debutImage = 0;
canal.port1.onmessage = () => travail.push(performance.now() - debutImage);
const vus = [];
// What the bare page replays: how much of the answer the page showed at each frame, from Enter (the page catches
// up with a text that outruns drawing over several frames). Reading it costs each frame a little: that time is
// returned too.
const affiches = [];
let lectures = 0;
const image = (t) => {
  debutImage = performance.now();
  canal.port2.postMessage(0);
  images.push(t);
  vus.push(recus.n);
  const l0 = performance.now();
  const texte = document.querySelector('.msg-qel .texte-riche');
  affiches.push([t - t0, texte ? texte.textContent.length : 0]);
  lectures += performance.now() - l0;
  const b = document.querySelector('.barre-activite');
  const fait = b && b.getAttribute('aria-label').startsWith('C’est fait');
  if (fait && !document.querySelector('.curseur-ecriture, .texte-riche[aria-busy]')) {
    window.__QEL_IPC__.unlisten(ecoute);
    const fil = document.querySelector('.fil');
    fini({images, vus, affiches, lectures, travail, duree: performance.now() - t0, recus,
          bas: fil.scrollHeight - fil.scrollTop - fil.clientHeight});
  }
  else requestAnimationFrame(image);
};
requestAnimationFrame(attente);
"""

# The answer's final markup: each top-level block (those of the runs, in their run and bundle), with the text shown
# up to its end; and the root element's attributes the stylesheet reads (theme, motion).
BALISAGE = """
const riche = document.querySelector('.msg-qel .texte-riche');
const blocs = [];
let texte = 0, g = 0;
[...riche.children].forEach((f, k) => {
  for (const groupe of f.classList.contains('faisceau') ? f.children : [f]) {
    for (const b of groupe.classList.contains('groupe') ? groupe.children : [groupe]) {
      texte += b.textContent.length;
      blocs.push([b.outerHTML, texte, g, k]);
    }
    g++;
  }
});
const racine = {};
for (const a of document.documentElement.attributes) if (a.name !== 'lang') racine[a.name] = a.value;
return {blocs, racine};
"""

# The thread's messages drawn in the window.
MESSAGES = ".fil-interieur > .msg-moi, .fil-interieur > .msg-qel"
# Opens the conversation from the sidebar's row and waits for the frame that shows its last answer on screen: the
# thread opens at its end, and that frame is the first paint the reader sees.
OUVERTURE = """
const MESSAGES = '""" + MESSAGES + """';
const [ligne, derniere, fini] = arguments;
const t0 = performance.now();
ligne.click();
const vue = () => {
  const zone = document.querySelector('.fil');
  const reponses = zone ? zone.querySelectorAll('.fil-interieur > .msg-qel .texte-riche') : [];
  const el = reponses[reponses.length - 1];
  // Typography groups the digits of the number with a thin space.
  const texte = el ? el.textContent.replace(/\s/g, '') : '';
  if (!texte.startsWith(derniere) || /\d/.test(texte[derniere.length])) return false;
  const z = zone.getBoundingClientRect(), r = el.getBoundingClientRect();
  return r.top < z.bottom && r.bottom > z.top;
};
// A page that never shows it is given up after a minute, with where its view stopped.
const peint = () => {
  const t = performance.now() - t0;
  if (!vue() && t < 60000) return requestAnimationFrame(peint);
  const zone = document.querySelector('.fil');
  // The messages drawn in that frame: what a bare page showing the same draws.
  fini({premiere: t < 60000 ? t : null, dessines: document.querySelectorAll('.fil-interieur > *').length,
        messages: document.querySelectorAll(MESSAGES).length,
        ecart: zone ? Math.round(zone.scrollHeight - zone.scrollTop - zone.clientHeight) : null});
};
requestAnimationFrame(peint);
"""

# A reader goes back through the history from the end the thread opened at, then returns: a fast fling, `pas` px a
# frame (7,200 px/s at 60 Hz), up for at most `n` frames, then down to the end.
LECTEUR = """
const [pas, n, fini] = arguments;
const zone = document.querySelector('.fil');
const haut = [], bas = [];
let sens = -1;
const image = (t) => {
  (sens < 0 ? haut : bas).push(t);
  if (sens < 0 && (haut.length > n || zone.scrollTop <= 0)) sens = 1;
  else if (sens > 0 && (bas.length > n || zone.scrollTop + zone.clientHeight >= zone.scrollHeight - 1))
    return fini({haut, bas, distance: haut.length * pas});
  zone.scrollTop += sens * pas;
  requestAnimationFrame(image);
};
requestAnimationFrame(image);
"""

# The whole thread from its first message to its last in about 600 frames (hundreds of px a frame, as a drag of
# the scroll bar's thumb). DEBUT presses Home, which draws every message over a few frames, and returns the time it
# took; TRAVERSEE then runs from the top, in a script of its own so that a profile covers the scrolling alone.
DEBUT = """
const [n, fini] = arguments;
const t0 = performance.now();
document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Home', bubbles: true}));
const tout = () => {
  if (document.querySelectorAll('.fil-interieur > .msg-moi').length < n) return requestAnimationFrame(tout);
  fini(performance.now() - t0);
};
requestAnimationFrame(tout);
"""

TRAVERSEE = """
const fini = arguments[0];
const zone = document.querySelector('.fil');
zone.scrollTop = 0;
const saut = Math.max(120, Math.ceil((zone.scrollHeight - zone.clientHeight) / 600));
const images = [];
const pas = (t) => {
  images.push(t);
  if (zone.scrollTop + zone.clientHeight >= zone.scrollHeight - 1) return fini({images, saut});
  zone.scrollTop += saut;
  requestAnimationFrame(pas);
};
requestAnimationFrame(pas);
"""


# The floor: a bare page with the thread's scrolling area where the app has it, the same column (width, padding,
# gap) and font, and nothing else. Its data (a JSON script element) holds that geometry, the answer's text and how
# much of it the app showed at each frame, and the long thread's messages. It replays the stream, then reads and traverses
# the thread as LECTEUR and TRAVERSEE do, and posts its frame times to the bare window, which prints them.
PAGE_NUE = """<!doctype html>
<html lang="fr"$RACINE$><head><meta charset="utf-8"><title>Page nue</title>
$STYLE_APP$
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: $FOND$; color: $COULEUR$; font: $POLICE$; }
.fil { position: absolute; overflow-y: auto; }
.fil-interieur { display: flex; flex-direction: column; gap: 22px; max-width: 780px; margin: 0 auto;
  padding: 8px 24px 24px; }
.msg-moi { align-self: flex-end; max-width: 78%; padding: 10px 16px; white-space: pre-wrap; overflow-wrap: anywhere; }
.texte { white-space: pre-wrap; overflow-wrap: anywhere; }
.texte-riche > * { margin: 0; }
.texte-riche > * + * { margin-top: 10px; }
</style></head>
<body>
<div class="fil"><div class="fil-interieur"></div></div>
<script type="application/json" id="donnees">$DONNEES$</script>
<script>
const D = JSON.parse(document.getElementById('donnees').textContent);
const zone = document.querySelector('.fil');
const colonne = document.querySelector('.fil-interieur');
Object.assign(zone.style, {left: D.geo.x + 'px', top: D.geo.y + 'px', width: D.geo.l + 'px', height: D.geo.h + 'px'});
const image = () => new Promise((r) => requestAnimationFrame(r));
const envoyer = (r) => window.webkit.messageHandlers.banc.postMessage('qel-banc ' + JSON.stringify(r));

// With the app's final markup (`D.blocs`: each block's HTML, the text shown up to its end, its run and bundle),
// each frame appends the blocks the app's frame showed whole, in the same runs and bundles, the bundles before the
// last closed as the app's.
function balisage() {
  const riche = colonne.querySelector('.texte-riche');
  const gabarit = document.createElement('template');
  let faisceau = null, groupe = null, numero = -1, paquet = -1, j = 0;
  const titre = (html) => /^<h[2-6][ >]/.test(html) ? ' debut-titre' : '';
  return (cible) => {
    let ajoute = false;
    while (j < D.blocs.length && D.blocs[j][1] <= cible) {
      const [html, , g, f] = D.blocs[j++];
      if (f !== paquet) {
        if (faisceau) faisceau.className = faisceau.className.replace('faisceau', 'faisceau clos');
        faisceau = document.createElement('div');
        faisceau.className = 'faisceau' + titre(html);
        riche.appendChild(faisceau);
        paquet = f;
      }
      if (g !== numero) {
        groupe = document.createElement('div');
        groupe.className = 'groupe' + titre(html);
        faisceau.appendChild(groupe);
        numero = g;
      }
      gabarit.innerHTML = html;
      groupe.appendChild(gabarit.content);
      ajoute = true;
    }
    return ajoute;
  };
}

async function diffusion() {
  colonne.innerHTML = '<div class="msg-moi">Écris longuement</div><div class="msg-qel">' +
    (D.blocs ? '<div class="contenu"><div class="texte-riche selectionnable"></div></div>' : '<div class="texte"></div>') +
    '</div>';
  const noeud = document.createTextNode('');
  if (!D.blocs) colonne.querySelector('.texte').appendChild(noeud);
  const blocs = D.blocs ? balisage() : null;
  for (let i = 0; i < 30; i++) await image();
  window.webkit.messageHandlers.banc.postMessage('qel-banc-etape diffusion');
  const t0 = performance.now();
  const images = [], travail = [], ajouts = [];
  const canal = new MessageChannel();
  let debutImage = 0;
  canal.port1.onmessage = () => travail.push(performance.now() - debutImage);
  let k = 0, fait = 0;
  for (;;) {
    const t = await image();
    debutImage = performance.now();
    canal.port2.postMessage(0);
    images.push(t);
    // Frame by frame, not by the clock: replayed by time, a floor drawing faster than the app would split each of
    // the app's steps over several frames, most of them adding nothing, and its frames would not be the same work.
    // The last frame the app drew showed the whole answer: so does the bare page's.
    if (k >= D.arrivees.length) break;
    if (blocs) {
      const ajoute = blocs(k === D.arrivees.length - 1 ? Infinity : D.arrivees[k][1]);
      k++;
      ajouts.push(ajoute);
      if (ajoute) zone.scrollTop = zone.scrollHeight;
      continue;
    }
    const cible = k === D.arrivees.length - 1 ? D.texte.length : Math.min(D.texte.length, D.arrivees[k][1]);
    k++;
    ajouts.push(cible > fait);
    if (cible > fait) {
      noeud.appendData(D.texte.slice(fait, cible));
      fait = cible;
      zone.scrollTop = zone.scrollHeight;
    }
  }
  window.webkit.messageHandlers.banc.postMessage('qel-banc-etape fin-diffusion');
  return {images, travail, ajouts, duree: performance.now() - t0};
}

function fil() {
  const morceaux = [];
  for (let i = 0; i < D.messages; i++) {
    morceaux.push(i % 2 === 0
      ? `<div class="msg-moi">Question ${i} : que faut-il ranger ?</div>`
      : `<div class="msg-qel"><div class="texte-riche"><p>Réponse ${i} : <strong>trois</strong> dossiers.</p>` +
        '<ul><li>notes</li><li>photos</li></ul><pre><code>ls -la</code></pre></div></div>');
  }
  colonne.innerHTML = morceaux.join('');
}

async function lecture(pas, n) {
  zone.scrollTop = zone.scrollHeight;
  await image();
  await image();
  const haut = [], bas = [];
  let sens = -1;
  for (;;) {
    const t = await image();
    (sens < 0 ? haut : bas).push(t);
    if (sens < 0 && (haut.length > n || zone.scrollTop <= 0)) sens = 1;
    else if (sens > 0 && (bas.length > n || zone.scrollTop + zone.clientHeight >= zone.scrollHeight - 1)) break;
    zone.scrollTop += sens * pas;
  }
  return {haut, bas};
}

async function traversee() {
  zone.scrollTop = 0;
  await image();
  window.webkit.messageHandlers.banc.postMessage('qel-banc-etape traversee');
  const saut = Math.max(120, Math.ceil((zone.scrollHeight - zone.clientHeight) / 600));
  const images = [];
  for (;;) {
    const t = await image();
    images.push(t);
    if (zone.scrollTop + zone.clientHeight >= zone.scrollHeight - 1) break;
    zone.scrollTop += saut;
  }
  window.webkit.messageHandlers.banc.postMessage('qel-banc-etape fin-traversee');
  return {images, saut};
}

(async () => {
  try {
    const d = await diffusion();
    if (D.blocs) return envoyer({diffusion: d});
    fil();
    const l = await lecture(120, 600);
    const v = await traversee();
    envoyer({diffusion: d, lecture: l, traversee: v});
  } catch (e) {
    envoyer({erreur: String(e)});
  }
})();
</script>
</body></html>
"""

# What the bare page copies of the app: where the thread is, the font and the colours.
GEOMETRIE = """
const zone = document.querySelector('.fil');
const r = zone.getBoundingClientRect();
const corps = getComputedStyle(document.body);
return {geo: {x: r.left, y: r.top, l: r.width, h: r.height},
        police: corps.font || `${corps.fontSize} ${corps.fontFamily}`, fond: corps.backgroundColor, couleur: corps.color};
"""


class Echantillons:
    """perf sampling every CPU, from `debut` to `fin`; then the shares by process and library, and the top symbols."""

    def __init__(self, dossier, nom):
        self.chemin = dossier / f"{nom}.data" if dossier else None
        self.proc = None
        self.debut_s = self.duree = 0.0

    def debut(self):
        if self.chemin:
            self.proc = subprocess.Popen(["perf", "record", "-a", "-F", "999", "-o", str(self.chemin)],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.debut_s = time.monotonic()

    def fin(self, rapport=True):
        if not self.proc:
            return
        self.proc.send_signal(2)
        self.proc.wait(60)
        self.duree = time.monotonic() - self.debut_s
        if rapport:
            self.rapport()

    def rapport(self):
        """Printed apart when the page goes on meanwhile: perf's report takes seconds of a CPU."""
        if not self.proc:
            return
        duree = self.duree
        for tri, limite in (("comm,dso", "1"), ("comm,dso,sym", "0.7")):
            r = subprocess.run(["perf", "report", "-i", str(self.chemin), "--no-children", "--sort", tri, "--stdio",
                                "--percent-limit", limite], capture_output=True, text=True)
            lignes = [ligne for ligne in r.stdout.splitlines() if ligne.strip() and not ligne.startswith("#")]
            print(f"  profil {self.chemin.stem} ({duree:.1f} s, {tri}) :")
            for ligne in lignes[:25]:
                print(f"    {ligne.strip()}")


def page_nue(dossier, geometrie, texte, arrivees, messages, balises=None):
    """The floor's page in `dossier`. With `balises` (the app's final markup of the answer, its stylesheet and its
    fonts), the page appends that markup instead of the raw text, and only streams."""
    donnees = {"geo": geometrie["geo"], "texte": texte, "arrivees": arrivees, "messages": messages}
    style, racine = "", ""
    if balises:
        donnees["blocs"] = balises["blocs"]
        feuille = next(balises["actifs"].glob("index-*.css"))
        style = "<style>" + feuille.read_text(encoding="utf-8").replace("</", "<\\/") + "</style>"
        for police in balises["actifs"].glob("*.woff2"):
            shutil.copy(police, dossier / police.name)
        racine = "".join(f' {k}="{html.escape(v)}"' for k, v in balises["racine"].items())
    donnees = json.dumps(donnees, ensure_ascii=True).replace("</", "<\\/")
    page = (PAGE_NUE.replace("$FOND$", geometrie["fond"]).replace("$COULEUR$", geometrie["couleur"])
            .replace("$POLICE$", geometrie["police"]).replace("$DONNEES$", donnees)
            .replace("$STYLE_APP$", style).replace("$RACINE$", racine))
    chemin = dossier / "page-nue.html"
    chemin.write_text(page, encoding="utf-8")
    return chemin


def controle_sessions(**etat):
    requete = urllib.request.Request("http://127.0.0.1:8642/__factice/sessions", data=json.dumps(etat).encode(),
                                     method="POST", headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(requete, timeout=30) as r:
        r.read()


def compteurs_processus(pid):
    """User and system CPU time of a process so far, in ms, and its minor page faults (None when it is gone or
    not found)."""
    try:
        champs = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except (OSError, TypeError):
        return None
    return (int(champs[11]) + int(champs[12])) * 1000 / os.sysconf("SC_CLK_TCK"), int(champs[7])


def charge():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def ecarts(temps):
    return sorted(b - a for a, b in zip(temps, temps[1:]))


def rang(valeurs, q):
    return valeurs[min(len(valeurs) - 1, int(q * len(valeurs)))] if valeurs else float("nan")


def rythme(images):
    """The share of frame intervals of at most 25 ms: the absolute pace, whatever the display's rate."""
    return sum(1 for e in images if e <= 25) / len(images) if images else float("nan")


def travail_par_image(travail, ajouts):
    """The page's own work per frame, in all and split between frames that add text and the others."""
    avec = sorted(w for w, x in zip(travail, ajouts) if x)
    sans = sorted(w for w, x in zip(travail, ajouts) if not x)
    tout = sorted(travail)
    return (f"médiane {rang(tout, 0.5):.1f} ms, p95 {rang(tout, 0.95):.1f} ms ; images qui ajoutent du texte "
            f"{len(avec)}, médiane {rang(avec, 0.5):.1f} ms ; images sans ajout {len(sans)}, médiane "
            f"{rang(sans, 0.5):.1f} ms")


# Where in the answer a streaming frame's work is taken: around 10, 50 and 200 KB of it shown.
POSITIONS = {"10 Kio": (5_000, 15_000), "50 Kio": (40_000, 60_000), "200 Kio": (170_000, 10**9)}


def travail_aux_positions(travail, ajouts, longueurs):
    """The median work of the frames that add text, by how much of the answer they show once drawn."""
    r = {}
    for nom, (bas, haut) in POSITIONS.items():
        w = sorted(t for t, x, n in zip(travail, ajouts, longueurs[1:]) if x and bas <= n < haut)
        r[f"travail à {nom}"] = round(rang(w, 0.5), 1) if w else float("nan")
    return r


def chiffres(diffusion, haut, bas, traversee, positions=None):
    """The figures compared with the floor, in whole milliseconds, from sorted frame intervals."""
    lecture = sorted(haut + bas)
    return {**(positions or {}), "diffusion médiane": round(rang(diffusion, 0.5)), "diffusion max": round(diffusion[-1]),
            "diffusion ≤ 25 ms": rythme(diffusion),
            "lecture p95": round(rang(lecture, 0.95)), "lecture max": round(lecture[-1]),
            "lecture ≤ 25 ms": rythme(lecture),
            "traversée médiane": round(rang(traversee, 0.5)), "traversée p95": round(rang(traversee, 0.95)),
            "traversée ≤ 25 ms": rythme(traversee)}


# Goals: the figure over the floor's, medians of the rounds.
OBJECTIFS = {"travail à 10 Kio": 1.5, "travail à 50 Kio": 1.5, "travail à 200 Kio": 1.5,
             "diffusion médiane": 1.15, "diffusion max": 1.5, "lecture p95": 1.1, "lecture max": 1.5,
             "traversée p95": 1.1}


def preparer_profil(profil, morceaux):
    """A profile past the first-run screens whose stand-in gateway answers the next message with `morceaux`."""
    from parcours_outils import terminer_parcours  # noqa: E402
    terminer_parcours(profil)
    taches = [{"etapes": [{"evenement": {"event": "message.delta", "delta": m}} for m in morceaux] +
               [{"fin": "completed"}]}]
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": taches}), encoding="utf-8")


def tour_app(a, bureau, morceaux, env_dessin, tour):
    from harness import attendre, attendre_page  # noqa: E402
    from parcours_outils import (ELEMENT, application, attendre_pastille, element_par_texte, profil_isole,
                                 remplir)  # noqa: E402

    titre = "Conversation de banc"
    with profil_isole() as profil:
        preparer_profil(profil, morceaux)
        # WebKit's own switches (WEBKIT_DISABLE_COMPOSITING_MODE=1…) reach the window: the harness gives it a clean
        # environment otherwise.
        webkit = {k: v for k, v in os.environ.items() if k.startswith("WEBKIT_")}
        webkit.update(env_dessin)
        with application(bureau, profil, env=webkit) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            # The sidebar lists the stand-in's conversations: the long one is given to it, then the page reads
            # the list again from the start.
            controle_sessions(sessions=[{"id": "banc-long", "title": titre, "last_active": 1_765_000_000 + a.messages}],
                              messages={"banc-long": messages_longs(a.messages)})
            s.executer("location.reload();")
            attendre_page(s)
            attendre_pastille(s, "ok", "Prêt")
            s.delais(script=300_000)
            if a.css:
                s.executer("const st = document.createElement('style'); st.textContent = arguments[0]; "
                           "document.head.appendChild(st);", a.css)
                print(f"(règles ajoutées : {a.css})")
            print(f"Page de conversation — WebKitGTK sous Xvfb, passerelle de substitution ; charge {charge()}")
            remplir(s, ".compositeur textarea", "Écris longuement")
            echantillons = Echantillons(a.profil, f"diffusion-app-{tour}")
            echantillons.debut()
            r = s.executer_async(DIFFUSION, delai=310)
            echantillons.fin()
            images = ecarts(r["images"])
            diffusion = images
            repos = ecarts(s.executer("return window.__repos;"))
            print(f"page au repos : images médiane {rang(repos, 0.5):.1f} ms, max {repos[-1]:.1f} ms")
            longueur = s.executer("return document.querySelector('.msg-qel .texte-riche').textContent.length;")
            print(f"{a.deltas} deltas ({sum(len(m.encode()) for m in morceaux) // 1024} Kio, {longueur} caractères "
                  f"affichés) : images médiane {rang(images, 0.5):.1f} ms, p95 {rang(images, 0.95):.1f} ms, "
                  f"max {images[-1] if images else float('nan'):.1f} ms ; rendu final après {r['duree'] / 1000:.2f} s, "
                  f"à {r['bas']:.0f} px du bas du fil")
            recus = r["recus"]
            # The bare page appends the raw text: the shown lengths are brought to it in proportion.
            brut = sum(len(m) for m in morceaux) / max(longueur, 1)
            arrivees = [[round(t, 1), round(n * brut)] for t, n in r["affiches"]]
            # A frame's text is read in its callbacks, before it renders: what a frame added shows at the next one.
            longueurs = [n for _, n in r["affiches"]] + [longueur]
            ajouts = [b > a for a, b in zip(longueurs, longueurs[1:])]
            print("  travail de la page par image (des rappels de l’image à la fin de son rendu) : "
                  + travail_par_image(r["travail"], ajouts))
            r_diffusion = r
            balises = s.executer(BALISAGE)
            balises["actifs"] = pathlib.Path(a.build) / "genere" / "web-dist" / "assets"
            balises["arrivees"] = [[round(t, 1), n] for t, n in r["affiches"]]
            print(f"  lecture de la longueur affichée à chaque image (pour la page nue) : {r['lectures']:.0f} ms en "
                  f"tout, {r['lectures'] / max(len(images), 1):.2f} ms par image")
            ecart, i = max((b - a, i) for i, (a, b) in enumerate(zip(r["images"], r["images"][1:])))
            print(f"  {recus['n']} événements reçus en {recus['livraisons']} livraisons (prises en "
                  f"{sum(recus['durees']):.0f} ms en tout, la plus longue en {max(recus['durees'], default=0):.0f} ms), "
                  f"du premier au dernier {(recus['dernier'] - recus['premier']) / 1000:.2f} s ; {len(images)} images, "
                  f"la plus longue "
                  f"entre le {r['vus'][i]}e et le {r['vus'][i + 1]}e événement, "
                  f"{r['images'][i] - recus['premier']:+.0f} ms après le premier")
            # The frames where the answer arrives (from Enter to 400 ms after its first event), apart from the
            # ones that draw it afterwards: their costs differ.
            arrivee = [b - a for a, b in zip(r["images"], r["images"][1:]) if a <= recus["premier"] + 400]
            suite = [b - a for a, b in zip(r["images"], r["images"][1:]) if a > recus["premier"] + 400]
            print(f"  image la plus longue à l’arrivée (jusqu’à 400 ms après le premier événement) "
                  f"{max(arrivee, default=0):.0f} ms, ensuite {max(suite, default=0):.0f} ms")
            geometrie = s.executer(GEOMETRIE)

            css = ".laterale .conv-item"
            ligne = attendre(lambda: element_par_texte(s, titre, css, debut=True), 30, 0.1, "ligne de la conversation")
            r = s.executer_async(OUVERTURE, {ELEMENT: ligne}, f"Réponse{a.messages - 1}", delai=310)
            peinte = f"après {r['premiere']:.0f} ms" if r["premiere"] is not None else \
                f"jamais en 60 s (la vue s’arrête {r['ecart']} px au-dessus du bas)"
            print(f"{a.messages} messages : première peinture (la dernière réponse à l’écran) {peinte}, "
                  f"{r['dessines']} éléments dessinés ; charge {charge()}")
            # What each scroll frame costs the processes that draw it: without composited layers, the web process
            # repaints the whole visible area of the thread into a new shared image, and the window copies it.
            dessin = {"web": next((e["pid"] for e in app.enfants() if e["nom"].startswith("WebKitWebProces")), None),
                      "fenêtre": app.pid}
            avant = {k: compteurs_processus(v) for k, v in dessin.items()}
            r = s.executer_async(LECTEUR, 120, 600, delai=310)
            apres = {k: compteurs_processus(v) for k, v in dessin.items()}
            haut, bas = ecarts(r["haut"]), ecarts(r["bas"])
            print(f"  lecture vers le haut puis retour ({r['distance']} px à 120 px par image) : montée médiane "
                  f"{rang(haut, 0.5):.1f} ms, p95 {rang(haut, 0.95):.1f} ms, max {haut[-1]:.1f} ms ; descente médiane "
                  f"{rang(bas, 0.5):.1f} ms, p95 {rang(bas, 0.95):.1f} ms, max {bas[-1]:.1f} ms ; charge {charge()}")
            images = len(haut) + len(bas)
            mesures = [k for k in dessin if avant[k] is not None and apres[k]]
            # Page faults count the fresh memory each frame writes and reads: a repaint of the whole thread area
            # (980 × 642 px) is about 615 pages in the web process, and a smaller repainted region shows here first.
            print("  processeur par image de lecture : " + ", ".join(
                f"{k} {(apres[k][0] - avant[k][0]) / images:.1f} ms" for k in mesures) + " ; fautes de page par image : "
                + ", ".join(f"{k} {(apres[k][1] - avant[k][1]) / images:.0f}" for k in mesures))
            debut = s.executer_async(DEBUT, a.messages // 2, delai=310)
            echantillons = Echantillons(a.profil, f"traversee-app-{tour}")
            echantillons.debut()
            r = s.executer_async(TRAVERSEE, delai=310)
            echantillons.fin()
            defilement = ecarts(r["images"])
            print(f"  traversée du premier au dernier message ({len(defilement)} images, {r['saut']} px par image, "
                  f"tout dessiné après Début en {debut:.0f} ms) : médiane {rang(defilement, 0.5):.1f} ms, "
                  f"p95 {rang(defilement, 0.95):.1f} ms, max {defilement[-1]:.1f} ms ; charge {charge()}")
            positions = travail_aux_positions(r_diffusion["travail"], ajouts, longueurs)
            print("  travail des images qui ajoutent du texte, médiane : "
                  + ", ".join(f"{k} {v:.1f} ms" for k, v in positions.items()))
            return chiffres(diffusion, haut, bas, defilement, positions), geometrie, arrivees, longueurs, balises


def chronologie_app(a, bureau, morceaux, env_dessin):
    """The engine's timeline while the app's answer streams. WebDriver and the inspector's HTTP server do not go
    together in one window: this window runs without automation, and the inspector runs the same script."""
    from parcours_outils import profil_isole  # noqa: E402

    with profil_isole() as profil:
        preparer_profil(profil, morceaux)
        env = {k: v for k, v in os.environ.items() if k.startswith("WEBKIT_")}
        env.update(env_dessin)
        with fenetre_inspectee(bureau, profil, env) as i:
            if a.css:
                i.evaluer("(() => { const st = document.createElement('style'); st.textContent = "
                          + json.dumps(a.css) + "; document.head.appendChild(st); })()")
            i.evaluer("(() => { const c = document.querySelector('.compositeur textarea'); "
                      "c.value = 'Écris longuement'; c.dispatchEvent(new Event('input', {bubbles: true})); })()")
            with i.chronologie():
                r = i.evaluer("new Promise((fini) => (function () {" + DIFFUSION + "}).call(null, fini))",
                              delai=310)
            print(f"  chronologie du moteur pendant la diffusion (fenêtre sans WebDriver, {len(r['images'])} "
                  f"images) : " + ligne(i))


@contextlib.contextmanager
def fenetre_nue(nue, page, profil, bureau, env_dessin, dossier):
    """The bare window with the app's engine settings showing `page`, and the file its output goes to; stopped on
    leaving."""
    env = dict(profil.env)
    env.update(bureau.env)
    env.update({k: v for k, v in os.environ.items() if k.startswith("WEBKIT_")})
    env.update(env_dessin)
    sortie = dossier / "sortie.txt"
    with open(sortie, "wb") as f:
        proc = subprocess.Popen([str(nue), "--reglages-app", "--page", str(page)], env=env, cwd=profil.home,
                                stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
    try:
        yield proc, sortie
    finally:
        proc.terminate()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def mesures_page_nue(proc, sortie, delai):
    """The figures the bare page prints on its "qel-banc " line, once it has."""
    from harness import attendre  # noqa: E402

    def resultat():
        for ligne in sortie.read_text(encoding="utf-8", errors="replace").splitlines():
            if "qel-banc " in ligne:
                return json.loads(ligne.split("qel-banc ", 1)[1])
        if proc.poll() is not None:
            raise RuntimeError(f"la fenêtre nue s’est arrêtée ({proc.returncode})")
        return None
    r = attendre(resultat, delai, 0.2, "mesures de la page nue")
    if "erreur" in r:
        raise RuntimeError(f"page nue : {r['erreur']}")
    return r


def chronologie_plancher(a, bureau, nue, texte, geometrie, arrivees, env_dessin):
    """The engine's timeline while the bare page replays the stream, in a window of its own (the inspector slows a
    page down a little: the floor's measured round runs without it)."""
    from harness import Profil, attendre, port_libre  # noqa: E402
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-nu-") as dossier:
        dossier = pathlib.Path(dossier)
        page = page_nue(dossier, geometrie, texte, arrivees, a.messages)
        port = port_libre()
        env = {**env_dessin, "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"}
        with fenetre_nue(nue, page, profil, bureau, env, dossier) as (proc, sortie):
            def etape(e):
                return f"qel-banc-etape {e}" in sortie.read_text(encoding="utf-8", errors="replace") \
                    or proc.poll() is not None
            attendre(lambda: etape("diffusion"), 300, 0.02, "diffusion de la page nue")
            with Inspecteur(port) as i, i.chronologie():
                attendre(lambda: etape("fin-diffusion"), 300, 0.05, "fin de la diffusion de la page nue")
            print("  plancher, chronologie du moteur pendant la diffusion : " + ligne(i))


def tour_balise(a, bureau, nue, texte, geometrie, longueurs, balises, env_dessin):
    """The floor with the same final markup: the bare page appends, frame by frame, the blocks of the app's final
    markup the app's frame showed whole, under the app's own stylesheet and fonts (no script of the app, no parse,
    no components): the engine's own cost to draw what the app drew."""
    from harness import Profil  # noqa: E402
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-nu-") as dossier:
        dossier = pathlib.Path(dossier)
        page = page_nue(dossier, geometrie, texte, balises["arrivees"], a.messages, balises)
        with fenetre_nue(nue, page, profil, bureau, env_dessin, dossier) as (proc, sortie):
            r = mesures_page_nue(proc, sortie, 300)
    diffusion = ecarts(r["diffusion"]["images"])
    positions = travail_aux_positions(r["diffusion"]["travail"], r["diffusion"]["ajouts"], longueurs)
    print(f"  plancher balisé (le balisage final de l’app, sa feuille de style) : diffusion médiane "
          f"{rang(diffusion, 0.5):.1f} ms ; travail par image : "
          + travail_par_image(r["diffusion"]["travail"], r["diffusion"]["ajouts"]) + " ; travail des images qui "
          "ajoutent du texte, médiane : " + ", ".join(f"{k} {v:.1f} ms" for k, v in positions.items()))
    return {**positions, "diffusion médiane": round(rang(diffusion, 0.5))}


def tour_plancher(a, bureau, nue, texte, geometrie, arrivees, longueurs, env_dessin, tour):
    """The bare page in the bare window with the app's engine settings: its figures."""
    from harness import Profil, attendre  # noqa: E402
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-nu-") as dossier:
        dossier = pathlib.Path(dossier)
        page = page_nue(dossier, geometrie, texte, arrivees, a.messages)
        with fenetre_nue(nue, page, profil, bureau, env_dessin, dossier) as (proc, sortie):
            if a.profil:
                def etape(e):
                    return f"qel-banc-etape {e}" in sortie.read_text(encoding="utf-8", errors="replace")
                profils = []
                for phase in ("diffusion", "traversee"):
                    profils.append(Echantillons(a.profil, f"{phase}-plancher-{tour}"))
                    attendre(lambda: etape(phase) or proc.poll() is not None, 300, 0.02, f"{phase} de la page nue")
                    profils[-1].debut()
                    attendre(lambda: etape(f"fin-{phase}") or proc.poll() is not None, 300, 0.2, f"fin-{phase}")
                    profils[-1].fin(rapport=False)
                for echantillons in profils:
                    echantillons.rapport()
            r = mesures_page_nue(proc, sortie, 300)
    diffusion = ecarts(r["diffusion"]["images"])
    print("  plancher, travail de la page par image : "
          + travail_par_image(r["diffusion"]["travail"], r["diffusion"]["ajouts"]))
    haut, bas = ecarts(r["lecture"]["haut"]), ecarts(r["lecture"]["bas"])
    defilement = ecarts(r["traversee"]["images"])
    print(f"Plancher (page nue, réglages du moteur de l’app) : diffusion médiane {rang(diffusion, 0.5):.1f} ms, "
          f"p95 {rang(diffusion, 0.95):.1f} ms, max {diffusion[-1]:.1f} ms en {r['diffusion']['duree'] / 1000:.2f} s ; "
          f"lecture montée p95 {rang(haut, 0.95):.1f} ms, descente p95 {rang(bas, 0.95):.1f} ms ; traversée "
          f"({len(defilement)} images, {r['traversee']['saut']} px par image) médiane {rang(defilement, 0.5):.1f} ms, "
          f"p95 {rang(defilement, 0.95):.1f} ms ; charge {charge()}")
    # The bare page's n-th frame shows what the app's n-th frame showed.
    positions = travail_aux_positions(r["diffusion"]["travail"], r["diffusion"]["ajouts"], longueurs)
    print("  plancher, travail des images qui ajoutent du texte, médiane : "
          + ", ".join(f"{k} {v:.1f} ms" for k, v in positions.items()))
    return chiffres(diffusion, haut, bas, defilement, positions)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--deltas", type=int, default=10_000)
    p.add_argument("--messages", type=int, default=5_000)
    p.add_argument("--tours", type=int, default=3)
    p.add_argument("--dessin", choices=("direct", "composite"), default="direct")
    p.add_argument("--css", default="")
    p.add_argument("--profil", type=pathlib.Path)
    p.add_argument("--chronologie", action="store_true")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    nue = banc_fenetre(__file__, a)
    from harness import Bureau  # noqa: E402
    from mesure_demarrage import env_dessin  # noqa: E402

    if a.profil:
        if not shutil.which("perf"):
            sys.exit("--profil demande perf (paquet Debian linux-perf), introuvable ici")
        a.profil = a.profil.resolve()
        a.profil.mkdir(parents=True, exist_ok=True)
    morceaux = texte_reponse(a.deltas)
    texte = "".join(morceaux)
    dessin = env_dessin(a.dessin)
    app, plancher, balise = [], [], []
    with Bureau() as bureau:
        for tour in range(a.tours):
            print(f"— tour {tour + 1} sur {a.tours}, dessin {a.dessin}")
            chiffres_app, geometrie, arrivees, longueurs, balises = tour_app(a, bureau, morceaux, dessin, tour + 1)
            app.append(chiffres_app)
            if a.chronologie:
                chronologie_app(a, bureau, morceaux, dessin)
            plancher.append(tour_plancher(a, bureau, nue, texte, geometrie, arrivees, longueurs, dessin, tour + 1))
            balise.append(tour_balise(a, bureau, nue, texte, geometrie, longueurs, balises, dessin))
            if a.chronologie:
                chronologie_plancher(a, bureau, nue, texte, geometrie, arrivees, dessin)

    print(f"== Page de conversation contre la page nue (dessin {a.dessin}), médianes de {a.tours} tours, en ms")
    for cle in app[0]:
        m_app = statistics.median(c[cle] for c in app)
        m_nu = statistics.median(c[cle] for c in plancher)
        if cle.endswith("≤ 25 ms"):
            print(f"  {cle:20} app {100 * m_app:5.1f} %  plancher {100 * m_nu:5.1f} %")
            continue
        rapports = [c[cle] / n[cle] if n[cle] else float("nan") for c, n in zip(app, plancher)]
        r = statistics.median(rapports)
        objectif = OBJECTIFS.get(cle)
        verdict = f" (objectif ≤ {objectif:.2f} : {'atteint' if r <= objectif else 'manqué'})" if objectif else ""
        print(f"  {cle:20} app {m_app:4.0f}  plancher {m_nu:4.0f}  rapport {r:.2f} "
              f"[{', '.join(f'{x:.2f}' for x in rapports)}]{verdict}")
    # A streaming frame's work at 200 KB into the answer against at 10 KB: flat when the work per piece does not
    # grow with what is already shown.
    for nom, tours in (("app", app), ("plancher", plancher)):
        plat = [c["travail à 200 Kio"] / c["travail à 10 Kio"] for c in tours if c["travail à 10 Kio"]]
        if plat:
            m = statistics.median(plat)
            print(f"  travail par image, 200 Kio contre 10 Kio ({nom}) : {m:.2f} "
                  f"[{', '.join(f'{x:.2f}' for x in plat)}]"
                  + (f" (objectif ≤ 1.50 : {'atteint' if m <= 1.5 else 'manqué'})" if nom == "app" else ""))
    # Against the same final markup drawn by a bare page: what the app's own code (parse, components, its other
    # panels) adds to what the engine needs to draw that markup.
    print("  contre le plancher balisé (le même balisage final, la feuille de style de l’app, sans son code) :")
    for cle in balise[0]:
        rapports = [c[cle] / n[cle] if n[cle] else float("nan") for c, n in zip(app, balise)]
        r = statistics.median(rapports)
        objectif = OBJECTIFS.get(cle)
        verdict = f" (objectif ≤ {objectif:.2f} : {'atteint' if r <= objectif else 'manqué'})" if objectif else ""
        print(f"  {cle:20} app {statistics.median(c[cle] for c in app):4.0f}  plancher balisé "
              f"{statistics.median(c[cle] for c in balise):4.0f}  rapport {r:.2f} "
              f"[{', '.join(f'{x:.2f}' for x in rapports)}]{verdict}")


if __name__ == "__main__":
    main()

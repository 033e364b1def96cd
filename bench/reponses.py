#!/usr/bin/python3
"""Long answers of every shape in the real window, against the stand-in gateway, each against two floors drawing
the same pieces in the same run (figures, not a test).

The corpus: an assistant's ordinary long answers (tests/e2e/reponses_longues.py: many short paragraphs, long and
nested lists, a code block of megabytes, many headings, links and emphases, a wide table, a long quote) and a
hostile one (deep quotes and lists, nested emphasis, runs of each inline delimiter, brackets, backticks, angle
brackets, many link definitions, a 1 MB line, a 5 MB table). Each answer is streamed in 64 KB pieces into a fresh
window: the time from Enter to the answer drawn whole, the longest stop of the page's main thread meanwhile (the
longest interval between two animation frames, from Enter, the first one included), the web process's peak memory
above the page at rest, its main thread's processor time, whether every letter and digit of the answer is on
screen, in order (a table's rows past those drawn count once the table says how many are left), and, for the
ordinary answers, whose units are numbered, the time per piece at the answer's end against its start (the time
taken to draw its last tenth of units against its first tenth).

The floors, each in a fresh bare window with the app's engine settings (tests/outils/fenetre-nue.cpp), the app's
stylesheet and fonts, the answer where the app's thread shows it, the same pieces one a frame:
- the markdown floor: markdown-it with the app's options parses the unsettled tail, appends each settled top-level
  block once and sets the last one by `innerHTML` (a block is settled when two complete lines follow it);
- the text floor: the pieces appended as plain text (for answers whose words markdown-it loses past its nesting
  limit).
Each reports its own figures, counted from the frame that takes the first piece to the frame after the last.
App and floors alternate answer by answer; `--tours` rounds, medians.

Goals: drawn within 2× the markdown floor (the text floor where the markdown floor loses words); no stop over
100 ms; memory above rest at most 1.5× the floor's and never over 300 MB; the last tenth of an ordinary answer
within 1.5× the time of its first tenth.

    bench/reponses.py [--build build] [--tours 3] [--seulement NOM…] [--ordinaires | --hostiles] [--chronologie]
                      [--echelle X] [--app-seule]

--chronologie streams each answer once more in a window of its own with the engine's timeline recorded
(bench/chronologie.py) and prints where the page's work went, by kind, over the whole answer and in the frames of
its first and last tenth; with --tours 0, it alone. --echelle makes the ordinary answers X times as long (a quick
look: 0.25), --app-seule leaves the floors out (no ratios then).
"""
import argparse
import html
import json
import os
import pathlib
import statistics
import sys
import tempfile
import time

from isolement import banc_fenetre  # noqa: E402

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/e2e"))
sys.path.insert(0, str(RACINE / "bench"))
PIECE = 64 * 1024
ARRET_MAX_MS = 100
MEMOIRE_MAX = 300 * 2**20
OBJECTIF_DESSIN = 2.0
OBJECTIF_MEMOIRE = 1.5
OBJECTIF_PIECE = 1.5


def hostiles():
    rangees = "\n".join(f"| r{i} | {i * 7} | cellule {i} |" for i in range(5 * 1024 * 1024 // 30))
    return {
        "citations profondes": ">" * 10000 + " au fond",
        "puces profondes": "- " * 10000 + "x",
        "liste en retrait": "\n".join("  " * i + f"- niveau{i}" for i in range(700)),
        "emphases imbriquées": "*a " * 20000 + "b*" * 20000,
        "gras ouvert": "**" + "a*" * 100000,
        "étoiles mêlées": "*a**a" * 30000,
        "soulignés": "_a __a " * 20000,
        "chevrons": "<" * 150000 + " fin",
        "images ouvertes": "![" * 50000 + "fin",
        "crochets": "[" * 50000 + "mot" + "]" * 50000,
        "accents graves": "`" * 60000 + " mot " + "`a" * 30000,
        "définitions": "".join(f"[l{i}]: https://a.fr/{i}\n" for i in range(20000)) + "\n[l1] et [l19999]",
        "ligne de 1 Mo": "mot " * (1024 * 1024 // 4),
        "table de 5 Mo": "| n | carré | nom |\n|--:|--:|---|\n" + rangees,
    }


def corpus(ordinaires=True, hostile=True, echelle=1.0):
    """name → (text, the numbering of its units as (marque, base, unites), or None)."""
    from reponses_longues import familles
    r = {}
    if ordinaires:
        r.update({k: (f.texte, (f.marque, f.base, f.unites)) for k, f in familles(echelle).items()})
    if hostile:
        r.update({k: (t, None) for k, t in hostiles().items()})
    return r


# Shared by the app's script and the floors' page. `lettres`: letters and digits only. `attendu`: what a text shows
# (a definition's line, a fence's line with its language and a link's address are not on screen; list numbers are
# markers). `dansLOrdre`: how many of
# the expected characters are seen in order. `unite`: the index of the last numbered unit drawn, read from the last
# text nodes under `racine` (their ends only: a code block's text is megabytes), -1 when none is.
OUTILS_JS = r"""
const lettres = (t) => t.replace(/[^\p{L}\p{N}]/gu, '');
const attendu = (texte) => lettres(texte.replace(/^\[[^\]]*\]: .*$/gm, '').replace(/^ {0,3}(?:`{3,}[^`\n]*|~{3,}.*)$/gm, '')
  .replace(/\]\([^)\s]*\)/g, '').replace(/\d+\. /g, ''));
const dansLOrdre = (a, vu) => {
  let k = 0, i = 0;
  for (; i < a.length; i++) { k = vu.indexOf(a[i], k); if (k === -1) break; k++; }
  return i;
};
const lecteurUnite = (racine, numerotation) => {
  if (!numerotation) return () => -1;
  const [source, base] = numerotation;
  const re = new RegExp(source, 'gu');
  return () => {
    let n = racine;
    while (n && n.lastChild) n = n.lastChild;
    for (let vus = 0; n && vus < 200 && n !== racine; vus++) {
      if (n.nodeType === 3) {
        let dernier = null;
        for (const m of n.data.slice(-300).matchAll(re)) dernier = m;
        if (dernier) return parseInt(dernier[1], base);
      }
      if (n.previousSibling) { n = n.previousSibling; while (n.lastChild) n = n.lastChild; }
      else n = n.parentNode;
    }
    return -1;
  };
};
"""

# The app: sends (a synthetic Enter in the composer), then records every animation frame, from Enter, until the
# answer is drawn whole; then checks its letters.
DIFFUSION = OUTILS_JS + r"""
const [texte, numerotation, fini] = arguments;
const champ = document.querySelector('.compositeur textarea');
const images = [];
const unites = [];
let lire = null;
// The answer's element is found once (again if drawn anew), and what it holds among its children: a selector's
// search at each frame walked the whole answer (tens of thousands of elements) while what it looked for was not
// there yet, a cost of the probe's own that grew with the answer and that the floors did not pay.
let el = null;
const enfant = (parent, classe) => {
  for (const c of parent.children) if (c.classList.contains(classe)) return c;
  return null;
};
const image = () => {
  const t = performance.now();
  images.push(t);
  if (!el || !el.isConnected) el = document.querySelector('.msg-qel .contenu');
  const riche = el ? enfant(el, 'texte-riche') : null;
  if (riche && !lire) lire = lecteurUnite(riche, numerotation);
  unites.push(lire ? lire() : -1);
  const fait = el && riche && enfant(el, 'actions-msg') && !riche.hasAttribute('aria-busy');
  if (!fait && t - images[0] < 1200000) return requestAnimationFrame(image);
  const a = attendu(texte);
  const reste = riche && riche.querySelector('.reste-table');
  fini({images, unites, montre: dansLOrdre(a, lettres(riche ? riche.textContent : '')), sur: a.length,
        fait: !!fait, reste: reste ? reste.textContent : null});
};
requestAnimationFrame(() => {
  images.push(performance.now());
  champ.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));
  requestAnimationFrame(image);
});
"""

# The page at rest: two frames after its last change.
REPOS = "const fini = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => fini(true)));"

# The root element's attributes the stylesheet reads (theme, motion), and where the thread is.
RACINE_JS = """
const racine = {};
for (const a of document.documentElement.attributes) if (a.name !== 'lang') racine[a.name] = a.value;
const r = document.querySelector('.fil').getBoundingClientRect();
return {racine, geo: {x: r.left, y: r.top, l: r.width, h: r.height}};
"""


def statut(pid, champ):
    try:
        for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if ligne.startswith(champ + ":"):
                return int(ligne.split()[1]) * 1024
    except (OSError, TypeError):
        return None
    return None


def repos_memoire(pid):
    """The resident memory now, and the peak reset to it: what follows is measured above the page at rest."""
    rss = statut(pid, "VmRSS")
    try:
        pathlib.Path(f"/proc/{pid}/clear_refs").write_text("5")
    except OSError:
        pass
    return rss


def processeur_principal(pid):
    """The processor time of a process's main thread so far, in ms."""
    try:
        champs = pathlib.Path(f"/proc/{pid}/task/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except (OSError, TypeError):
        return None
    return (int(champs[11]) + int(champs[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def processus_web(parent):
    from harness import processus
    return next((p["pid"] for p in processus() if p["ppid"] == parent and p["nom"].startswith("WebKitWebProces")),
                None)


def etapes(texte):
    return [{"evenement": {"event": "message.delta", "delta": texte[i:i + PIECE]}}
            for i in range(0, len(texte), PIECE)]


def une_reponse(bureau, nom, texte, numerotation, page=None):
    """The answer streamed into a fresh window: its figures. `page` receives the root's attributes and the thread's
    place (for the floors)."""
    from parcours_outils import application, attendre_pastille, profil_isole, remplir, terminer_parcours
    morceaux = etapes(texte)
    with profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [{"etapes": morceaux + [{"fin": "completed"}]}]}), encoding="utf-8")
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            web = processus_web(app.pid)
            if page is not None:
                page.update(s.executer(RACINE_JS))
            remplir(s, ".compositeur textarea", f"Réponse : {nom}")
            s.delais(script=1_300_000)
            s.executer_async(REPOS)
            repos = repos_memoire(web)
            cpu = processeur_principal(web)
            r = s.executer_async(DIFFUSION, texte, list(numerotation[:2]) if numerotation else None, delai=1300)
            r["processeur"] = (processeur_principal(web) or 0) - (cpu or 0)
            r["pic"] = (statut(web, "VmHWM") or 0) - (repos or 0)
            r["pieces"] = len(morceaux)
            return r


# A floor's page: the answer's place in a thread like the app's, under its stylesheet and fonts; the pieces one a
# frame, as markdown (`D.mode` "markdown") or as plain text.
PAGE_PLANCHER = """<!doctype html><html lang="fr"$RACINE$><head><meta charset="utf-8"><title>Plancher</title>
$STYLE_APP$
<style>
.fil { position: absolute; overflow-y: auto; }
.plancher-texte { white-space: pre-wrap; }
</style></head><body>
<div class="fil"><div class="fil-interieur"><div class="msg-moi">Réponse</div>
<div class="msg-qel"><span class="avatar-qel"></span><div class="contenu"><div class="texte-riche selectionnable">
</div></div></div></div></div>
<script>$MARKDOWN_IT$</script>
<script type="application/json" id="donnees">$DONNEES$</script>
<script>
""" + OUTILS_JS + """
const D = JSON.parse(document.getElementById('donnees').textContent);
const zone = document.querySelector('.fil');
const riche = document.querySelector('.texte-riche');
riche.textContent = '';
Object.assign(zone.style, {left: D.geo.x + 'px', top: D.geo.y + 'px', width: D.geo.l + 'px', height: D.geo.h + 'px'});
const image = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
const envoyer = (m) => window.webkit.messageHandlers.banc.postMessage(m);

// markdown-it with the app's options. The blocks from the first unsettled one are parsed again at each piece; those
// followed by two complete lines are appended once, the others set again by innerHTML.
function markdown() {
  const md = window.markdownit('default', {html: false, linkify: false, breaks: true});
  let texte = '', reprise = 0, provisoires = [];
  return (piece, fin) => {
    texte += piece;
    const suite = texte.slice(reprise);
    const env = {};
    const jetons = md.parse(suite, env);
    const lignes = [0];
    for (let k = suite.indexOf('\\n'); k !== -1; k = suite.indexOf('\\n', k + 1)) lignes.push(k + 1);
    const enEcriture = lignes.length - 1;
    const hauts = [];
    for (let i = 0; i < jetons.length; i++) {
      let f = i;
      if (jetons[i].nesting === 1) {
        const niveau = jetons[i].level;
        for (f = i + 1; f < jetons.length && !(jetons[f].level === niveau && jetons[f].nesting === -1); f++);
      }
      hauts.push([i, Math.min(f, jetons.length - 1)]);
      i = f;
    }
    let k = 0;
    if (fin) k = hauts.length;
    else while (k < hauts.length - 1 && jetons[hauts[k][0]].map && jetons[hauts[k][0]].map[1] + 2 <= enEcriture) k++;
    for (const n of provisoires) n.remove();
    provisoires = [];
    const html = (a, b) => md.renderer.render(jetons.slice(a, b), md.options, env);
    if (k > 0) riche.insertAdjacentHTML('beforeend', html(0, hauts[k - 1][1] + 1));
    if (k < hauts.length) {
      const avant = riche.lastChild;
      riche.insertAdjacentHTML('beforeend', html(hauts[k][0], jetons.length));
      for (let n = avant ? avant.nextSibling : riche.firstChild; n; n = n.nextSibling) provisoires.push(n);
      reprise += lignes[jetons[hauts[k][0]].map[0]];
    } else reprise = texte.length;
  };
}

function texte() {
  const bloc = document.createElement('div');
  bloc.className = 'plancher-texte';
  const noeud = document.createTextNode('');
  bloc.append(noeud);
  riche.append(bloc);
  return (piece) => noeud.appendData(piece);
}

(async () => {
  try {
    for (let i = 0; i < 30; i++) await image();
    // The bench reads the memory at rest meanwhile.
    envoyer('qel-banc-etape repos');
    await new Promise((r) => setTimeout(r, 1500));
    const prendre = D.mode === 'markdown' ? markdown() : texte();
    const lire = lecteurUnite(riche, D.numerotation);
    const n = Math.ceil(D.texte.length / D.piece);
    const images = [await image()];
    const unites = [-1];
    for (let k = 0; k < n; k++) {
      prendre(D.texte.slice(k * D.piece, (k + 1) * D.piece), k === n - 1);
      zone.scrollTop = zone.scrollHeight;
      images.push(await image());
      unites.push(lire());
    }
    const a = attendu(D.texte);
    envoyer('qel-banc ' + JSON.stringify({images, unites, montre: dansLOrdre(a, lettres(riche.textContent)),
                                          sur: a.length, fait: true, pieces: n}));
  } catch (e) {
    envoyer('qel-banc ' + JSON.stringify({erreur: String(e)}));
  }
})();
</script></body></html>"""


def page_plancher(dossier, corps, page, donnees, avec_markdown=True):
    """Writes the floor page `corps` into `dossier`, beside the app's fonts, with the app's root attributes and
    stylesheet, markdown-it when asked and the bench's data; returns its path."""
    actifs = pathlib.Path(os.environ["QEL_BUILD"]) / "genere" / "web-dist" / "assets"
    umd = (RACINE / "web/node_modules/markdown-it/dist/browser/markdown-it.umd.min.js").read_text()
    feuille = next(actifs.glob("index-*.css")).read_text(encoding="utf-8")
    html_page = (corps
                 .replace("$RACINE$", "".join(f' {k}="{html.escape(v)}"' for k, v in page["racine"].items()))
                 .replace("$STYLE_APP$", "<style>" + feuille.replace("</", "<\\/") + "</style>")
                 .replace("$MARKDOWN_IT$", umd.replace("</script", "<\\/script") if avec_markdown else "")
                 .replace("$DONNEES$", json.dumps(donnees).replace("</", "<\\/")))
    for police in actifs.glob("*.woff2"):
        (dossier / police.name).write_bytes(police.read_bytes())
    chemin = dossier / "plancher.html"
    chemin.write_text(html_page, encoding="utf-8")
    return chemin


def un_plancher(bureau, nue, mode, texte, numerotation, page):
    """A floor's figures for one answer, in a fresh bare window."""
    from harness import Profil, attendre
    from conversation import fenetre_nue, mesures_page_nue
    from mesure_demarrage import env_dessin
    donnees = {"geo": page["geo"], "texte": texte, "piece": PIECE, "mode": mode,
               "numerotation": list(numerotation[:2]) if numerotation else None}
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-reponses-") as dossier:
        dossier = pathlib.Path(dossier)
        chemin = page_plancher(dossier, PAGE_PLANCHER, page, donnees, mode == "markdown")
        with fenetre_nue(nue, chemin, profil, bureau, env_dessin("direct"), dossier) as (proc, sortie):
            attendre(lambda: "qel-banc-etape repos" in sortie.read_text(encoding="utf-8", errors="replace")
                     or proc.poll() is not None, 120, 0.02, "page du plancher au repos")
            web = attendre(lambda: processus_web(proc.pid), 30, 0.05, "processus web du plancher")
            repos = repos_memoire(web)
            cpu = processeur_principal(web)
            r = mesures_page_nue(proc, sortie, 1300)
            r["processeur"] = (processeur_principal(web) or 0) - (cpu or 0)
            r["pic"] = (statut(web, "VmHWM") or 0) - (repos or 0)
    return r


def chiffres(r, numerotation):
    """Drawn (ms), longest stop (ms), peak above rest (bytes), main thread (ms), the last tenth's time over the
    first's (or None), from a run's record."""
    images = r["images"]
    duree = images[-1] - images[0]
    pire = max((b - a for a, b in zip(images, images[1:])), default=0)
    piece = None
    if numerotation:
        unites = numerotation[2]
        instants = list(zip(images, r["unites"]))

        def quand(seuil):
            return next((t for t, u in instants if u >= seuil), None)
        debut, dixieme = quand(0), quand(unites * 0.1)
        neuf, fin = quand(unites * 0.9), quand(unites - 1)
        if None not in (debut, dixieme, neuf, fin) and dixieme > debut:
            piece = (fin - neuf) / (dixieme - debut)
    return {"dessin": duree, "arret": pire, "pic": r["pic"], "processeur": r["processeur"], "piece": piece,
            "mots": r["montre"] == r["sur"], "fait": r["fait"], "reste": r.get("reste")}


def mediane(valeurs):
    v = [x for x in valeurs if x is not None]
    return statistics.median(v) if v else None


def f(x, format_=".0f"):
    return "—" if x is None else format(x, format_)


def chronologie(bureau, nom, texte, numerotation):
    """The engine's timeline while the answer streams, in a window of its own (WebDriver and the inspector's HTTP
    server do not go together): the page's work by kind, over the answer and in its first and last tenth."""
    from parcours_outils import profil_isole, terminer_parcours
    from conversation import fenetre_inspectee
    with profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [{"etapes": etapes(texte) + [{"fin": "completed"}]}]}),
            encoding="utf-8")
        with fenetre_inspectee(bureau, profil) as i:
            i.evaluer("(() => { const c = document.querySelector('.compositeur textarea'); "
                      "c.value = 'Écris longuement'; c.dispatchEvent(new Event('input', {bubbles: true})); })()")
            # Without the text (the inspector takes no message of megabytes): its words are not checked here.
            script = ("new Promise((fini) => (function () {" + DIFFUSION + "}).call(null, '', " + json.dumps(list(numerotation[:2]) if numerotation else None)
                      + ", fini))")
            with i.chronologie():
                r = i.evaluer(script, delai=1300)
            print(f"  {nom} : chronologie du moteur ({len(i.images)} images rendues, {len(r['images'])} vues par la "
                  f"page) : " + resume_chronologie(i.images, i.hors))
            if numerotation:
                n = len(i.images)
                for nom_part, part in (("premier dixième", i.images[:max(1, n // 10)]),
                                       ("dernier dixième", i.images[-max(1, n // 10):])):
                    print(f"    {nom_part} des images : " + resume_chronologie(part, {}))


def resume_chronologie(images, hors):
    """Totals by kind over `images` (ms of their own), the frame's median total and its longest."""
    totaux = {}
    for image in images:
        for k, v in image.items():
            totaux[k] = totaux.get(k, 0.0) + v
    sommes = sorted(sum(i.values()) for i in images) or [0.0]
    parts = ", ".join(f"{k} {v:.0f}" for k, v in sorted(totaux.items(), key=lambda kv: -kv[1]) if v >= 1)
    dehors = ", ".join(f"{k} {v:.0f}" for k, v in sorted(hors.items(), key=lambda kv: -kv[1]) if v >= 1)
    return (f"total {sum(sommes):.0f} ms ({parts}) ; image médiane {sommes[len(sommes) // 2]:.1f} ms, la plus "
            f"longue {sommes[-1]:.1f} ms" + (f" ; hors des images : {dehors}" if dehors else ""))


def resume(textes, tours, n):
    """The medians of the rounds, answer by answer, against the goals."""
    print(f"== Médianes de {n} tours (objectifs : dessinée ≤ {OBJECTIF_DESSIN:.1f}× le plancher, arrêt ≤ "
          f"{ARRET_MAX_MS} ms, mémoire ≤ {OBJECTIF_MEMOIRE:.1f}× le plancher et ≤ {MEMOIRE_MAX // 2**20} Mio, dernier "
          f"dixième ≤ {OBJECTIF_PIECE:.1f}× le premier)")
    for nom, (texte, numerotation) in textes.items():
        t = tours[nom]
        # The floor the goals count against: markdown's, unless it loses words.
        ref = "markdown" if all(v["mots"] for v in t["markdown"]) else "texte"
        rapport = [x["dessin"] / y["dessin"] for x, y in zip(t["app"], t[ref])]
        memoire = [x["pic"] / max(y["pic"], 1) for x, y in zip(t["app"], t[ref])]
        m = {g: {k: mediane(v[k] for v in t[g]) for k in ("dessin", "arret", "pic", "processeur", "piece")}
             for g in t}
        r_dessin, r_memoire = statistics.median(rapport), statistics.median(memoire)
        app = m["app"]
        manques = []
        if r_dessin > OBJECTIF_DESSIN:
            manques.append("dessin")
        if app["arret"] > ARRET_MAX_MS:
            manques.append("arrêt")
        if r_memoire > OBJECTIF_MEMOIRE or app["pic"] > MEMOIRE_MAX:
            manques.append("mémoire")
        if app["piece"] is not None and app["piece"] > OBJECTIF_PIECE:
            manques.append("par morceau")
        if not all(v["mots"] and v["fait"] for v in t["app"]):
            manques.append("mots")
        reste = next((v["reste"] for v in t["app"] if v["reste"]), None)
        print(f"  {nom:26} {len(texte.encode()) / 1024:6.0f} Kio : app {app['dessin']:6.0f} ms, plancher markdown "
              f"{m['markdown']['dessin']:6.0f}, texte {m['texte']['dessin']:6.0f} → {r_dessin:.2f}× le plancher "
              f"{ref} [{', '.join(f'{x:.2f}' for x in rapport)}]")
        print(f"  {'':26}            arrêt le plus long app {app['arret']:4.0f} ms, markdown "
              f"{m['markdown']['arret']:4.0f}, texte {m['texte']['arret']:4.0f} ; mémoire au-dessus du repos app "
              f"+{app['pic'] / 2**20:.0f} Mio, markdown +{m['markdown']['pic'] / 2**20:.0f}, texte "
              f"+{m['texte']['pic'] / 2**20:.0f} → {r_memoire:.2f}× ; fil principal app {app['processeur']:.0f} ms, "
              f"markdown {m['markdown']['processeur']:.0f}, texte {m['texte']['processeur']:.0f}")
        print(f"  {'':26}            dernier dixième / premier : app {f(app['piece'], '.2f')}, markdown "
              f"{f(m['markdown']['piece'], '.2f')}, texte {f(m['texte']['piece'], '.2f')} ; mots à l’écran : "
              + ("tous" if "mots" not in manques else "PAS TOUS") + (f" ({reste})" if reste else "")
              + f" — {'tenu' if not manques else 'manqué : ' + ', '.join(manques)}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--tours", type=int, default=3)
    p.add_argument("--seulement", nargs="*")
    quoi = p.add_mutually_exclusive_group()
    quoi.add_argument("--ordinaires", action="store_true")
    quoi.add_argument("--hostiles", action="store_true")
    p.add_argument("--chronologie", action="store_true")
    p.add_argument("--echelle", type=float, default=1.0)
    p.add_argument("--app-seule", action="store_true")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    nue = banc_fenetre(__file__, a)
    from harness import Bureau
    from conversation import charge

    textes = {k: v for k, v in corpus(not a.hostiles, not a.ordinaires, a.echelle).items()
              if not a.seulement or k in a.seulement}
    print(f"== Réponses longues, en morceaux de 64 Kio dans la vraie fenêtre, contre deux planchers dans la même "
          f"course ({a.tours} tours alternés) ; charge {charge()}")
    tours = {nom: {"app": [], "markdown": [], "texte": []} for nom in textes}
    with Bureau() as bureau:
        page = {}
        temoin = une_reponse(bureau, "témoin", "Bonjour.", None, page)
        c = chiffres(temoin, None)
        print(f"  une réponse d’un mot : le trajet (Entrée → réponse dessinée) {c['dessin']:.0f} ms, "
              f"pic mémoire +{c['pic'] / 2**20:.0f} Mio")
        for tour in range(a.tours):
            for nom, (texte, numerotation) in textes.items():
                debut = time.monotonic()
                for genre in ("app",) if a.app_seule else ("app", "markdown", "texte"):
                    r = (une_reponse(bureau, nom, texte, numerotation) if genre == "app"
                         else un_plancher(bureau, nue, genre, texte, numerotation, page))
                    if "erreur" in r:
                        raise RuntimeError(f"plancher {genre} de « {nom} » : {r['erreur']}")
                    tours[nom][genre].append(chiffres(r, numerotation))
                d = {g: v[-1] for g, v in tours[nom].items() if v}
                print(f"  tour {tour + 1}, {nom} : " + " ; ".join(
                    f"{g} {v['dessin']:.0f} ms, arrêt {v['arret']:.0f} ms, +{v['pic'] / 2**20:.0f} Mio, fil principal "
                    f"{v['processeur']:.0f} ms, par morceau {f(v['piece'], '.2f')}"
                    + ("" if v["mots"] else ", MOTS PERDUS") + ("" if v["fait"] else ", PAS FINIE")
                    for g, v in d.items()) + f" ({time.monotonic() - debut:.0f} s ; charge {charge()})")

    if a.tours > 0 and not a.app_seule:
        resume(textes, tours, a.tours)
    if a.chronologie:
        print("== Chronologie du moteur, réponse par réponse (inspecteur attaché, qui ralentit un peu la page)")
        with Bureau() as bureau:
            for nom, (texte, numerotation) in textes.items():
                chronologie(bureau, nom, texte, numerotation)


if __name__ == "__main__":
    main()

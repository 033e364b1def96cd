#!/usr/bin/python3
"""While an answer streams, in the real window against the stand-in gateway (figures, not a test).

1. Keys typed in the composer: the time from a key (the keyboard event's own time, given by the window) to the end
   of the rendering update that follows it, for keys typed at rest, then while an ordinary answer of 1 MB streams
   at full speed (the page catching up with it). Goal: while streaming, the median and the 95th percentile within 1.5×
   those at rest.
2. An ordinary answer at a reading pace (pieces of about 20 bytes, 40 a second): the share of the time the web
   process's main thread is busy (its processor time over the stream's), against the markdown floor of
   bench/reponses.py (markdown-it with the app's options in the bare window, the app's stylesheet and fonts) taking
   the same pieces at the same moments. Goal: at most 2× the floor's.
3. Frames at that pace, from the engine's timeline (a window of its own: WebDriver and the inspector's server do
   not go together): the frames the page paints a second, and how many of them follow no change of the page (no
   style, layout or script), against the screen's pace (the animation frames a second of a page at rest with one
   animation). Goal: no more frames than the screen's.

The rounds alternate the app and the floor (`--tours`, medians).

    bench/flux.py [--build build] [--tours 3] [--touches 30] [--duree 15]
"""
import argparse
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

# Pieces of the reading pace: about 20 bytes every 25 ms.
PIECE_LECTURE = 20
PAUSE_LECTURE = 0.025


def reponse_ordinaire(octets):
    """An ordinary answer: a paragraph, a list and a code block, again and again (bench/conversation.py's)."""
    from conversation import texte_reponse
    return "".join(texte_reponse(max(1, octets // 20)))


# Each key's time and the end of the rendering update after it: a message posted from the next frame's callbacks
# runs once that update (style, layout, paint included) is over.
ECOUTE_TOUCHES = """
window.__touches = [];
const canal = new MessageChannel();
let attente = null;
canal.port1.onmessage = () => { if (attente) { window.__touches.push(performance.now() - attente); attente = null; } };
document.addEventListener('keydown', (e) => {
  if (!e.isTrusted || e.target.tagName !== 'TEXTAREA') return;
  attente = e.timeStamp;
  requestAnimationFrame(() => canal.port2.postMessage(0));
}, true);
"""

# Sends the composer's text (a synthetic Enter) and returns at once: the keys are typed while the answer streams.
ENVOI = """
document.querySelector('.compositeur textarea').dispatchEvent(
  new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));
"""

FINIE = """
const el = document.querySelector('.msg-qel .contenu');
return !!el && !!el.querySelector('.actions-msg') && !el.querySelector('[aria-busy]');
"""


def rang(v, q):
    v = sorted(v)
    return v[min(len(v) - 1, int(q * len(v)))] if v else float("nan")


def preparer(profil, etapes):
    from parcours_outils import terminer_parcours
    terminer_parcours(profil)
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": [{"etapes": etapes + [{"fin": "completed"}]}]}), encoding="utf-8")


def taper(s, champ, n):
    """`n` keys typed one after the other (WebDriver takes each in turn), a little apart."""
    for i in range(n):
        s.saisir(champ, "abcdefghij"[i % 10])
        time.sleep(0.05)


def touches(bureau, texte, n):
    """Key latencies (ms) at rest, then while `texte` streams at full speed."""
    from parcours_outils import application, attendre_js, attendre_pastille, profil_isole, remplir
    etapes = [{"evenement": {"event": "message.delta", "delta": texte[i:i + 65536]}}
              for i in range(0, len(texte), 65536)]
    with profil_isole() as profil:
        preparer(profil, etapes)
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            champ = s.trouver(".compositeur textarea")
            s.executer(ECOUTE_TOUCHES)
            taper(s, champ, n)
            repos = s.executer("const t = window.__touches; window.__touches = []; return t;")
            remplir(s, ".compositeur textarea", "Écris longuement")
            s.executer("window.__touches = [];" + ENVOI)
            taper(s, champ, n)
            pendant = s.executer("return window.__touches;")
            encore = not s.executer(FINIE)
            attendre_js(s, FINIE, delai=300, message="réponse finie")
            return repos, pendant, encore


def processeur_principal(pid):
    from reponses import processeur_principal as p
    return p(pid)


def lecture_app(bureau, morceaux):
    """The web process's main thread's processor time over the stream at a reading pace, and the stream's time."""
    from parcours_outils import application, attendre_js, attendre_pastille, profil_isole, remplir
    from reponses import processus_web
    etapes = []
    for m in morceaux:
        etapes += [{"evenement": {"event": "message.delta", "delta": m}}, {"pause": PAUSE_LECTURE}]
    with profil_isole() as profil:
        preparer(profil, etapes)
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            web = processus_web(app.pid)
            remplir(s, ".compositeur textarea", "Écris posément")
            s.executer_async("const fini = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(fini));")
            avant, t0 = processeur_principal(web), time.monotonic()
            s.executer(ENVOI)
            attendre_js(s, FINIE, delai=600, message="réponse finie")
            return processeur_principal(web) - avant, (time.monotonic() - t0) * 1000


# The markdown floor at a reading pace: the pieces at the moments the stand-in's pauses give them (one a frame at
# most, those due by then), parsed and drawn as bench/reponses.py's markdown floor does.
PAGE_LECTURE = """
<script>
(async () => {
  for (let i = 0; i < 30; i++) await image();
  envoyer('qel-banc-etape repos');
  await new Promise((r) => setTimeout(r, 1500));
  const prendre = markdown();
  const t0 = performance.now();
  envoyer('qel-banc-etape debut');
  let k = 0;
  while (k < D.morceaux.length) {
    const t = await image();
    let piece = '';
    while (k < D.morceaux.length && D.pas * k <= t - t0) piece += D.morceaux[k++];
    if (piece) {
      prendre(piece, k === D.morceaux.length);
      zone.scrollTop = zone.scrollHeight;
    }
  }
  await image();
  envoyer('qel-banc ' + JSON.stringify({duree: performance.now() - t0}));
})();
</script>"""


def lecture_plancher(bureau, nue, morceaux, page):
    """The floor's main thread's processor time over the same stream, and the stream's time."""
    from harness import Profil, attendre
    from conversation import fenetre_nue, mesures_page_nue
    from mesure_demarrage import env_dessin
    from reponses import PAGE_PLANCHER, page_plancher, processus_web
    donnees = {"geo": page["geo"], "texte": "", "morceaux": morceaux, "pas": PAUSE_LECTURE * 1000, "piece": 1,
               "mode": "markdown", "numerotation": None}
    # The floor page of bench/reponses.py, its own run replaced by the reading pace's.
    corps = PAGE_PLANCHER.split("(async () => {")[0] + "</script>" + PAGE_LECTURE + "</body></html>"
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-flux-") as dossier:
        dossier = pathlib.Path(dossier)
        chemin = page_plancher(dossier, corps, page, donnees)
        with fenetre_nue(nue, chemin, profil, bureau, env_dessin("direct"), dossier) as (proc, sortie):
            def vu(m):
                return m in sortie.read_text(encoding="utf-8", errors="replace") or proc.poll() is not None
            attendre(lambda: vu("qel-banc-etape debut"), 120, 0.005, "début du plancher")
            web = attendre(lambda: processus_web(proc.pid), 30, 0.05, "processus web du plancher")
            avant = processeur_principal(web)
            r = mesures_page_nue(proc, sortie, 600)
            return processeur_principal(web) - avant, r["duree"]


def images(bureau, morceaux):
    """Paints a second while the answer streams at a reading pace, those that follow no change, and the screen's
    pace (animation frames a second at rest, an animation running), from the engine's timeline."""
    from harness import attendre
    from parcours_outils import profil_isole
    from conversation import fenetre_inspectee
    etapes = []
    for m in morceaux:
        etapes += [{"evenement": {"event": "message.delta", "delta": m}}, {"pause": PAUSE_LECTURE}]
    with profil_isole() as profil:
        preparer(profil, etapes)
        with fenetre_inspectee(bureau, profil) as i:
            ecran = i.evaluer("new Promise((fini) => { const t = []; const f = (x) => { t.push(x); "
                              "if (t.length < 121) requestAnimationFrame(f); else fini(120000 / (t[120] - t[0])); }; "
                              "requestAnimationFrame(f); })", delai=60)
            i.evaluer("(() => { const c = document.querySelector('.compositeur textarea'); c.value = 'x'; "
                      "c.dispatchEvent(new Event('input', {bubbles: true})); })()")
            with i.chronologie():
                t0 = time.monotonic()
                i.evaluer("(() => {" + ENVOI + "})()")
                attendre(lambda: i.evaluer("(() => {" + FINIE + "})()"), 600, 0.2, "réponse finie")
                duree = time.monotonic() - t0
            peintes = [x for x in i.images if x.get("Paint", 0) > 0]
            vaines = [x for x in peintes if not any(x.get(k, 0) > 0 for k in ("RecalculateStyles", "Layout",
                                                                               "FunctionCall"))]
            return len(peintes) / duree, len(vaines) / duree, ecran


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--tours", type=int, default=3)
    p.add_argument("--touches", type=int, default=30)
    p.add_argument("--duree", type=float, default=15.0, help="seconds of the reading pace's stream")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    nue = banc_fenetre(__file__, a)
    from harness import Bureau
    from conversation import charge
    from reponses import une_reponse

    rapide = reponse_ordinaire(1024 * 1024)
    n = int(a.duree / PAUSE_LECTURE)
    lent = reponse_ordinaire(n * PIECE_LECTURE)
    morceaux = [lent[i:i + PIECE_LECTURE] for i in range(0, len(lent), PIECE_LECTURE)]
    print(f"== Pendant qu’une réponse s’écrit ; {a.tours} tours ; charge {charge()}")
    resultats = {"repos": [], "pendant": [], "lecture": []}
    with Bureau() as bureau:
        page = {}
        une_reponse(bureau, "témoin", "Bonjour.", None, page)
        for tour in range(a.tours):
            repos, pendant, encore = touches(bureau, rapide, a.touches)
            resultats["repos"].append(repos)
            resultats["pendant"].append(pendant)
            print(f"  tour {tour + 1}, touches dans le compositeur : au repos médiane {rang(repos, 0.5):.0f} ms, p95 "
                  f"{rang(repos, 0.95):.0f} ms ; pendant la réponse d’1 Mio ({len(pendant)} touches"
                  f"{', réponse encore en cours après elles' if encore else ', RÉPONSE FINIE AVANT LA DERNIÈRE'}) "
                  f"médiane {rang(pendant, 0.5):.0f} ms, p95 {rang(pendant, 0.95):.0f} ms ; charge {charge()}")
            cpu_app, duree_app = lecture_app(bureau, morceaux)
            cpu_nu, duree_nu = lecture_plancher(bureau, nue, morceaux, page)
            resultats["lecture"].append((cpu_app / duree_app, cpu_nu / duree_nu))
            print(f"  tour {tour + 1}, au rythme de lecture ({len(lent) // 1024} Kio en {len(morceaux)} morceaux) : fil "
                  f"principal occupé app {100 * cpu_app / duree_app:.0f} % ({cpu_app:.0f} ms sur {duree_app:.0f}), "
                  f"plancher markdown {100 * cpu_nu / duree_nu:.0f} % ({cpu_nu:.0f} ms sur {duree_nu:.0f}) ; "
                  f"charge {charge()}")
        peintes, vaines, ecran = images(bureau, morceaux)
    repos = [x for t in resultats["repos"] for x in t]
    pendant = [x for t in resultats["pendant"] for x in t]
    r50 = rang(pendant, 0.5) / max(rang(repos, 0.5), 0.1)
    r95 = rang(pendant, 0.95) / max(rang(repos, 0.95), 0.1)
    rl = statistics.median(x / y for x, y in resultats["lecture"])
    print("== Médianes")
    print(f"  touche dessinée pendant la réponse : médiane {r50:.2f}×, p95 {r95:.2f}× le repos (objectif ≤ 1.50 : "
          f"{'atteint' if max(r50, r95) <= 1.5 else 'manqué'})")
    print(f"  fil principal au rythme de lecture : {rl:.2f}× le plancher markdown (objectif ≤ 2.00 : "
          f"{'atteint' if rl <= 2 else 'manqué'})")
    print(f"  images peintes au rythme de lecture (chronologie, inspecteur attaché) : {peintes:.0f} par seconde, dont "
          f"{vaines:.0f} sans changement de la page ; l’écran : {ecran:.0f} par seconde (objectif : pas plus : "
          f"{'atteint' if peintes <= ecran * 1.05 else 'manqué'})")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Frame times of the conversation page in the real window against the stand-in gateway (figures, not a test).

1. A 10,000-delta answer (about 200 KB, paragraphs, lists and code blocks) streamed at full speed: the interval
   between animation frames while it streams (median, 95th percentile, longest), the time from Enter to the
   final render (the answer whole, no caret), how far above the thread's bottom the reader is left then, the
   time the page took to take in the window's deliveries of events, and the longest frame where the answer
   arrives apart from the longest afterwards.
2. A conversation of 5,000 messages opened from the sidebar: the time from the click to the frame that shows its
   last answer (it opens at its end); the frame intervals while a reader goes back up through it at 120 px a
   frame (a fast fling, 7,200 px/s) and comes back down, with the CPU time and the page faults (the fresh memory
   each repaint writes and reads) these frames cost the web process and the window; then, after Home, while the
   whole thread scrolls from its first message to its last in about 600 frames (hundreds of px a frame, as when
   dragging the scroll bar).

    bench/conversation.py [--build build] [--deltas 10000] [--messages 5000]
WebKit's variables of the environment (WEBKIT_DISABLE_COMPOSITING_MODE=1…) are given to the window.
Goals: streaming, median frame under 16.7 ms and longest under 50 ms; the long thread painted within 1 s and
scrolled with a 95th-percentile frame under 16.7 ms. Frames are paced by the display (60 Hz under Xvfb), so a
median at 16.7 ms means the page kept up.
"""
import argparse
import json
import os
import pathlib
import sys
import urllib.request

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/e2e"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))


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
const vus = [];
const image = (t) => {
  images.push(t);
  vus.push(recus.n);
  const b = document.querySelector('.barre-activite');
  const fait = b && b.getAttribute('aria-label').startsWith('C’est fait');
  if (fait && !document.querySelector('.curseur-ecriture, .texte-riche[aria-busy]')) {
    window.__QEL_IPC__.unlisten(ecoute);
    const fil = document.querySelector('.fil');
    fini({images, vus, duree: performance.now() - t0, recus, bas: fil.scrollHeight - fil.scrollTop - fil.clientHeight});
  }
  else requestAnimationFrame(image);
};
requestAnimationFrame(attente);
"""

# Opens the conversation from the sidebar's row and waits for the frame that shows its last answer on screen: the
# thread opens at its end, and that frame is the first paint the reader sees.
OUVERTURE = """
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
  fini({premiere: t < 60000 ? t : null, dessines: document.querySelectorAll('.fil-interieur > *').length,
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
# the scroll bar's thumb): Home first, which draws every message, then the run from the top.
TRAVERSEE = """
const [n, fini] = arguments;
const zone = document.querySelector('.fil');
const t0 = performance.now();
document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Home', bubbles: true}));
const tout = () => {
  if (document.querySelectorAll('.fil-interieur > .msg-moi').length < n) return requestAnimationFrame(tout);
  const debut = performance.now() - t0;
  zone.scrollTop = 0;
  const saut = Math.max(120, Math.ceil((zone.scrollHeight - zone.clientHeight) / 600));
  const images = [];
  const pas = (t) => {
    images.push(t);
    if (zone.scrollTop + zone.clientHeight >= zone.scrollHeight - 1) return fini({debut, images, saut});
    zone.scrollTop += saut;
    requestAnimationFrame(pas);
  };
  requestAnimationFrame(pas);
};
requestAnimationFrame(tout);
"""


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


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--deltas", type=int, default=10_000)
    p.add_argument("--messages", type=int, default=5_000)
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    if not a.isole:
        # In a network namespace of its own, as the tests: the stand-in gateway never meets another program.
        isoler = RACINE / "scripts" / "isoler.sh"
        os.execv(str(isoler), [str(isoler), sys.executable, str(pathlib.Path(__file__).resolve()), *sys.argv[1:],
                               "--isole"])
    os.environ["QEL_BUILD"] = str(pathlib.Path(a.build).resolve())
    os.environ.setdefault("QEL_ARTEFACTS", str(pathlib.Path(a.build).resolve() / "artefacts" / "bench"))

    from harness import Bureau, attendre, attendre_page  # noqa: E402
    from parcours_outils import (ELEMENT, application, attendre_pastille, element_par_texte, profil_isole,
                                 remplir, terminer_parcours)  # noqa: E402

    morceaux = texte_reponse(a.deltas)
    taches = [{"etapes": [{"evenement": {"event": "message.delta", "delta": m}} for m in morceaux] +
               [{"fin": "completed"}]}]
    titre = "Conversation de banc"
    with Bureau() as bureau, profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": taches}), encoding="utf-8")
        # WebKit's own switches (WEBKIT_DISABLE_COMPOSITING_MODE=1…) reach the window: the harness gives it a clean
        # environment otherwise.
        webkit = {k: v for k, v in os.environ.items() if k.startswith("WEBKIT_")}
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
            print(f"Page de conversation — WebKitGTK sous Xvfb, passerelle de substitution ; charge {charge()}")
            remplir(s, ".compositeur textarea", "Écris longuement")
            r = s.executer_async(DIFFUSION, delai=310)
            images = ecarts(r["images"])
            repos = ecarts(s.executer("return window.__repos;"))
            print(f"page au repos : images médiane {rang(repos, 0.5):.1f} ms, max {repos[-1]:.1f} ms")
            longueur = s.executer("return document.querySelector('.msg-qel .texte-riche').textContent.length;")
            print(f"{a.deltas} deltas ({sum(len(m.encode()) for m in morceaux) // 1024} Kio, {longueur} caractères "
                  f"affichés) : images médiane {rang(images, 0.5):.1f} ms, p95 {rang(images, 0.95):.1f} ms, "
                  f"max {images[-1] if images else float('nan'):.1f} ms ; rendu final après {r['duree'] / 1000:.2f} s, "
                  f"à {r['bas']:.0f} px du bas du fil")
            recus = r["recus"]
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
            r = s.executer_async(TRAVERSEE, a.messages // 2, delai=310)
            defilement = ecarts(r["images"])
            print(f"  traversée du premier au dernier message ({len(defilement)} images, {r['saut']} px par image, "
                  f"tout dessiné après Début en {r['debut']:.0f} ms) : médiane {rang(defilement, 0.5):.1f} ms, "
                  f"p95 {rang(defilement, 0.95):.1f} ms, max {defilement[-1]:.1f} ms ; charge {charge()}")

if __name__ == "__main__":
    main()

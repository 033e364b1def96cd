#!/usr/bin/python3
"""What a user waits for in the real window, against the stand-in gateway (figures, not a test), each against its
floor measured in the same run:

- opening a thread of 1,000, 5,000 and 50,000 messages from the sidebar: from the click to the frame that shows its
  last answer (the thread opens at its end);
- switching from there to a small conversation (20 messages), measured the same way;
- stopping a task: from the click on "Arrêter" to the frame that says the task was stopped;
- clearing the sidebar's filter: from the emptied field to the frame that lists every conversation again.

The floor: the stand-in's own time for the same requests (the messages' GET, the stop's POST), sent from here on a
kept-alive connection just before the app's, plus, where the window shows a payload, a bare page in the bench's
bare window with the app's engine settings (tests/outils/fenetre-nue.cpp --reglages-app) that shows the same:
it parses the same JSON text the window's page receives and draws as many of the thread's latest messages as the
window's first frame showed (one screen and a half) in the thread's place, or the same rows in the sidebar's, and
reports its first frame. The stop draws one line: its floor is the gateway's own time plus one frame of the bare
page, from a line written at a moment unrelated to the frames to the frame that shows it. The filter's clearing and that frame are short and
swing with the frame's phase: each round takes the median of `--repetitions` of them, started at random phases on
both sides. App and floor alternate, `--tours` rounds of each; every figure is the median of the rounds, printed
as a ratio to its floor with the sizes, and the thread's scaling between sizes (time ratio ÷ size ratio; 1 is
linear).

    bench/attentes_fenetre.py [--build build] [--tours 3] [--tailles 1000,5000,50000] [--dessin direct|composite]
                              [--repetitions 9] [--profil DOSSIER] [--animations-reduites]
--animations-reduites runs the app under the desktop's reduced-motion preference (the lens then stands still
between changes): by difference, what the lens's animation, which the bare page does not have, adds to each wait.
--profil samples the whole machine with perf while the longest thread opens in the window
(DOSSIER/ouverture-N.data) and prints where the time went, by process and by library.
"""
import argparse
import http.client
import json
import os
import pathlib
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from isolement import banc_fenetre  # noqa: E402
from conversation import (GEOMETRIE, OUVERTURE, Echantillons, charge, controle_sessions, fenetre_nue,  # noqa: E402
                          mesures_page_nue, messages_longs)

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/e2e"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))

PETITE = 20
# Conversations in the sidebar: the long threads, the small one and these others (the gateway lists 200 at most).
AUTRES = 150

# From the click on "Arrêter" to the frame that shows the stop told in the thread, and the frame without the button.
ARRET = """
const [bouton, fini] = arguments;
const t0 = performance.now();
let sansBouton = null;
bouton.click();
const image = () => {
  const t = performance.now() - t0;
  const boutons = [...document.querySelectorAll('.entete button')].filter((b) => b.textContent.includes('Arrêter'));
  if (sansBouton === null && boutons.length === 0) sansBouton = t;
  const dit = document.querySelector('.fil').textContent.includes('arrêtée à votre demande');
  if ((dit && sansBouton !== null) || t > 60000) return fini({dit: dit ? t : null, sansBouton});
  requestAnimationFrame(image);
};
requestAnimationFrame(image);
"""

# The field emptied as a user's last backspace would leave it, then the frames until every row is there.
EFFACEMENT = """
const [champ, n, fini] = arguments;
const t0 = performance.now();
champ.value = '';
champ.dispatchEvent(new Event('input', {bubbles: true}));
const image = () => {
  const t = performance.now() - t0;
  const lignes = document.querySelectorAll('.laterale .conversations .conv-ligne:not([hidden])');
  const derniere = lignes[lignes.length - 1];
  const vue = derniere && derniere.getBoundingClientRect().height > 0;
  if ((lignes.length >= n && vue) || t > 60000) return fini({duree: t, lignes: lignes.length});
  requestAnimationFrame(image);
};
requestAnimationFrame(image);
"""

LISTE = """
const zone = document.querySelector('.laterale .conversations');
const r = zone.getBoundingClientRect();
return {x: r.left, y: r.top, l: r.width, h: r.height};
"""

# The floor's page: the thread's scrolling area and the sidebar's list where the app has them, with the same font;
# each payload is the JSON text the window's page receives, held as text until its turn.
PAGE_NUE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Page nue</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: $FOND$; color: $COULEUR$; font: $POLICE$; }
.fil, .liste { position: absolute; overflow-y: auto; }
.fil-interieur { display: flex; flex-direction: column; gap: 22px; max-width: 780px; margin: 0 auto;
  padding: 8px 24px 24px; }
.msg-moi { align-self: flex-end; max-width: 78%; padding: 10px 16px; white-space: pre-wrap; overflow-wrap: anywhere; }
.texte-riche > * { margin: 0; }
.texte-riche > * + * { margin-top: 10px; }
.conv-item { display: block; width: 100%; padding: 7px 10px; border: 0; background: none; color: inherit;
  font: inherit; text-align: left; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
</style></head>
<body>
<div class="fil"><div class="fil-interieur"></div></div>
<div class="liste"></div>
<script type="application/json" id="donnees">$DONNEES$</script>
$CHARGES$
<script>
const D = JSON.parse(document.getElementById('donnees').textContent);
const zone = document.querySelector('.fil');
const colonne = document.querySelector('.fil-interieur');
const liste = document.querySelector('.liste');
const place = (el, g) => Object.assign(el.style, {left: g.x + 'px', top: g.y + 'px', width: g.l + 'px',
                                                 height: g.h + 'px'});
place(zone, D.fil);
place(liste, D.liste);
const image = () => new Promise((r) => requestAnimationFrame(r));
const echapper = (t) => t.replace(/[&<>]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;'})[c]);
// The answers are the bench's own Markdown, always the same shape: drawn as the app's renderer draws them.
const html = (m) => m.role === 'user'
  ? `<div class="msg-moi">${echapper(m.contenu)}</div>`
  : `<div class="msg-qel"><div class="texte-riche"><p>${echapper(m.contenu.split('\\n')[0]).replace(/\\*\\*(.*?)\\*\\*/g,
      '<strong>$1</strong>')}</p><ul><li>notes</li><li>photos</li></ul><pre><code>ls -la</code></pre></div></div>`;
const visible = (el, z) => {
  const a = z.getBoundingClientRect(), r = el.getBoundingClientRect();
  return r.height > 0 && r.top < a.bottom && r.bottom > a.top;
};

async function ouvrir(id) {
  colonne.innerHTML = '';
  await image();
  const texte = document.getElementById(id).textContent;
  await image();
  const t0 = performance.now();
  const messages = JSON.parse(texte);
  colonne.innerHTML = messages.slice(-D.derniers[id]).map(html).join('');
  zone.scrollTop = zone.scrollHeight;
  const derniere = colonne.lastElementChild;
  for (;;) {
    await image();
    if (visible(derniere, zone)) return performance.now() - t0;
  }
}

// A moment unrelated to the frames, as a click, a key or a message from the window comes.
const auHasard = () => new Promise((r) => setTimeout(r, Math.random() * 17));
const mediane = (v) => v.sort((a, b) => a - b)[v.length >> 1];

async function effacer() {
  const ligne = (titre) => `<button type="button" class="conv-item">${echapper(titre)}</button>`;
  const durees = [];
  for (let i = 0; i < D.repetitions; i++) {
    liste.innerHTML = D.titres.filter((t) => t.includes(D.filtre)).map(ligne).join('');
    await image();
    await image();
    await auHasard();
    const t0 = performance.now();
    liste.innerHTML = D.titres.map(ligne).join('');
    const derniere = liste.lastElementChild;
    for (;;) {
      await image();
      if (derniere.getBoundingClientRect().height > 0) break;
    }
    durees.push(performance.now() - t0);
  }
  return mediane(durees);
}

// One frame of the bare page: a line written into the thread at such a moment, until the frame that shows it.
async function uneImage() {
  const durees = [];
  for (let i = 0; i < D.repetitions; i++) {
    await image();
    await auHasard();
    const t0 = performance.now();
    const p = document.createElement('p');
    p.textContent = 'La tâche a été arrêtée à votre demande.';
    colonne.append(p);
    zone.scrollTop = zone.scrollHeight;
    for (;;) {
      await image();
      if (visible(p, zone)) break;
    }
    durees.push(performance.now() - t0);
    p.remove();
  }
  return mediane(durees);
}

(async () => {
  try {
    const fils = {};
    for (const id of D.charges) fils[id] = await ouvrir(id);
    const filtre = await effacer();
    const image1 = await uneImage();
    window.webkit.messageHandlers.banc.postMessage('qel-banc ' + JSON.stringify({fils, filtre, image: image1}));
  } catch (e) {
    window.webkit.messageHandlers.banc.postMessage('qel-banc ' + JSON.stringify({erreur: String(e)}));
  }
})();
</script>
</body></html>
"""


def titre_fil(n):
    return f"Fil de {n} messages"


def reponse_page(messages):
    """The JSON text `lire_conversation` answers the page for these gateway messages."""
    return json.dumps([{"role": m["role"], "contenu": m["content"], "outil": None, "horodatage": float(m["timestamp"])}
                       for m in messages], ensure_ascii=False, separators=(",", ":"))


class Brut:
    """The stand-in's own time for a request: one kept-alive connection, the body read whole."""

    def __init__(self, cle):
        self.c = http.client.HTTPConnection("127.0.0.1", 8642, timeout=120)
        self.cle = cle

    def requete(self, methode, chemin, corps=None):
        entetes = {"Authorization": "Bearer " + self.cle, "Content-Type": "application/json"}
        debut = time.perf_counter()
        self.c.request(methode, chemin, body=corps, headers=entetes)
        r = self.c.getresponse()
        donnees = r.read()
        return (time.perf_counter() - debut) * 1000, r.status, donnees


def arret_plancher(brut):
    """The stand-in's own time for a stop: a run of the same script followed on its stream, then from its stop's
    POST to the terminal event on that stream (what the window waits for from the gateway)."""
    _, _, corps = brut.requete("POST", "/v1/runs", json.dumps({"input": "Une autre"}).encode())
    run = json.loads(corps)["run_id"]
    flux = socket.create_connection(("127.0.0.1", 8642), timeout=60)
    try:
        flux.sendall(f"GET /v1/runs/{run}/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {brut.cle}"
                     f"\r\nAccept: text/event-stream\r\n\r\n".encode())
        recu = b""
        while b"\r\n\r\n" not in recu:
            recu += flux.recv(65536)
        debut = time.perf_counter()
        _, statut, _ = brut.requete("POST", f"/v1/runs/{run}/stop", b"{}")
        while b"run.cancelled" not in recu:
            morceau = flux.recv(65536)
            if not morceau:
                raise RuntimeError(f"flux de {run} fermé sans run.cancelled (arrêt : {statut})")
            recu += morceau
        return (time.perf_counter() - debut) * 1000
    finally:
        flux.close()


def sessions(tailles):
    base = 1_765_000_000
    liste = [{"id": f"fil-{n}", "title": titre_fil(n), "last_active": base + 10 + i} for i, n in enumerate(tailles)]
    liste.append({"id": "petite", "title": "Petite conversation", "last_active": base + 5})
    liste.append({"id": "echauffement", "title": "Conversation d’échauffement", "last_active": base + 4})
    liste += [{"id": f"autre-{i}", "title": f"Autre conversation {i}", "last_active": base - i} for i in range(AUTRES)]
    return liste


def tour_app(a, bureau, env_dessin, conversations, tour):
    """The app's figures in ms, the stand-in's, and the geometry the bare page copies."""
    from harness import attendre, attendre_page  # noqa: E402
    from parcours_outils import (ELEMENT, application, attendre_element, attendre_pastille, element_par_texte,
                                 lire_env, profil_isole, remplir, terminer_parcours)  # noqa: E402

    app_ms, passerelle_ms, derniers = {}, {}, {}
    with profil_isole() as profil:
        terminer_parcours(profil)
        if a.animations_reduites:
            # The desktop's reduced-motion preference: the lens draws its changes and then stands still.
            (profil.config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
            (profil.config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-enable-animations=0\n")
        # Every run waits to be stopped.
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [{"etapes": [{"attendre_arret": True}]}]}), encoding="utf-8")
        webkit = {k: v for k, v in os.environ.items() if k.startswith("WEBKIT_")}
        webkit.update(env_dessin)
        with application(bureau, profil, env=webkit) as (_, s):
            attendre_pastille(s, "ok", "Prêt")
            controle_sessions(sessions=sessions(a.tailles), messages=conversations)
            s.executer("location.reload();")
            attendre_page(s)
            attendre_pastille(s, "ok", "Prêt")
            s.delais(script=300_000)
            brut = Brut(lire_env(profil.home / ".qel")["API_SERVER_KEY"])
            print(f"— fenêtre : charge {charge()}", flush=True)

            def ouvrir(session, titre, derniere):
                passerelle_ms[session] = brut.requete("GET", f"/api/sessions/{session}/messages")[0]
                ligne = attendre(lambda: element_par_texte(s, titre, ".laterale .conv-item", debut=True), 30, 0.1,
                                 f"ligne « {titre} »")
                echantillons = Echantillons(a.profil if session == f"fil-{max(a.tailles)}" else None,
                                            f"ouverture-{tour}")
                echantillons.debut()
                r = s.executer_async(OUVERTURE, {ELEMENT: ligne}, derniere, delai=310)
                echantillons.fin()
                if r["premiere"] is None:
                    raise RuntimeError(f"{titre} : jamais peint en 60 s ({r['ecart']} px au-dessus du bas)")
                app_ms[session] = r["premiere"]
                derniers[session] = app_ms[f"{session} messages"] = r["messages"]

            # The first thread drawn pays for what every later one reuses (styles, fonts, code): it is not counted,
            # here nor in the bare page.
            ouvrir("echauffement", "Conversation d’échauffement", f"Réponse{PETITE - 1}")
            for n in a.tailles:
                ouvrir(f"fil-{n}", titre_fil(n), f"Réponse{n - 1}")
            geometrie = s.executer(GEOMETRIE)
            ouvrir("petite", "Petite conversation", f"Réponse{PETITE - 1}")

            # A task of the small conversation, stopped once it runs.
            s.executer("const c = document.querySelector('.compositeur textarea'); c.focus();")
            remplir(s, ".compositeur textarea", "Une longue tâche")
            s.executer("document.querySelector('.compositeur textarea').dispatchEvent(new KeyboardEvent('keydown', "
                       "{key: 'Enter', bubbles: true, cancelable: true}));")
            bouton = attendre_element(s, "Arrêter", ".entete button", delai=60, debut=True)
            passerelle_ms["arret"] = arret_plancher(brut)
            r = s.executer_async(ARRET, {ELEMENT: bouton}, delai=310)
            if r["dit"] is None:
                raise RuntimeError("l’arrêt n’a jamais été dit en 60 s")
            app_ms["arret"], app_ms["arret sans bouton"] = r["dit"], r["sansBouton"]

            # The sidebar filtered down to one row, then cleared; a short wait, so the median of several.
            total = len(sessions(a.tailles))
            durees = []
            for _ in range(a.repetitions):
                champ = remplir(s, ".recherche-conv input", a.filtre)
                attendre(lambda: s.executer("return document.querySelectorAll('.laterale .conversations "
                                            ".conv-ligne:not([hidden])').length;") < total, 30, 0.05, "liste filtrée")
                r = s.executer_async(EFFACEMENT, {ELEMENT: champ}, total, delai=310)
                if r["lignes"] < total:
                    raise RuntimeError(f"le filtre effacé ne montre que {r['lignes']} conversations sur {total}")
                durees.append(r["duree"])
            app_ms["filtre"] = statistics.median(durees)
            geometrie["liste"] = s.executer(LISTE)
            geometrie["derniers"] = derniers
    return app_ms, passerelle_ms, geometrie


def tour_plancher(a, bureau, nue, env_dessin, geometrie, charges):
    """The bare page's figures in ms."""
    from harness import Profil  # noqa: E402
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-attentes-") as dossier:
        dossier = pathlib.Path(dossier)
        donnees = {"fil": geometrie["geo"], "liste": geometrie["liste"], "derniers": geometrie["derniers"],
                   "charges": list(charges), "titres": [c["title"] for c in sessions(a.tailles)], "filtre": a.filtre,
                   "repetitions": a.repetitions}
        blocs = "\n".join(f'<script type="application/json" id="{k}">{v.replace("</", "<" + chr(92) + "/")}</script>'
                          for k, v in charges.items())
        page = (PAGE_NUE.replace("$FOND$", geometrie["fond"]).replace("$COULEUR$", geometrie["couleur"])
                .replace("$POLICE$", geometrie["police"])
                .replace("$DONNEES$", json.dumps(donnees, ensure_ascii=True).replace("</", "<\\/"))
                .replace("$CHARGES$", blocs))
        chemin = dossier / "page-nue.html"
        chemin.write_text(page, encoding="utf-8")
        with fenetre_nue(nue, chemin, profil, bureau, env_dessin, dossier) as (proc, sortie):
            r = mesures_page_nue(proc, sortie, 600)
    print(f"— page nue : charge {charge()}", flush=True)
    return {**r["fils"], "filtre": r["filtre"], "image": r["image"]}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--tours", type=int, default=3)
    p.add_argument("--tailles", default="1000,5000,50000")
    p.add_argument("--filtre", default="Petite")
    p.add_argument("--repetitions", type=int, default=9,
                   help="clearings of the filter (and frames of the bare page) in each round, of which the median")
    p.add_argument("--dessin", choices=("direct", "composite"), default="direct")
    p.add_argument("--profil", type=pathlib.Path)
    p.add_argument("--animations-reduites", action="store_true",
                   help="the app under the desktop's reduced-motion preference: what the lens's animation costs")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    nue = banc_fenetre(__file__, a)
    if a.profil:
        a.profil = a.profil.resolve()
        a.profil.mkdir(parents=True, exist_ok=True)
    a.tailles = [int(t) for t in a.tailles.split(",")]
    from harness import Bureau  # noqa: E402
    from mesure_demarrage import env_dessin  # noqa: E402

    conversations = {"echauffement": messages_longs(PETITE)}
    conversations.update({f"fil-{n}": messages_longs(n) for n in a.tailles})
    conversations["petite"] = messages_longs(PETITE)
    charges = {k: reponse_page(v) for k, v in conversations.items()}
    tailles_mo = {k: len(v.encode()) / 1e6 for k, v in charges.items()}
    dessin = env_dessin(a.dessin)
    print(f"Attentes dans la fenêtre (WebKitGTK sous Xvfb, passerelle de substitution, dessin {a.dessin}), "
          f"{a.tours} tours ; charge {charge()}", flush=True)
    apps, passerelles, nues = [], [], []
    with Bureau() as bureau:
        for tour in range(a.tours):
            print(f"— tour {tour + 1} sur {a.tours}", flush=True)
            app_ms, passerelle_ms, geometrie = tour_app(a, bureau, dessin, conversations, tour + 1)
            apps.append(app_ms)
            passerelles.append(passerelle_ms)
            nues.append(tour_plancher(a, bureau, nue, dessin, geometrie, charges))

    def med(series, cle):
        return statistics.median(s[cle] for s in series)

    def ligne(nom, cle, nu=None):
        app = med(apps, cle)
        parts = []
        plancher = 0.0
        if cle in passerelles[0]:
            plancher += med(passerelles, cle)
            parts.append(f"passerelle {med(passerelles, cle):.0f} ms")
        if nu:
            plancher += med(nues, nu)
            parts.append(f"page nue {med(nues, nu):.0f} ms")
        rapports = [x[cle] / ((y.get(cle, 0.0)) + (z[nu] if nu else 0.0)) for x, y, z in zip(apps, passerelles, nues)]
        print(f"{nom} : {app:.0f} ms, plancher {plancher:.0f} ms ({' + '.join(parts)}), "
              f"{statistics.median(rapports):.2f}× le plancher [{', '.join(f'{r:.2f}' for r in rapports)}]",
              flush=True)
        return app, plancher

    print(f"== Médianes de {a.tours} tours, chaque attente contre son plancher", flush=True)
    mesures = []
    for n in a.tailles:
        cle = f"fil-{n}"
        app, plancher = ligne(f"ouvrir un fil de {n} messages dans la fenêtre (réponse de {tailles_mo[cle]:.1f} Mo), "
                              f"première peinture ({med(apps, cle + ' messages'):.0f} messages dessinés)", cle, cle)
        mesures.append((n, app, plancher))
    ligne(f"passer à une petite conversation ({PETITE} messages), première peinture "
          f"({med(apps, 'petite messages'):.0f} dessinés)", "petite", "petite")
    ligne("arrêter une tâche, jusqu’à l’arrêt dit dans le fil (plancher : de l’arrêt demandé à la fin reçue sur le "
          "flux de la tâche, plus une image de la page nue qui écrit une ligne)", "arret", "image")
    print(f"  (le bouton « Arrêter » disparaît après {med(apps, 'arret sans bouton'):.0f} ms)", flush=True)
    ligne(f"effacer le filtre de la liste ({len(sessions(a.tailles))} conversations de nouveau)", "filtre", "filtre")
    for (na, ta, pa), (nb, tb, pb) in zip(mesures, mesures[1:]):
        print(f"  passage de {na} à {nb} messages : temps ×{tb / ta:.1f} pour une taille ×{nb / na:.1f}, soit "
              f"{(tb / ta) / (nb / na):.2f} (1 = linéaire) ; plancher ×{pb / pa:.1f}, soit {(pb / pa) / (nb / na):.2f}",
              flush=True)


if __name__ == "__main__":
    main()

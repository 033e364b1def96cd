#!/usr/bin/python3
"""Memory of the window with a long thread open, against a bare window that shows the same (figures, not a test).

The app, on its main window against the stand-in gateway, opens a conversation of `--messages` messages from the
sidebar (it draws a screen and a half of the latest ones, then older ones above up to two screens more). The floor
is the bench's bare window with the app's engine settings (tests/outils/fenetre-nue.cpp --reglages-app) whose page
parses the same JSON text the window's page receives, keeps the parsed messages and draws as many of the latest as
the window holds drawn at rest, in the thread's place. Each is measured twice, once its page is at
rest (the app's main window before the thread opens; the bare page before it parses) and once the thread is drawn,
each time once the engine has collected what the opening left (`--repos` seconds of quiet: the web engine
collects on a timer, 10 to 16 s after the thread opens, and until then the app holds 6 to 7 MB more in its web
process and 3 to 4 MB more in its own, the reply's passing copies): the PSS of the program and of WebKit's processes
summed, their written private memory (Private_Dirty: what these programs alone hold, whatever other programs share
their libraries), and the web process's own; the web process's memory 3 s after the thread is drawn is printed
too, and the program's own pages (each physical page resident in any of its processes counted once: what it
holds as if it ran alone, which other programs on the machine do not move, unlike PSS). The difference between
the two states is what the thread itself costs each program. App and floor alternate, `--tours` rounds of each;
the figures are the medians of the rounds.

    bench/memoire_fil.py [--build build] [--messages 5000] [--tours 3] [--repos 20] [--dessin direct|composite]
Goal: with the thread open, the app's PSS (and its own pages) at most 1.2× the floor's. The app is driven through
WebDriver (the floor is not): the at-rest line shows what the app holds before any thread, WebDriver's share included.
"""
import argparse
import json
import os
import pathlib
import statistics
import struct
import sys
import tempfile
import time

from isolement import banc_fenetre  # noqa: E402
from attentes_fenetre import reponse_page  # noqa: E402
from conversation import GEOMETRIE, MESSAGES, OUVERTURE, charge, fenetre_nue, messages_longs  # noqa: E402
from memoire import PRIVE, arbre, decomposer_ko, memoire_ko  # noqa: E402

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/e2e"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))

OBJECTIF = 1.2
# When the transient figure is taken, after the thread is drawn (s).
TOT = 3
PAGE = os.sysconf("SC_PAGE_SIZE")

# The floor's page: at rest for `pause` ms (the bench measures it then), then it parses the thread's JSON text,
# keeps the messages and draws the last ones in the thread's place, as the app's renderer draws the bench's answers.
PAGE_NUE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Page nue</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: $FOND$; color: $COULEUR$; font: $POLICE$; }
.fil { position: absolute; overflow-y: auto; }
.fil-interieur { display: flex; flex-direction: column; gap: 22px; max-width: 780px; margin: 0 auto;
  padding: 8px 24px 24px; }
.msg-moi { align-self: flex-end; max-width: 78%; padding: 10px 16px; white-space: pre-wrap; overflow-wrap: anywhere; }
.texte-riche > * { margin: 0; }
.texte-riche > * + * { margin-top: 10px; }
</style></head>
<body>
<div class="fil"><div class="fil-interieur"></div></div>
<script type="application/json" id="donnees">$DONNEES$</script>
<script type="application/json" id="fil">$FIL$</script>
<script>
const D = JSON.parse(document.getElementById('donnees').textContent);
const zone = document.querySelector('.fil');
const colonne = document.querySelector('.fil-interieur');
Object.assign(zone.style, {left: D.geo.x + 'px', top: D.geo.y + 'px', width: D.geo.l + 'px', height: D.geo.h + 'px'});
const echapper = (t) => t.replace(/[&<>]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;'})[c]);
const html = (m) => m.role === 'user'
  ? `<div class="msg-moi">${echapper(m.contenu)}</div>`
  : `<div class="msg-qel"><div class="texte-riche"><p>${echapper(m.contenu.split('\\n')[0]).replace(/\\*\\*(.*?)\\*\\*/g,
      '<strong>$1</strong>')}</p><ul><li>notes</li><li>photos</li></ul><pre><code>ls -la</code></pre></div></div>`;
const banc = (m) => window.webkit.messageHandlers.banc.postMessage(m);
requestAnimationFrame(() => banc('qel-banc-etape repos'));
setTimeout(() => {
  try {
    // The text leaves the document as the window's reply string leaves the page once parsed.
    const porteur = document.getElementById('fil');
    window.messages = JSON.parse(porteur.textContent);
    porteur.remove();
    colonne.innerHTML = window.messages.slice(-D.derniers).map(html).join('');
    zone.scrollTop = zone.scrollHeight;
    requestAnimationFrame(() => requestAnimationFrame(() => banc('qel-banc-etape fil')));
  } catch (e) {
    banc('qel-banc ' + JSON.stringify({erreur: String(e)}));
  }
}, D.pause);
</script>
</body></html>
"""


def pages_resident(pid):
    """The physical pages resident in a process (their frame numbers, from /proc/<pid>/pagemap, which gives them
    to root only): empty when it is gone or they cannot be read."""
    pages, zones, zone = set(), [], None
    try:
        with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as f:
            for ligne in f:
                champs = ligne.split()
                if champs and "-" in champs[0] and not champs[0].endswith(":"):
                    debut, fin = (int(x, 16) for x in champs[0].split("-"))
                    zone = [debut, fin, 0]
                    zones.append(zone)
                elif ligne.startswith("Rss:") and zone:
                    zone[2] = int(champs[1])
        with open(f"/proc/{pid}/pagemap", "rb") as carte:
            for debut, fin, rss in zones:
                if not rss:
                    continue
                carte.seek(debut // PAGE * 8)
                for n in range(debut // PAGE, fin // PAGE, 1 << 16):
                    for (e,) in struct.iter_unpack("<Q", carte.read(min(fin // PAGE - n, 1 << 16) * 8)):
                        if e >> 63:
                            pages.add(e & ((1 << 55) - 1))
    except OSError:
        pass
    return pages


def releve(harness, pid):
    """(PSS of the program and WebKit's processes, their private written memory, the web process's private
    written memory, the web process's PSS by kind of mapping, the program's own pages), in MiB.

    The own pages are every physical page resident in any of the program's processes, each counted once: what
    the program holds as if it ran alone. PSS shares each library's pages among every process of the machine that
    maps them, so another WebKit program starting or ending elsewhere moves it by tens of megabytes; these do not
    move with other programs (0 when not run as root)."""
    siens, _ = arbre(harness, pid)
    web = [p for p, nom in siens.items() if nom.startswith("WebKitWebProces")]
    prive = {p: memoire_ko(p, PRIVE) for p in siens}
    genres = decomposer_ko(web[0]) if web else {}
    propres = set().union(*(pages_resident(p) for p in siens))
    return (sum(memoire_ko(p) for p in siens) / 1024, sum(prive.values()) / 1024,
            sum(prive[p] for p in web) / 1024, {k: v / 1024 for k, v in genres.items()},
            len(propres) * PAGE / (1 << 20))


def tour_app(a, bureau, dessin, messages):
    from harness import attendre  # noqa: E402
    import harness  # noqa: E402
    from parcours_outils import (ELEMENT, application, attendre_pastille, element_par_texte, profil_isole,
                                 terminer_parcours)  # noqa: E402

    with profil_isole() as profil:
        terminer_parcours(profil)
        webkit = {k: v for k, v in os.environ.items() if k.startswith("WEBKIT_")}
        webkit.update(dessin)
        # The gateway holds the conversations from its start: the page lists them without being reloaded, which
        # would leave the first page's remains in the web process (12 to 13 MB at 20 s).
        base = 1_765_000_000
        (profil.home / ".qel" / "passerelle-sessions.json").write_text(json.dumps({
            "sessions": [{"id": "longue", "title": "Fil long", "last_active": base + 10},
                         {"id": "petite", "title": "Petite conversation", "last_active": base}],
            "messages": {"longue": messages, "petite": messages_longs(20)}}), encoding="utf-8")
        with application(bureau, profil, env=webkit) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            s.delais(script=300_000)
            time.sleep(a.repos)
            repos = releve(harness, app.proc.pid)
            ligne = attendre(lambda: element_par_texte(s, "Fil long", ".laterale .conv-item", debut=True), 30, 0.1,
                             "ligne « Fil long »")
            r = s.executer_async(OUVERTURE, {ELEMENT: ligne}, f"Réponse{len(messages) - 1}", delai=310)
            if r["premiere"] is None:
                raise RuntimeError(f"fil jamais peint en 60 s ({r['ecart']} px au-dessus du bas)")
            geometrie = s.executer(GEOMETRIE)
            time.sleep(TOT)
            tot = releve(harness, app.proc.pid)
            time.sleep(a.repos - TOT)
            fil = releve(harness, app.proc.pid)
            geometrie["derniers"] = s.executer(f"return document.querySelectorAll('{MESSAGES}').length;")
    print(f"— fenêtre : charge {charge()}", flush=True)
    return repos, fil, tot, geometrie


def tour_plancher(a, bureau, nue, dessin, geometrie, texte):
    from harness import Profil, attendre  # noqa: E402
    import harness  # noqa: E402
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-memoire-fil-") as dossier:
        dossier = pathlib.Path(dossier)
        donnees = {"geo": geometrie["geo"], "derniers": geometrie["derniers"], "pause": int(a.repos * 2000) + 3000}
        page = (PAGE_NUE.replace("$FOND$", geometrie["fond"]).replace("$COULEUR$", geometrie["couleur"])
                .replace("$POLICE$", geometrie["police"])
                .replace("$DONNEES$", json.dumps(donnees, ensure_ascii=True).replace("</", "<\\/"))
                .replace("$FIL$", texte.replace("</", "<\\/")))
        chemin = dossier / "page-nue.html"
        chemin.write_text(page, encoding="utf-8")
        with fenetre_nue(nue, chemin, profil, bureau, dessin, dossier) as (proc, sortie):
            def etape(nom):
                def vue():
                    lignes = sortie.read_text(encoding="utf-8", errors="replace")
                    if "qel-banc {" in lignes:
                        raise RuntimeError("page nue : " + lignes.split("qel-banc ", 1)[1].strip())
                    if proc.poll() is not None:
                        raise RuntimeError(f"la fenêtre nue s’est arrêtée ({proc.returncode})")
                    return f"qel-banc-etape {nom}" in lignes
                attendre(vue, 120, 0.1, f"page nue : {nom}")
            etape("repos")
            time.sleep(a.repos)
            repos = releve(harness, proc.pid)
            etape("fil")
            time.sleep(TOT)
            tot = releve(harness, proc.pid)
            time.sleep(a.repos - TOT)
            fil = releve(harness, proc.pid)
    print(f"— page nue : charge {charge()}", flush=True)
    return repos, fil, tot


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--messages", type=int, default=5000)
    p.add_argument("--tours", type=int, default=3)
    p.add_argument("--repos", type=float, default=20.0)
    p.add_argument("--dessin", choices=("direct", "composite"), default="direct")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    nue = banc_fenetre(__file__, a)
    from harness import Bureau  # noqa: E402
    from mesure_demarrage import env_dessin  # noqa: E402

    messages = messages_longs(a.messages)
    texte = reponse_page(messages)
    dessin = env_dessin(a.dessin)
    print(f"Mémoire d’un fil de {a.messages} messages ouvert (réponse de {len(texte.encode()) / 1e6:.1f} Mo), "
          f"dessin {a.dessin}, {a.tours} tours ; charge {charge()}", flush=True)
    apps, nues = [], []
    with Bureau() as bureau:
        for tour in range(a.tours):
            print(f"— tour {tour + 1} sur {a.tours}", flush=True)
            repos, fil, tot, geometrie = tour_app(a, bureau, dessin, messages)
            apps.append((repos, fil, tot))
            nues.append(tour_plancher(a, bureau, nue, dessin, geometrie, texte))
            print(f"  messages dessinés au repos, dans la fenêtre et la page nue : {geometrie['derniers']}", flush=True)

    def med(series, etat, i):
        return statistics.median(s[etat][i] for s in series)

    print(f"== Médianes de {a.tours} tours (Mo) : au repos, puis le fil ouvert, et ce que le fil ajoute", flush=True)
    for i, quoi in ((0, "PSS de tous les processus"),
                    (4, "pages propres du programme (chaque page résidente une fois, comme seul sur la machine)"),
                    (1, "mémoire privée écrite de tous les processus"), (2, "mémoire privée écrite du processus web")):
        if not all(y[1][i] for y in nues):
            continue
        app_r, app_f, nue_r, nue_f = med(apps, 0, i), med(apps, 1, i), med(nues, 0, i), med(nues, 1, i)
        rapports = [x[1][i] / y[1][i] for x, y in zip(apps, nues)]
        tenu = statistics.median(rapports) <= OBJECTIF
        cible = f" (objectif ≤ {OBJECTIF:.1f} : {'atteint' if tenu else 'manqué'})" if i in (0, 4) else ""
        print(f"  {quoi} : fenêtre {app_r:.1f} → {app_f:.1f} (+{app_f - app_r:.1f}), page nue {nue_r:.1f} → "
              f"{nue_f:.1f} (+{nue_f - nue_r:.1f}) ; fil ouvert {statistics.median(rapports):.2f}× le plancher "
              f"[{', '.join(f'{r:.2f}' for r in rapports)}]{cible}", flush=True)
    print(f"  mémoire privée écrite du processus web {TOT} s après le fil dessiné : fenêtre "
          f"{med(apps, 2, 2):.1f}, page nue {med(nues, 2, 2):.1f}")
    print("  processus web, PSS par genre de projection, fil ouvert (médianes, Mo) :")
    for nom, series in (("fenêtre", apps), ("page nue", nues)):
        genres = sorted({k for s in series for k in s[1][3]})
        valeurs = {k: statistics.median(s[1][3].get(k, 0.0) for s in series) for k in genres}
        print(f"    {nom:9} " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(valeurs.items(), key=lambda x: -x[1])
                                         if v >= 0.5))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Answers of any shape in the real window, against the stand-in gateway (figures, not a test).

Each answer of a hostile corpus (deep quotes and lists, nested emphasis, runs of each inline delimiter, brackets,
backticks, angle brackets, many link definitions, a 1 MB line, a 5 MB table) is streamed in 64 KB pieces into a
fresh window: the time from Enter to the answer drawn whole, the longest stop of the page's main thread meanwhile
(the longest interval between two animation frames), the web process's peak memory above the page at rest, and
whether every letter and digit of the answer is on screen, in order (a table's rows past those drawn count once
the table says how many are left). The floor is markdown-it's own parse of the same text in the page's engine (the
bench's bare window with the app's engine settings, tests/outils/fenetre-nue.cpp), best of three.

Beside it, the engine's floor for showing the words at all: the same bare window draws the answer as plain text in
the thread's place (one text node, wrapped, scrolled to its end as the thread follows an answer), the same pieces
one a frame, from the first piece to the frame after the last; plus the window's own trip for an answer of one
word (Enter to the answer drawn: the message sent, the gateway's stream, the page's frames), which every answer
pays whatever its shape. That answer's memory peak is printed too: what the first answer costs a fresh page,
whatever it holds.

Goals: drawn within 3× the floor plus a 17 ms frame per piece; no stop over 100 ms; at most 20× the answer's size
and never more than 200 MB above the page at rest.

    bench/reponses.py [--build build] [--seulement NOM…]
"""
import argparse
import json
import os
import pathlib
import sys
import tempfile

from isolement import banc_fenetre  # noqa: E402

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/e2e"))
sys.path.insert(0, str(RACINE / "bench"))
PIECE = 64 * 1024
IMAGE_MS = 17


def corpus():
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


# Waits in the page for the answer drawn whole, recording the frames meanwhile; then checks its letters.
DIFFUSION = """
const [texte, fini] = arguments;
const champ = document.querySelector('.compositeur textarea');
const images = [];
const t0 = performance.now();
champ.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));
const lettres = (t) => t.replace(/[^\\p{L}\\p{N}]/gu, '');
const image = (t) => {
  images.push(t);
  const el = document.querySelector('.msg-qel .contenu');
  const fait = el && el.querySelector('.actions-msg') && !el.querySelector('[aria-busy]');
  if (!fait && performance.now() - t0 < 1200000) return requestAnimationFrame(image);
  const duree = performance.now() - t0;
  let pire = 0;
  for (let i = 1; i < images.length; i++) pire = Math.max(pire, images[i] - images[i - 1]);
  // What a definition or a link hides is not on screen: the definitions' lines and the link addresses.
  const attendu = lettres(texte.replace(/^\\[[^\\]]*\\]: .*$/gm, '').replace(/\\d+\\. /g, ''));
  const riche = el ? el.querySelector('.texte-riche') : null;
  const vu = lettres(riche ? riche.textContent : '');
  let k = 0, i = 0;
  for (; i < attendu.length; i++) { k = vu.indexOf(attendu[i], k); if (k === -1) break; k++; }
  const reste = riche && riche.querySelector('.reste-table');
  fini({duree, pire, images: images.length, montre: i, sur: attendu.length, fait: !!fait,
        reste: reste ? reste.textContent : null});
};
requestAnimationFrame(image);
"""


def memoire(pid, champ):
    try:
        for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if ligne.startswith(champ + ":"):
                return int(ligne.split()[1]) * 1024
    except OSError:
        return None
    return None


def une_reponse(bureau, nom, texte, geometrie=None):
    from parcours_outils import application, attendre_pastille, profil_isole, remplir, terminer_parcours
    etapes = [{"evenement": {"event": "message.delta", "delta": texte[i:i + PIECE]}}
              for i in range(0, len(texte), PIECE)]
    with profil_isole() as profil:
        terminer_parcours(profil)
        (profil.home / ".qel" / "passerelle-factice.json").write_text(
            json.dumps({"scenarios": [], "taches": [{"etapes": etapes + [{"fin": "completed"}]}]}), encoding="utf-8")
        with application(bureau, profil) as (app, s):
            attendre_pastille(s, "ok", "Prêt")
            web = next((e["pid"] for e in app.enfants() if e["nom"].startswith("WebKitWebProces")), None)
            repos = memoire(web, "VmRSS")
            if geometrie is not None:
                from conversation import GEOMETRIE
                geometrie.update(s.executer(GEOMETRIE))
            remplir(s, ".compositeur textarea", f"Réponse : {nom}")
            s.delais(script=1_300_000)
            r = s.executer_async(DIFFUSION, texte, delai=1300)
            r["pic"] = (memoire(web, "VmHWM") or 0) - (repos or 0)
            r["pieces"] = len(etapes)
            return r


PAGE_PLANCHER = """<!doctype html><html><head><meta charset="utf-8"><title>Plancher</title></head><body>
<script>$MARKDOWN_IT$</script>
<script type="application/json" id="textes">$TEXTES$</script>
<script>
const textes = JSON.parse(document.getElementById('textes').textContent);
const md = window.markdownit('default', {html: false, linkify: false, breaks: true});
const r = {};
for (const [nom, texte] of Object.entries(textes)) {
  let meilleur = Infinity;
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    md.parse(texte, {});
    meilleur = Math.min(meilleur, performance.now() - t0);
  }
  r[nom] = meilleur;
}
window.webkit.messageHandlers.banc.postMessage('qel-banc ' + JSON.stringify(r));
</script></body></html>"""


# The words as plain text in the thread's place, the answer's pieces one a frame: the engine's own cost to show them.
PAGE_TEXTE = """<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Texte seul</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: $FOND$; color: $COULEUR$; font: $POLICE$; }
.fil { position: absolute; overflow-y: auto; }
.texte { max-width: 732px; margin: 0 auto; padding: 8px 24px 24px; white-space: pre-wrap; overflow-wrap: anywhere; }
</style></head><body><div class="fil"></div>
<script type="application/json" id="donnees">$DONNEES$</script>
<script>
const D = JSON.parse(document.getElementById('donnees').textContent);
const zone = document.querySelector('.fil');
Object.assign(zone.style, {left: D.geo.x + 'px', top: D.geo.y + 'px', width: D.geo.l + 'px', height: D.geo.h + 'px'});
const image = () => new Promise((r) => requestAnimationFrame(r));
(async () => {
  const r = {};
  for (const [nom, texte] of Object.entries(D.textes)) {
    let meilleur = Infinity;
    for (let essai = 0; essai < 2; essai++) {
      const bloc = document.createElement('div');
      bloc.className = 'texte';
      const noeud = document.createTextNode('');
      bloc.append(noeud);
      zone.append(bloc);
      await image();
      const t0 = performance.now();
      for (let i = 0; i < texte.length; i += D.piece) {
        noeud.appendData(texte.slice(i, i + D.piece));
        zone.scrollTop = zone.scrollHeight;
        await image();
      }
      await image();
      meilleur = Math.min(meilleur, performance.now() - t0);
      bloc.remove();
      await image();
    }
    r[nom] = meilleur;
  }
  window.webkit.messageHandlers.banc.postMessage('qel-banc ' + JSON.stringify(r));
})();
</script></body></html>"""


def mesurer_page(bureau, nue, html, delai):
    """The figures a floor's page prints, shown in the bare window with the app's engine settings."""
    from harness import Profil
    from conversation import fenetre_nue, mesures_page_nue
    from mesure_demarrage import env_dessin
    with Profil() as profil, tempfile.TemporaryDirectory(prefix="qel-banc-reponses-") as dossier:
        dossier = pathlib.Path(dossier)
        page = dossier / "plancher.html"
        page.write_text(html, encoding="utf-8")
        with fenetre_nue(nue, page, profil, bureau, env_dessin("direct"), dossier) as (proc, sortie):
            return mesures_page_nue(proc, sortie, delai)


def planchers(bureau, nue, textes):
    umd = (RACINE / "web/node_modules/markdown-it/dist/browser/markdown-it.umd.min.js").read_text()
    return mesurer_page(bureau, nue, PAGE_PLANCHER.replace("$MARKDOWN_IT$", umd.replace("</script", "<\\/script"))
                        .replace("$TEXTES$", json.dumps(textes).replace("</", "<\\/")), 600)


def planchers_texte(bureau, nue, textes, geometrie):
    donnees = json.dumps({"geo": geometrie["geo"], "textes": textes, "piece": PIECE}).replace("</", "<\\/")
    return mesurer_page(bureau, nue, PAGE_TEXTE.replace("$FOND$", geometrie["fond"])
                        .replace("$COULEUR$", geometrie["couleur"]).replace("$POLICE$", geometrie["police"])
                        .replace("$DONNEES$", donnees), 900)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.environ.get("QEL_BUILD", str(RACINE / "build")))
    p.add_argument("--seulement", nargs="*")
    p.add_argument("--isole", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args()
    nue = banc_fenetre(__file__, a)
    from harness import Bureau
    from conversation import charge

    textes = {k: v for k, v in corpus().items() if not a.seulement or k in a.seulement}
    print(f"== Réponses hostiles, en morceaux de 64 Kio dans la vraie fenêtre ; charge {charge()}")
    with Bureau() as bureau:
        plancher = planchers(bureau, nue, textes)
        geometrie = {}
        temoin = une_reponse(bureau, "témoin", "Bonjour.", geometrie)
        trajet = temoin["duree"]
        texte_seul = planchers_texte(bureau, nue, textes, geometrie)
        print(f"  une réponse d’un mot dans la même fenêtre : le trajet (Entrée → réponse dessinée) "
              f"{trajet:.0f} ms, pic mémoire +{temoin['pic'] / 2**20:.0f} Mio")
        for nom, texte in textes.items():
            r = une_reponse(bureau, nom, texte)
            taille = len(texte.encode())
            objectif = 3 * plancher[nom] + IMAGE_MS * r["pieces"]
            memoire_max = min(20 * taille, 200 * 1024 * 1024)
            mots = "tous" if r["montre"] == r["sur"] else f"{r['montre']} sur {r['sur']}"
            tenu = r["fait"] and r["duree"] <= objectif and r["pire"] <= 100 and r["pic"] <= memoire_max
            print(f"  {nom:22} {taille / 1024:7.0f} Kio : dessinée en {r['duree']:7.0f} ms (plancher markdown-it "
                  f"{plancher[nom]:5.0f} ms, objectif ≤ {objectif:5.0f}), arrêt le plus long {r['pire']:5.0f} ms, "
                  f"pic mémoire +{r['pic'] / 2**20:5.0f} Mio (objectif ≤ {memoire_max / 2**20:.0f}), lettres à "
                  f"l’écran : {mots}" + (f" ; {r['reste']}" if r["reste"] else "")
                  + ("" if r["fait"] else " ; PAS FINIE") + f" — {'tenu' if tenu else 'manqué'} ; charge {charge()}")
            moteur = trajet + texte_seul[nom]
            print(f"  {'':22}   plancher du moteur : le texte seul en {texte_seul[nom]:.0f} ms + le trajet, "
                  f"{moteur:.0f} ms ; la fenêtre en {r['duree'] / moteur:.2f}×")


if __name__ == "__main__":
    main()

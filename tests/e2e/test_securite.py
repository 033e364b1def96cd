"""The page's security policy in the real window: inline scripts and scripts from elsewhere never run, images
and fonts given as data addresses load, and the page serves with exactly the expected policy; only the page's
main frame calls commands."""
import base64

from harness import BUILD, Application, Bureau, Pilote, Profil, appeler, attendre_page

POLITIQUE = ("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
             "media-src 'self' blob:; script-src 'self'; connect-src ipc: http://ipc.localhost")
PNG_1X1 = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")


def test_politique_de_securite():
    police = next((BUILD / "genere" / "web-dist" / "assets").glob("*.woff2"))
    with Bureau() as bureau, Profil() as profil:
        with Application(bureau, profil) as app, Pilote(app) as session:
            attendre_page(session)
            r = session.executer_async("""
                const [png, woff2, fini] = arguments;
                const violations = [];
                document.addEventListener('securitypolicyviolation',
                  (e) => violations.push({directive: e.effectiveDirective, politique: e.originalPolicy,
                                          bloque: e.blockedURI}));
                const resultat = {};
                const attendre = (ms) => new Promise((r) => setTimeout(r, ms));

                // An inline script, and a script from another origin.
                const enLigne = document.createElement('script');
                enLigne.textContent = 'window.__enLigne = true;';
                document.head.appendChild(enLigne);
                const ailleurs = document.createElement('script');
                ailleurs.src = 'https://exemple.invalid/script.js';
                ailleurs.onerror = () => { resultat.ailleurs = 'refusé'; };
                document.head.appendChild(ailleurs);
                // An event handler attribute is inline script too.
                const bouton = document.createElement('img');
                bouton.setAttribute('onerror', 'window.__attribut = true');
                bouton.src = 'data:image/png;base64,xx';
                document.body.appendChild(bouton);

                (async () => {
                  const img = new Image();
                  img.src = 'data:image/png;base64,' + png;
                  await img.decode();
                  resultat.image = img.naturalWidth;
                  const f = new FontFace('EssaiDonnees', 'url(data:font/woff2;base64,' + woff2 + ')');
                  await f.load();
                  resultat.police = f.status;
                  try { await fetch('https://exemple.invalid/'); resultat.fetch = 'passé'; }
                  catch (e) { resultat.fetch = 'refusé'; }
                  try { eval('1'); resultat.eval = 'passé'; } catch (e) { resultat.eval = 'refusé'; }
                  await attendre(300);
                  resultat.enLigne = window.__enLigne === true;
                  resultat.attribut = window.__attribut === true;
                  resultat.violations = violations;
                  fini(resultat);
                })().catch((e) => fini({erreur: String(e)}));
            """, PNG_1X1, base64.b64encode(police.read_bytes()).decode())
            assert "erreur" not in r, r
            assert r["enLigne"] is False
            assert r["attribut"] is False
            assert r["ailleurs"] == "refusé"
            assert r["image"] == 1
            assert r["police"] == "loaded"
            assert r["fetch"] == "refusé"
            assert r["eval"] == "refusé"
            directives = {v["directive"] for v in r["violations"]}
            assert {"script-src-elem", "connect-src"} <= directives, r["violations"]
            assert {v["politique"] for v in r["violations"]} == {POLITIQUE}
            assert any(v["bloque"].startswith("https://exemple.invalid") for v in r["violations"])


def test_seul_le_cadre_principal_appelle():
    # Every frame of the view has its own handler object, and a same-origin subframe's one reached the
    # commands. Each subframe here is same-origin with the page (frames with content of their own never load),
    # its handler called from the page.
    cadres = ["about:blank", "", "imbrique"]
    with Bureau() as bureau, Profil() as profil:
        with Application(bureau, profil) as app, Pilote(app) as session:
            attendre_page(session)
            for cadre in cadres:
                r = session.executer_async("""
                    const [cadre, fini] = arguments;
                    const f = document.createElement('iframe');
                    if (cadre === 'about:blank') f.src = cadre;
                    document.body.appendChild(f);
                    let w = f.contentWindow;
                    if (cadre === 'imbrique') {
                      const g = w.document.createElement('iframe');
                      w.document.body.appendChild(g);
                      w = g.contentWindow;
                    }
                    const canal = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.qel;
                    if (!canal) fini({absent: true});
                    else canal.postMessage({cmd: 'etat_qel', args: {}}).then(
                      (v) => fini({ok: v}), (e) => fini({erreur: e.message}));
                """, cadre)
                assert r == {"erreur": "Appel refusé : l’appel ne vient pas de la fenêtre principale de "
                                       "l’application."}, (cadre, r)
            # The page's own frame still calls.
            assert appeler(session, "etat_qel")["ok"]["versionApp"] == "0.1.5"

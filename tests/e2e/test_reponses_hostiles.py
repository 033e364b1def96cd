"""Answers of shapes no one would write by hand, streamed by the stand-in gateway into the real window: 100 KB of
nested emphasis leaves the page and the composer usable with every word on screen; quotes and lists nested
thousands deep show their words; an answer whose drawing fails (forced, under WebDriver only) shows as its
characters with a note while the rest of the page goes on. Screenshots under build/artefacts/<test>/."""
import json

from parcours_outils import application, attendre_js, attendre_pastille, capture, envoyer, terminer_parcours

EMPHASES = "*a " * 20000 + "b*" * 20000
PROFONDS = {
    "citations": ">" * 10000 + " au fond",
    "puces": "- " * 10000 + "x",
    "numeros": "1. " * 5000 + "y",
    "retraits": "\n".join("  " * i + f"- niveau{i}" for i in range(1000)),
}


def morceaux(texte, taille=4096):
    return [{"evenement": {"event": "message.delta", "delta": texte[i:i + taille]}}
            for i in range(0, len(texte), taille)]


def scripts(profil, *textes):
    """One run per text, in turn, each streaming it whole."""
    taches = [{"etapes": [*morceaux(t), {"fin": "completed"}]} for t in textes]
    (profil.home / ".qel" / "passerelle-factice.json").write_text(
        json.dumps({"scenarios": [], "taches": taches, "reponses": []}), encoding="utf-8")


# Whether the n-th answer (from 1) is finished and shows, in order, every letter and digit of the text (markup is
# no word; list numbers are markers, not text), with the whole page still there.
MONTRE = """
const [n, texte] = arguments;
const r = document.querySelectorAll('.msg-qel .contenu');
const el = r[n - 1];
// Finished, and drawn whole (a text that outran drawing is caught up over the next frames).
if (!el || !el.querySelector('.actions-msg') || el.querySelector('[aria-busy]')) return false;
const lettres = (t) => t.replace(/[^\\p{L}\\p{N}]/gu, '');
const attendu = lettres(texte.replace(/\\d+\\. /g, ''));
const vu = lettres(el.querySelector('.texte-riche, .texte-secours').textContent);
let k = 0;
for (let i = 0; i < attendu.length; i++) {
  k = vu.indexOf(attendu[i], k);
  if (k === -1) return {manque: i, sur: attendu.length};
  k++;
}
return {tout: true, page: !document.querySelector('.erreur-interface') && !!document.querySelector('.compositeur textarea')};
"""


def attendre_reponse(s, n, texte, delai=120):
    r = attendre_js(s, MONTRE, n, texte, delai=delai, message=f"réponse {n} entière")
    assert r == {"tout": True, "page": True}, r


def test_emphases_imbriquees(bureau, profil):
    terminer_parcours(profil)
    scripts(profil, EMPHASES, "Deuxième réponse, **bien** formée.")
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        envoyer(s, "Écris des étoiles")
        attendre_reponse(s, 1, EMPHASES)
        capture(s, "01-emphases")
        # The page took it: a second question is typed and answered, formatted.
        envoyer(s, "Et ensuite ?")
        attendre_reponse(s, 2, "Deuxième réponse, bien formée.", delai=30)
        assert s.executer("const r = document.querySelectorAll('.msg-qel .texte-riche');"
                          " return r[1].querySelector('strong').textContent;") == "bien"
        capture(s, "02-suite")


def test_imbrications_profondes(bureau, profil):
    terminer_parcours(profil)
    scripts(profil, *PROFONDS.values())
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        for n, (nom, texte) in enumerate(PROFONDS.items(), 1):
            envoyer(s, f"Imbrique des {nom}")
            attendre_reponse(s, n, texte)
            capture(s, f"{n:02}-{nom}")


def test_echec_d_un_message(bureau, profil):
    terminer_parcours(profil)
    scripts(profil, "Avant : **gras**.", "# PANNE-DE-TEST\n\nCe texte *reste* lisible.", "Après : `code`.")
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        s.executer("window.__QEL_ECHEC_RENDU_TEST__ = 'PANNE-DE-TEST';")
        envoyer(s, "Un")
        attendre_reponse(s, 1, "Avant : gras.", delai=30)
        envoyer(s, "Deux")
        secours = attendre_js(s, "const e = document.querySelector('.msg-qel .texte-secours');"
                                 " return e && e.textContent;", delai=30)
        assert "# PANNE-DE-TEST\n\nCe texte *reste* lisible." in secours
        assert "sans sa mise en forme" in secours
        envoyer(s, "Trois")
        attendre_reponse(s, 3, "Après : code.", delai=30)
        forme = s.executer("""
const r = [...document.querySelectorAll('.msg-qel .texte-riche')];
return {n: r.length, gras: r[0].querySelector('strong').textContent, code: r[2].querySelector('code').textContent,
        titre: !!r[1].querySelector('h2'), erreur: !!document.querySelector('.erreur-interface')};""")
        assert forme == {"n": 3, "gras": "gras", "code": "code", "titre": False, "erreur": False}, forme
        capture(s, "01-message-en-texte")

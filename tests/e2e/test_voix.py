"""Reading aloud in the real window: a sound the page holds in memory plays from an object (blob:) address, to its
end, under the page's security policy, the way the pieces of Qel's voice are played; the voice settings are saved;
Qel's voice from the stand-in gateway is prepared, paused, resumed, stopped, and replaced by the computer's."""
import json
import urllib.request

from harness import Application, Bureau, Pilote, Profil, attendre, attendre_page
from parcours_outils import (NBSP, application, appels, attendre_pastille, attendre_texte, capture, cliquer_texte,
                             espionner, lire_reglages, terminer_parcours, toasts)

# Half a second of silence as a WAV file (8 kHz, mono, 16 bits), made in the page.
_SON_EN_MEMOIRE = """
const fini = arguments[arguments.length - 1];
const echantillons = 4000;
const octets = new ArrayBuffer(44 + 2 * echantillons);
const v = new DataView(octets);
const ecrire = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
ecrire(0, 'RIFF'); v.setUint32(4, 36 + 2 * echantillons, true); ecrire(8, 'WAVE');
ecrire(12, 'fmt '); v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
v.setUint32(24, 8000, true); v.setUint32(28, 16000, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
ecrire(36, 'data'); v.setUint32(40, 2 * echantillons, true);

const violations = [];
document.addEventListener('securitypolicyviolation',
  (e) => violations.push({directive: e.effectiveDirective, bloque: e.blockedURI}));
const adresse = URL.createObjectURL(new Blob([octets]));
const audio = new Audio(adresse);
let rendu = false;
const rendre = (r) => { if (!rendu) { rendu = true; fini({...r, adresse, violations, temps: audio.currentTime}); } };
audio.onended = () => rendre({fin: 'ended'});
audio.onerror = () => rendre({fin: 'error', code: audio.error && audio.error.code});
audio.play().catch((e) => rendre({fin: 'refus', erreur: String(e)}));
setTimeout(() => rendre({fin: 'délai'}), 30000);
"""


def test_son_en_memoire_joue_sous_la_politique():
    with Bureau() as bureau, Profil() as profil:
        with Application(bureau, profil) as app, Pilote(app) as session:
            attendre_page(session)
            r = session.executer_async(_SON_EN_MEMOIRE)
            assert r["adresse"].startswith("blob:app://localhost/"), r
            assert r["violations"] == [], r
            assert r["fin"] == "ended", r
            assert r["temps"] >= 0.4, r


def test_reglages_voix_et_lecture(bureau, profil):
    terminer_parcours(profil, theme="clair")
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre_texte(s, "Vitesse de lecture")

        # The stand-in gateway offers its voice: the title reads "de Qel" once its capabilities are in (and "de
        # l’ordinateur" only until then), and "de l’ordinateur" for good once that voice is chosen.
        cliquer_texte(s, "Ordinateur", ".segmente button")
        attendre_texte(s, "Lecture avec la voix de l’ordinateur")
        s.executer("""
const curseur = document.querySelector('input[aria-label="Vitesse de lecture"]');
curseur.value = '1.3';
curseur.dispatchEvent(new Event('input', {bubbles: true}));""")
        attendre_texte(s, "1,3 ×")
        cliquer_texte(s, "Lire les nouvelles réponses à voix haute", "label.reglage", debut=True)
        attendre(lambda: {k: lire_reglages(profil)[k] for k in ("voixSource", "voixVitesse", "voixAuto")} ==
                 {"voixSource": "systeme", "voixVitesse": 1.3, "voixAuto": True}, 10, message="reglages.json")

        # The trial reads with this computer's voice, and the sidebar's bar follows it; a short sentence may be over
        # before a poll would see the bar, so the page notes every label it showed.
        s.executer("""
window.__barre = [];
new MutationObserver(() => {
  const libelle = document.querySelector('.controle-lecture .libelle-lecture');
  if (libelle && window.__barre.at(-1) !== libelle.textContent) window.__barre.push(libelle.textContent);
}).observe(document.body, {subtree: true, childList: true, characterData: true});""")
        cliquer_texte(s, "Essayer")
        barre = lambda: s.executer("return window.__barre;")
        attendre(lambda: barre() or toasts(s), 20, message="lecture ou refus")
        if toasts(s):
            assert toasts(s) == [{"texte": "Aucune voix n’est disponible sur cet ordinateur.", "erreur": True}]
        else:
            assert barre()[0] == "Voix de l’ordinateur", barre()
        capture(s, "reglages-voix")


def _voix(**voix):
    requete = urllib.request.Request("http://127.0.0.1:8642/__factice/sessions", method="POST",
                                     data=json.dumps({"voix": voix}).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(requete, timeout=10) as r:
        assert json.loads(r.read()) == {"ok": True}


def _demandes_voix():
    with urllib.request.urlopen("http://127.0.0.1:8642/__factice/journal", timeout=10) as r:
        return [json.loads(e["corps"]) for e in json.loads(r.read()) if e["chemin"] == "/v1/audio/speech"]


_SUIVRE_BARRE = """
window.__barre = [];
new MutationObserver(() => {
  const libelle = document.querySelector('.controle-lecture .libelle-lecture');
  const texte = libelle ? libelle.textContent : 'arrêt';
  // Until the reading starts there is no bar: another part of the page changing meanwhile (a check for updates
  // ending on a loaded machine) would otherwise record "arrêt" first.
  if (texte === 'arrêt' && window.__barre.length === 0) return;
  if (window.__barre.at(-1) !== texte) window.__barre.push(texte);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""

_SUIVRE_TOASTS = """
window.__toasts = [];
const relever = () => {
  for (const t of document.querySelectorAll('.toasts .toast')) {
    const texte = t.innerText.replace(/[ \\t\\n\\r\\f]+/g, ' ').replace(/^ | $/g, '');
    if (!window.__toasts.includes(texte)) window.__toasts.push(texte);
  }
};
relever();
new MutationObserver(relever).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def test_voix_de_qel(bureau, profil):
    terminer_parcours(profil, theme="clair")
    with application(bureau, profil) as (app, s):
        attendre_pastille(s, "ok", "Prêt")
        # Long enough that a loaded machine still pauses or stops the reading before the piece arrives.
        _voix(latence=25)
        cliquer_texte(s, "Réglages", ".nav-item")
        attendre_texte(s, "Lecture avec la voix de Qel")
        attendre_texte(s, "Edge (gratuite).")
        espionner(s)
        barre = lambda: s.executer("return window.__barre;")
        arrivees = lambda: [a for a in appels(s, "synthetiser_voix") if a["fini"]]

        # The piece is slow to come: the bar says so, a pause keeps it unstarted, "Reprendre" plays it to its end.
        s.executer(_SUIVRE_BARRE)
        cliquer_texte(s, "Essayer")
        attendre(lambda: barre()[:1] == ["Préparation de la voix…"], 10, message="préparation")
        capture(s, "01-preparation-voix-qel")
        cliquer_texte(s, "", ".controle-lecture button[aria-label='Mettre la lecture en pause']")
        attendre(lambda: len(arrivees()) == 1, 45, message="morceau reçu")
        assert barre() == ["Préparation de la voix…", "Lecture en pause"], barre()
        capture(s, "02-pause")
        cliquer_texte(s, "", ".controle-lecture button[aria-label='Reprendre la lecture']")
        attendre(lambda: barre()[-1] == "arrêt", 20, message="fin de la lecture")
        assert barre() == ["Préparation de la voix…", "Lecture en pause", "Voix de Qel", "arrêt"], barre()
        assert _demandes_voix() == [{"input": "Bonjour, je suis Qel. Voici la voix qui vous lira mes réponses.",
                                     "response_format": "wav", "speed": 1.0}]
        assert not toasts(s)

        # Stopped while the piece is on its way: its late answer plays nothing.
        s.executer(_SUIVRE_BARRE)
        cliquer_texte(s, "Essayer")
        attendre(lambda: barre()[:1] == ["Préparation de la voix…"], 10, message="préparation")
        cliquer_texte(s, "", ".controle-lecture button[aria-label='Arrêter la lecture']")
        attendre(lambda: len(arrivees()) == 2, 45, message="morceau arrivé après l’arrêt")
        assert barre() == ["Préparation de la voix…", "arrêt"], barre()

        # Qel's voice unavailable: the computer's voice takes over with one toast in the page's life, or the page
        # says plainly that this computer has none.
        _voix(indisponible="toujours")
        # Toasts go by on their own time: each one is taken as it shows, not read once at the end.
        s.executer(_SUIVRE_TOASTS)
        vus_js = lambda: s.executer("return window.__toasts;")
        for _ in range(2):
            s.executer(_SUIVRE_BARRE)
            cliquer_texte(s, "Essayer")
            # Read by the computer's voice to its end, or no voice at all: said by a toast, without a bar.
            attendre(lambda: barre()[-1:] == ["arrêt"] or any(t.startswith("Aucune voix") for t in vus_js()),
                     20, message="fin de l’essai")
        attendre(vus_js, 20, message="toast de l’essai")
        vus = vus_js()
        remplace = [t for t in vus if t.endswith("La voix de l’ordinateur la remplace.")]
        assert remplace == [] or remplace == [f"Voix de Qel indisponible{NBSP}: No TTS provider configured "
                                              "La voix de l’ordinateur la remplace."], vus
        if not remplace:
            assert set(vus) == {"Aucune voix n’est disponible sur cet ordinateur."}, vus

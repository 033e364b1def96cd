"""Reading aloud in the real window: a sound the page holds in memory plays from an object (blob:) address, to its
end, under the page's security policy, the way the pieces of Qel's voice are played."""
from harness import Application, Bureau, Pilote, Profil, attendre_page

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

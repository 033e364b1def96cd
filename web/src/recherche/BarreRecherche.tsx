// The find bar over the conversation (Ctrl+F): the text, the matches' count, next and previous, Escape to close.
// The engine finds only what is drawn: while older messages are not, the bar says so and offers to draw them.
import './recherche.css';
import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { annoncer } from '../commun/annonce';
import { Icone } from '../composants';
import { typo } from '../typo';
import { CHARGER_TOUT } from '../conversations/ListeFil';
import { chercher, finirRecherche, rangSuivant, RESULTATS_MAX, texteCompte, type Sens } from './recherche';

const DUREE_ANNONCE_MS = 4000;
const DELAI_FRAPPE_MS = 300;

interface Compte {
  index: number;
  nombre: number;
}

const zoneFil = () => document.querySelector<HTMLElement>('.fil.defile');
const restants = () => Number(zoneFil()?.dataset.restants ?? 0);

// The engine finds in the whole window: the find field itself, the sidebar's titles, the header. What it found
// outside the thread is counted here, from the same text, to be taken from its count and stepped over.
function horsDuFil(texte: string): number {
  const cherche = texte.toLocaleLowerCase('fr');
  const fil = zoneFil();
  let n = 0;
  const compter = (t: string) => {
    const s = t.toLocaleLowerCase('fr');
    for (let i = s.indexOf(cherche); i >= 0; i = s.indexOf(cherche, i + cherche.length)) n++;
  };
  const dehors = (e: Element | null) => !!e && !fil?.contains(e) && e.getClientRects().length > 0;
  const marche = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = marche.nextNode(); t; t = marche.nextNode()) if (dehors(t.parentElement)) compter(t.nodeValue ?? '');
  for (const c of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea'))
    if (c.type !== 'password' && dehors(c)) compter(c.value);
  return n;
}

// Whether the engine's current match is in the thread (or nothing says where it is).
function dansLeFil(): boolean {
  const s = document.getSelection();
  const fil = zoneFil();
  return !s || s.rangeCount === 0 || !fil || fil.contains(s.anchorNode);
}

// The older elements not drawn yet, followed as they are drawn.
function useRestants(): number {
  const [n, setN] = useState(restants);
  useEffect(() => {
    let observe: Element | null = null;
    const lire = () => setN(restants());
    const attributs = new MutationObserver(lire);
    // The thread's area comes and goes with the conversation shown: looked for again when the page changes.
    const page = new MutationObserver(() => {
      const z = zoneFil();
      if (z === observe) return;
      attributs.disconnect();
      observe = z;
      if (z) attributs.observe(z, { attributes: true, attributeFilter: ['data-restants'] });
      lire();
    });
    const principal = document.querySelector('main') ?? document.body;
    page.observe(principal, { childList: true, subtree: true });
    observe = zoneFil();
    if (observe) attributs.observe(observe, { attributes: true, attributeFilter: ['data-restants'] });
    return () => {
      attributs.disconnect();
      page.disconnect();
    };
  }, []);
  return n;
}

// The bar's search: the text, the count, which answer counts (the newest request's only), stepping, closing,
// and drawing the whole thread to search it again.
function useRechercheFil(champ: RefObject<HTMLInputElement | null>, surFermer: () => void) {
  const [texte, setTexte] = useState('');
  const [compte, setCompte] = useState<Compte | null>(null);
  const demande = useRef(0);
  // The place the last step asked for will leave, until the engine has answered it.
  const attendu = useRef<Compte | null>(null);
  const frappe = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const nonCharges = useRestants();
  const chargement = useRef(false);

  const fini = useRef(false);
  useEffect(() => {
    champ.current?.focus();
    return () => {
      clearTimeout(frappe.current);
      if (!fini.current) void finirRecherche();
    };
  }, []);
  const fermer = () => {
    fini.current = true;
    void finirRecherche().then(surFermer);
  };

  const dire = (c: Compte) => annoncer(texteCompte(c.index, c.nombre), DUREE_ANNONCE_MS);

  const lancer = async (t: string, sens: Sens, avant: Compte | null) => {
    const numero = ++demande.current;
    if (sens === 'nouvelle') attendu.current = null;
    // Nothing to find: the count goes; the engine's find is left as it is, as ending it would take the focus.
    if (t.trim() === '') {
      setCompte(null);
      return;
    }
    try {
      let r = await chercher(t, sens);
      const total = sens === 'nouvelle' ? (r.nombre ?? 0) : null;
      // A match outside the thread is stepped over, in the direction asked, at most once round.
      for (let pas = 0; r.trouve && !dansLeFil() && pas < (total ?? avant?.nombre ?? 0) + 2; pas++) {
        if (numero !== demande.current) return;
        r = await chercher(t, sens === 'precedente' ? 'precedente' : 'suivante');
      }
      if (numero !== demande.current) return;
      // The engine may have selected the text in this very field: the caret goes back to its end, or the next key
      // typed would replace what is there.
      const c0 = champ.current;
      if (c0 && document.activeElement === c0) c0.setSelectionRange(c0.value.length, c0.value.length);
      const dansFil = total === null ? 0 : total > RESULTATS_MAX ? total : Math.max(0, total - horsDuFil(t));
      const nombre = sens === 'nouvelle' ? dansFil : r.trouve ? (avant?.nombre ?? 0) : 0;
      const c = { index: rangSuivant(avant?.index ?? 0, nombre, sens), nombre };
      attendu.current = c;
      setCompte(c);
      dire(c);
    } catch {
      if (numero !== demande.current) return;
      attendu.current = null;
      setCompte(null);
    }
  };

  // Drawn at last, the whole thread is searched again from its first match.
  useEffect(() => {
    if (nonCharges === 0 && chargement.current) {
      chargement.current = false;
      void lancer(texte, 'nouvelle', null);
    }
  }, [nonCharges]);

  // Keys pressed faster than the engine answers each move it once: the next step counts from where the step
  // before leaves the place, not from the count last drawn, or two quick steps back would show the first's place.
  const aller = (sens: Sens) => {
    const avant = attendu.current ?? compte;
    if (!avant || avant.nombre === 0) return;
    attendu.current = { index: rangSuivant(avant.index, avant.nombre, sens), nombre: avant.nombre };
    void lancer(texte, sens, avant);
  };

  // Looked for once the typing pauses: the engine's find, which also sees this field, moves the selection under
  // the keys of a user still typing.
  const taper = (t: string) => {
    setTexte(t);
    clearTimeout(frappe.current);
    demande.current++;
    attendu.current = null;
    frappe.current = setTimeout(() => void lancer(t, 'nouvelle', null), DELAI_FRAPPE_MS);
  };
  const chargerTout = () => {
    chargement.current = true;
    zoneFil()?.dispatchEvent(new Event(CHARGER_TOUT));
    champ.current?.focus();
  };
  return { texte, compte, nonCharges, fermer, aller, taper, chargerTout };
}

export function BarreRecherche({ surFermer }: { surFermer: () => void }) {
  const champ = useRef<HTMLInputElement>(null);
  const { texte, compte, nonCharges, fermer, aller, taper, chargerTout } = useRechercheFil(champ, surFermer);

  return (
    <div
      class="barre-recherche"
      role="search"
      aria-label="Rechercher dans la conversation"
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        fermer();
      }}
    >
      <div class="ligne-recherche">
        <Icone nom="search" taille={16} />
        <input
          ref={champ}
          type="search"
          class="saisie"
          aria-label="Rechercher dans la conversation"
          aria-keyshortcuts="Enter Shift+Enter Escape"
          placeholder="Rechercher…"
          maxLength={200}
          value={texte}
          onInput={(e) => taper(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              aller(e.shiftKey ? 'precedente' : 'suivante');
            }
          }}
        />
        <span class="compte-recherche t-sub" aria-hidden="true">
          {compte ? texteCompte(compte.index, compte.nombre) : ''}
        </span>
        <button
          type="button"
          class="icone-btn"
          title="Résultat précédent (Maj+Entrée)"
          aria-label="Résultat précédent"
          aria-keyshortcuts="Shift+Enter"
          disabled={!compte || compte.nombre === 0}
          onClick={() => aller('precedente')}
        >
          <Icone nom="chevron-up" taille={16} />
        </button>
        <button
          type="button"
          class="icone-btn"
          title="Résultat suivant (Entrée)"
          aria-label="Résultat suivant"
          aria-keyshortcuts="Enter"
          disabled={!compte || compte.nombre === 0}
          onClick={() => aller('suivante')}
        >
          <Icone nom="chevron-down" taille={16} />
        </button>
        <button
          type="button"
          class="icone-btn"
          title="Fermer la recherche (Échap)"
          aria-label="Fermer la recherche"
          aria-keyshortcuts="Escape"
          onClick={fermer}
        >
          <Icone nom="x" taille={16} />
        </button>
      </div>
      {nonCharges > 0 && (
        <p class="note-recherche t-sub">
          {typo`Les messages plus anciens ne sont pas encore chargés : la recherche ne les voit pas.`}{' '}
          <button type="button" class="btn texte petit" onClick={chargerTout}>
            Charger toute la conversation
          </button>
        </p>
      )}
    </div>
  );
}

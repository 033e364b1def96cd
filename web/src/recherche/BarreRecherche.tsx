// The find bar over the conversation (Ctrl+F): the text, the matches' count, next and previous, Escape to close.
// The engine finds only what is drawn: while older messages are not, the bar says so and offers to draw them.
import './recherche.css';
import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { annoncer } from '../commun/annonce';
import { Icone } from '../composants';
import { typo } from '../typo';
import { CHARGER_TOUT } from '../conversations/ListeFil';
import { chercher, finirRecherche, RESULTATS_MAX, texteCompte, type Sens } from './recherche';
import { compterHorsDuFil, FilCherche, selectionDansLeFil, zoneFil } from './filCherche';

const DUREE_ANNONCE_MS = 4000;
const DELAI_FRAPPE_MS = 300;
// The thread changed under the bar (an answer written, older messages drawn): counted again once it rests.
const DELAI_RECOMPTE_MS = 500;

interface Compte {
  index: number;
  nombre: number;
}

const restants = () => Number(zoneFil()?.dataset.restants ?? 0);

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

// The bar lies over the thread's top: while it is open the thread gets that much room above its first message, so
// that every match can be scrolled out from under it; the reader's place is kept (the view's content does not move
// unless it was at the very top, where it makes the room).
const CLASSE_SOUS_BARRE = 'sous-recherche';
function useEspaceSousLaBarre(barre: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    let zone: HTMLElement | null = null;
    let espace = 0;
    const poser = (z: HTMLElement | null, px: number) => {
      if (zone && zone !== z) {
        zone.classList.remove(CLASSE_SOUS_BARRE);
        zone.style.removeProperty('--recherche-dessus');
        if (zone.scrollTop > 0) zone.scrollTop -= espace;
        espace = 0;
      }
      zone = z;
      if (!z || px === espace) return;
      const haut = z.scrollTop;
      z.classList.add(CLASSE_SOUS_BARRE);
      z.style.setProperty('--recherche-dessus', `${px}px`);
      if (haut > 0) z.scrollTop = haut + px - espace;
      espace = px;
    };
    const mesurer = () => {
      const z = zoneFil();
      const b = barre.current;
      if (!z || !b) return poser(z, 0);
      poser(z, Math.max(0, Math.ceil(b.getBoundingClientRect().bottom - z.getBoundingClientRect().top)));
    };
    mesurer();
    const taille = typeof ResizeObserver === 'function' ? new ResizeObserver(mesurer) : null;
    if (barre.current) taille?.observe(barre.current);
    // The thread's area comes and goes with the conversation shown.
    const page = new MutationObserver(() => {
      if (zoneFil() !== zone) mesurer();
    });
    page.observe(document.querySelector('main') ?? document.body, { childList: true, subtree: true });
    return () => {
      taille?.disconnect();
      page.disconnect();
      poser(null, 0);
    };
  }, []);
}

// The bar's search: the text, the count, one request with the engine at a time, stepping, closing, and drawing
// the whole thread to search it again.
//
// The engine steps from the page's selection, and the field needs that selection for its caret: before each
// request the selection is put back on the match on screen (or, for a new text, where the reader is), and after
// the answer the match is kept, marked and the caret given back to the field. The count is the engine's, less what
// it finds outside the thread; the match's rank is its place among the thread's matches.
function useRechercheFil(
  champ: RefObject<HTMLInputElement | null>,
  barre: RefObject<HTMLElement | null>,
  texteInitial: string,
  surTexte: (texte: string) => void,
  surFermer: () => void,
) {
  const [texte, setTexte] = useState(texteInitial);
  const [compte, setCompte] = useState<Compte | null>(null);
  const fil = useRef<FilCherche | null>(null);
  fil.current ??= new FilCherche();
  // Each new text ends what was asked for the one before; steps wait for the request before them.
  const generation = useRef(0);
  const file = useRef<Promise<void>>(Promise.resolve());
  const enVol = useRef(0);
  const frappe = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Requests asked for and not answered yet, the typing's pending one included: the bar says it is busy meanwhile.
  const enAttente = useRef(0);
  const [occupee, setOccupee] = useState(false);
  const changerAttente = (n: number) => {
    enAttente.current += n;
    setOccupee(enAttente.current > 0);
  };
  const nonCharges = useRestants();
  const chargement = useRef(false);
  const texteRef = useRef(texte);
  texteRef.current = texte;
  const compteRef = useRef(compte);
  compteRef.current = compte;

  const dire = (c: Compte) => annoncer(texteCompte(c.index, c.nombre), DUREE_ANNONCE_MS);

  // After a step the match is brought into view and its place said; a count made again because the thread changed
  // leaves the view where the reader has it.
  const montrer = (t: string, nombreMoteur: number, pas: boolean) => {
    const f = fil.current!;
    const dansFil = nombreMoteur > RESULTATS_MAX ? nombreMoteur : Math.max(0, nombreMoteur - compterHorsDuFil(t));
    const rang = f.marquer(t, pas ? barre.current : null);
    const c = { index: dansFil === 0 ? 0 : rang, nombre: dansFil };
    if (c.nombre > 0 && c.nombre <= RESULTATS_MAX) c.index = Math.min(c.index, c.nombre);
    setCompte(c);
    if (pas) dire(c);
  };

  const demander = (t: string, sens: Sens): Promise<void> => {
    const gen = generation.current;
    changerAttente(1);
    const travail = async () => {
      if (gen !== generation.current) return changerAttente(-1);
      enVol.current++;
      // The field's own selection, given back once the engine has moved the page's: as it was, or at the end of
      // what was typed meanwhile. Without it the next key typed would go nowhere, or replace what the field holds
      // when the engine's match was in it. A match in the field also takes the focus there: a user who had moved on
      // (to the bar's buttons) keeps their place.
      const c0 = champ.current;
      const avant = c0 && { valeur: c0.value, debut: c0.selectionStart ?? 0, fin: c0.selectionEnd ?? 0 };
      const focusAvant = document.activeElement;
      const rendreLeChamp = () => {
        if (!c0 || !avant) return;
        if (
          focusAvant instanceof HTMLElement &&
          focusAvant !== c0 &&
          focusAvant.isConnected &&
          document.activeElement === c0
        )
          focusAvant.focus({ preventScroll: true });
        if (c0.value === avant.valeur) c0.setSelectionRange(avant.debut, avant.fin);
        else c0.setSelectionRange(c0.value.length, c0.value.length);
      };
      try {
        const f = fil.current!;
        f.placerDepart(sens);
        let r = await chercher(t, sens);
        // A match outside the thread (the find field, a title in the sidebar) is stepped over, in the direction
        // asked, at most once round what the engine finds.
        for (let pas = 0; r.trouve && !selectionDansLeFil() && pas <= Math.min(r.nombre, RESULTATS_MAX); pas++) {
          if (gen !== generation.current) return;
          r = await chercher(t, sens === 'precedente' ? 'precedente' : 'suivante');
        }
        if (gen !== generation.current) return;
        f.retenir(r.trouve ? selectionDansLeFil() : null);
        montrer(t, r.nombre, true);
      } catch {
        if (gen !== generation.current) return;
        fil.current!.retenir(null);
        setCompte(null);
      } finally {
        rendreLeChamp();
        enVol.current--;
        changerAttente(-1);
      }
    };
    file.current = file.current.then(travail, travail);
    return file.current;
  };

  const nouvelle = (t: string) => {
    generation.current++;
    if (t.trim() === '') {
      // Nothing to find: the count and the marks go; the engine's find is left as it is, as ending it would take
      // the focus.
      fil.current!.retenir(null);
      fil.current!.marquer('', null);
      setCompte(null);
      return;
    }
    void demander(t, 'nouvelle');
  };

  const fini = useRef(false);
  useEffect(() => {
    const c = champ.current;
    c?.focus();
    // Opened again: the last text, selected so that typing replaces it, and looked for at once.
    if (c && texteInitial) {
      c.select();
      nouvelle(texteInitial);
    }
    return () => {
      clearTimeout(frappe.current);
      generation.current++;
      fil.current?.fermer();
      if (!fini.current) void finirRecherche();
    };
  }, []);

  // What the thread shows changed: the matches are counted again by the engine and marked again, the match on
  // screen keeping its place when it is still there.
  useEffect(() => {
    let minuterie: ReturnType<typeof setTimeout> | undefined;
    const recompter = () => {
      const t = texteRef.current;
      if (!compteRef.current || t.trim() === '' || enVol.current > 0) return;
      const gen = generation.current;
      chercher(t, 'compte').then(
        (r) => {
          if (gen === generation.current && enVol.current === 0) montrer(t, r.nombre, false);
        },
        () => {},
      );
    };
    const desabonner = fil.current!.surChangement(() => {
      clearTimeout(minuterie);
      minuterie = setTimeout(recompter, DELAI_RECOMPTE_MS);
    });
    return () => {
      clearTimeout(minuterie);
      desabonner();
    };
  }, []);

  const fermer = () => {
    fini.current = true;
    generation.current++;
    fil.current?.fermer();
    void finirRecherche().then(surFermer);
  };

  // Drawn at last, the whole thread is searched again.
  useEffect(() => {
    if (nonCharges === 0 && chargement.current) {
      chargement.current = false;
      nouvelle(texte);
    }
  }, [nonCharges]);

  // Each key counts a step, taken once the step before is answered, from where it left the engine.
  const aller = (sens: 'suivante' | 'precedente') => {
    if (!compte || compte.nombre === 0) return;
    void demander(texte, sens);
  };

  // Looked for once the typing pauses: the engine's find, which also sees this field, moves the selection under
  // the keys of a user still typing.
  const taper = (t: string) => {
    setTexte(t);
    surTexte(t);
    if (frappe.current === undefined) changerAttente(1);
    clearTimeout(frappe.current);
    generation.current++;
    frappe.current = setTimeout(() => {
      frappe.current = undefined;
      changerAttente(-1);
      nouvelle(t);
    }, DELAI_FRAPPE_MS);
  };
  const chargerTout = () => {
    chargement.current = true;
    zoneFil()?.dispatchEvent(new Event(CHARGER_TOUT));
    champ.current?.focus();
  };
  return { texte, compte, occupee, nonCharges, fermer, aller, taper, chargerTout };
}

export interface ProprietesBarreRecherche {
  surFermer: () => void;
  // The text of the bar's last opening, kept by the window, and where the bar tells it of each change.
  texteInitial?: string;
  surTexte?: (texte: string) => void;
}

export function BarreRecherche({ surFermer, texteInitial = '', surTexte = () => {} }: ProprietesBarreRecherche) {
  const champ = useRef<HTMLInputElement>(null);
  const barre = useRef<HTMLDivElement>(null);
  useEspaceSousLaBarre(barre);
  const { texte, compte, occupee, nonCharges, fermer, aller, taper, chargerTout } = useRechercheFil(
    champ,
    barre,
    texteInitial,
    surTexte,
    surFermer,
  );

  return (
    <div
      ref={barre}
      class="barre-recherche"
      role="search"
      aria-label="Rechercher dans la conversation"
      aria-busy={occupee || undefined}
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

// The page's stores: the page's own (depot.ts), each open conversation's (conversations/controleur.ts) and a
// feature's small one, apart from them. A store's state is replaced whole at each change and every listener is told
// after it; a component selects from it with a hook that draws it again only when its selection changed.
import { useEffect, useLayoutEffect, useReducer, useRef } from 'preact/hooks';

let lots = 0;
const differes = new Set<() => void>();

// Changes made by `f` are each applied at once (the state read inside sees them) but every store's listeners hear
// of them once, at the end: a burst of run events costs the selectors one pass, not one per event.
export function enLot(f: () => void): void {
  lots++;
  try {
    f();
  } finally {
    lots--;
    if (lots === 0)
      for (const prevenir of differes) {
        differes.delete(prevenir);
        prevenir();
      }
  }
}

// A store tells its listeners now, or at the end of the burst under way.
export function prevenirApres(prevenir: () => void): void {
  if (lots > 0) differes.add(prevenir);
  else prevenir();
}

export interface Source<E> {
  lire(): E;
  abonner(rappel: () => void): () => void;
}

export interface Magasin<E> extends Source<E> {
  // Merges the changes into an object state, or replaces the state with what `f` makes of it.
  changer(changements: Partial<E> | ((etat: E) => E)): void;
  // Back to the state it started with.
  reinitialiser(): void;
  // The selector must return a part of the state or a plain value, never a fresh object.
  use<T>(selecteur: (etat: E) => T): T;
}

// The selection of a store's state; the component is drawn again when it changes.
export function useSelection<E, T>(source: Source<E>, selecteur: (etat: E) => T): T {
  const [, rafraichir] = useReducer((n: number) => n + 1, 0);
  const valeur = selecteur(source.lire());
  const dernier = useRef({ selecteur, valeur });
  dernier.current = { selecteur, valeur };
  useLayoutEffect(() => {
    const verifier = () => {
      if (!Object.is(dernier.current.selecteur(source.lire()), dernier.current.valeur)) rafraichir(0);
    };
    verifier();
    return source.abonner(verifier);
  }, [source]);
  return valeur;
}

// Follows a selection without drawing anything: `reagir` hears each change of it, with the value before. For what
// only acts on a change (a reading, a request): a selection read by `useSelection` would render the component,
// and all it holds, at each change of it.
export function useSuivi<E, T>(source: Source<E>, selecteur: (etat: E) => T, reagir: (valeur: T, avant: T) => void) {
  const dernier = useRef({ selecteur, reagir });
  dernier.current = { selecteur, reagir };
  useEffect(() => {
    let valeur = dernier.current.selecteur(source.lire());
    return source.abonner(() => {
      const suite = dernier.current.selecteur(source.lire());
      if (Object.is(suite, valeur)) return;
      const avant = valeur;
      valeur = suite;
      dernier.current.reagir(suite, avant);
    });
  }, [source]);
}

export function creerMagasin<E extends object>(initial: E): Magasin<E> {
  let etat = initial;
  const abonnes = new Set<() => void>();
  const prevenir = () => {
    for (const rappel of [...abonnes]) rappel();
  };
  const magasin: Magasin<E> = {
    lire: () => etat,
    abonner(rappel) {
      abonnes.add(rappel);
      return () => {
        abonnes.delete(rappel);
      };
    },
    changer(changements) {
      const suite = typeof changements === 'function' ? changements(etat) : { ...etat, ...changements };
      if (suite === etat) return;
      etat = suite;
      prevenirApres(prevenir);
    },
    reinitialiser() {
      etat = initial;
      prevenirApres(prevenir);
    },
    use: (selecteur) => useSelection(magasin, selecteur),
  };
  return magasin;
}

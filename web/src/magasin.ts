// The page's stores: the page's own (depot.ts) and a feature's small one, apart from it. A store's state is
// replaced whole at each change and every listener is told after it; a component selects from it with a hook
// that draws it again only when its selection changed.
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';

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
      etat = typeof changements === 'function' ? changements(etat) : { ...etat, ...changements };
      prevenir();
    },
    reinitialiser() {
      etat = initial;
      prevenir();
    },
    use: (selecteur) => useSelection(magasin, selecteur),
  };
  return magasin;
}

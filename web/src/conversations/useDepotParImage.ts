// A store selection read at most once per animation frame: a fast run folds each event into the store at once,
// and the screens that follow it draw the result of all the events of a frame in one render.
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { depot, type EtatDepot } from '../depot';

export function useDepotParImage<T>(selecteur: (e: EtatDepot) => T): T {
  const [, rafraichir] = useReducer((n: number) => n + 1, 0);
  const valeur = selecteur(depot.lire());
  const dernier = useRef({ selecteur, valeur });
  dernier.current = { selecteur, valeur };
  useLayoutEffect(() => {
    let image: number | null = null;
    const verifier = () => {
      image = null;
      if (!Object.is(dernier.current.selecteur(depot.lire()), dernier.current.valeur)) rafraichir(0);
    };
    const planifier = () => {
      image ??= requestAnimationFrame(verifier);
    };
    verifier();
    const fin = depot.abonner(planifier);
    return () => {
      fin();
      if (image !== null) cancelAnimationFrame(image);
    };
  }, []);
  return valeur;
}

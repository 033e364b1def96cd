// A store selection read at most once per animation frame: a fast run folds each event into its conversation at once,
// and the screens that follow it draw the result of all the events of a frame in one render. The first change
// after a quiet frame is read at once: a thread just loaded, or the end of a task, is drawn in the frame that
// comes next rather than one frame later.
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import type { Source } from '../magasin';

export function useParImage<E, T>(source: Source<E>, selecteur: (e: E) => T): T {
  const [, rafraichir] = useReducer((n: number) => n + 1, 0);
  const valeur = selecteur(source.lire());
  const dernier = useRef({ selecteur, valeur });
  dernier.current = { selecteur, valeur };
  useLayoutEffect(() => {
    // The frame opened by the last change read, and whether a change came since.
    let image: number | null = null;
    let enAttente = false;
    const verifier = () => {
      if (!Object.is(dernier.current.selecteur(source.lire()), dernier.current.valeur)) rafraichir(0);
    };
    const finImage = () => {
      image = null;
      if (!enAttente) return;
      enAttente = false;
      verifier();
      image = requestAnimationFrame(finImage);
    };
    const planifier = () => {
      if (image !== null) {
        enAttente = true;
        return;
      }
      verifier();
      image = requestAnimationFrame(finImage);
    };
    verifier();
    const fin = source.abonner(planifier);
    return () => {
      fin();
      if (image !== null) cancelAnimationFrame(image);
    };
  }, [source]);
  return valeur;
}

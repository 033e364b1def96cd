import { useLayoutEffect } from 'preact/hooks';

// Nearer the bottom than this, the reader follows it.
export const SUIVI_PX = 240;

// The thread follows its bottom whenever its column grows (a new element, or an answer drawn over several
// frames) and the reader was near the bottom before that growth; a reader who scrolled up stays where they are.
// Growth is seen once laid out, at most once a frame, and followed at once: a smooth scroll towards a bottom
// that moves every frame never reaches it.
type Ref<T> = { readonly current: T | null };

export function useSuiviDuBas(
  defile: Ref<HTMLElement>,
  colonne: Ref<HTMLElement>,
  fin: Ref<HTMLElement>,
  filVide: boolean,
  // The conversation shown: another one starts from where the thread put the view (its end, or where the reader
  // left it), not from where the reader was in the one before.
  cle: string,
): void {
  useLayoutEffect(() => {
    const boite = defile.current;
    const interieur = colonne.current;
    if (!boite || !interieur || typeof ResizeObserver !== 'function') return;
    // From nothing: a thread that appears (opened, or the first message) shows its end.
    let hauteur = 0;
    // The view itself gets shorter when a toast takes its room above the composer: a reader at the bottom stays.
    let vue = boite.clientHeight;
    // Where the reader was last seen and whether that was near the bottom. Growth is followed only when nothing
    // moved the view since: older messages drawn above keep the reader's place by moving it, and Home takes the
    // reader to the top, in the same frame as the growth they cause.
    let haut = 0;
    let pres = true;
    const noter = () => {
      haut = boite.scrollTop;
      pres = boite.scrollHeight - boite.scrollTop - boite.clientHeight < SUIVI_PX;
    };
    const observateur = new ResizeObserver(() => {
      const nouvelle = interieur.offsetHeight;
      const grandit = nouvelle > hauteur || boite.clientHeight < vue;
      hauteur = nouvelle;
      vue = boite.clientHeight;
      if (grandit && pres && boite.scrollTop === haut) {
        fin.current?.scrollIntoView({ block: 'end', behavior: 'instant' });
      }
      noter();
    });
    // The event of a scroll made here can come after the column grew again: read then, it would find the reader
    // far from the new bottom and stop following for good. Only a move from where the view was left counts.
    const defilement = () => {
      if (boite.scrollTop !== haut) noter();
    };
    // Where the thread put the view as it opened.
    noter();
    observateur.observe(interieur);
    observateur.observe(boite);
    boite.addEventListener('scroll', defilement, { passive: true });
    return () => {
      observateur.disconnect();
      boite.removeEventListener('scroll', defilement);
    };
  }, [filVide, cle]);
}

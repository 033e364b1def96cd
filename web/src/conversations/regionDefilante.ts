// A box of an answer that scrolls on its own (a wide table, a code block with long lines) is a stop of the keyboard
// while it overflows, named, so that the arrows scroll it once focused; a box that fits stays out of the Tab
// order. A table's frame also says which of its edges hides columns (classes read by the stylesheet).
import { useLayoutEffect } from 'preact/hooks';

interface Suivi {
  nom: string;
  // The element whose classes say which edges hide content, if any.
  cadre: HTMLElement | null;
}

const suivies = new WeakMap<Element, Suivi>();
let observateur: ResizeObserver | null = null;

export function majRegion(boite: HTMLElement): void {
  const suivi = suivies.get(boite);
  if (!suivi) return;
  const large = boite.scrollWidth > boite.clientWidth + 1;
  const deborde = large || boite.scrollHeight > boite.clientHeight + 1;
  // A box that stops overflowing while focused keeps its stop: taking it away would drop the focus.
  if (deborde && !boite.hasAttribute('tabindex')) {
    boite.tabIndex = 0;
    boite.setAttribute('role', 'group');
    boite.setAttribute('aria-label', suivi.nom);
  } else if (!deborde && boite.hasAttribute('tabindex') && document.activeElement !== boite) {
    boite.removeAttribute('tabindex');
    boite.removeAttribute('role');
    boite.removeAttribute('aria-label');
  } else if (deborde && boite.getAttribute('aria-label') !== suivi.nom) boite.setAttribute('aria-label', suivi.nom);
  const cadre = suivi.cadre;
  if (cadre) {
    cadre.classList.toggle('large', large);
    cadre.classList.toggle('cache-debut', large && Math.abs(boite.scrollLeft) > 1);
    cadre.classList.toggle(
      'cache-fin',
      large && Math.abs(boite.scrollLeft) + boite.clientWidth < boite.scrollWidth - 1,
    );
  }
}

// Measured after every render of the block (its content changed) and whenever its box changes size (the window,
// the zoom). One observer for every box of the page.
export function useRegionDefilante(
  boite: { readonly current: HTMLElement | null },
  nom: string,
  cadre?: { readonly current: HTMLElement | null },
): void {
  useLayoutEffect(() => {
    const e = boite.current;
    if (!e) return;
    suivies.set(e, { nom, cadre: cadre?.current ?? null });
    majRegion(e);
  });
  useLayoutEffect(() => {
    const e = boite.current;
    if (!e || typeof ResizeObserver === 'undefined') return;
    observateur ??= new ResizeObserver((entrees) => {
      for (const entree of entrees) majRegion(entree.target as HTMLElement);
    });
    observateur.observe(e);
    return () => observateur?.unobserve(e);
  }, []);
}

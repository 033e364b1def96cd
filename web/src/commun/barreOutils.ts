// A toolbar is one stop of the keyboard, however many controls it holds: Tab reaches the control last used (the
// first, at first), the left and right arrows go from control to control, Home and End to the ends. Its controls
// may change under it (a speaker that becomes pause and stop while it reads): the stop, and the focus when the
// control that had it goes, pass to the control now in its place.
import type { RefObject } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { focusTombe } from './focus';

const CONTROLES = 'button:not(:disabled)';

const controles = (barre: HTMLElement) => [...barre.querySelectorAll<HTMLElement>(CONTROLES)];

// The control that Tab reaches, the one at `rang` among those available (the last when fewer), every other one
// out of the Tab order.
function placer(barre: HTMLElement, rang: number): HTMLElement | null {
  const liste = controles(barre);
  const arret = liste[Math.max(0, Math.min(rang, liste.length - 1))] ?? null;
  for (const c of barre.querySelectorAll<HTMLElement>('button')) {
    const ordre = c === arret ? 0 : -1;
    if (c.tabIndex !== ordre) c.tabIndex = ordre;
  }
  return arret;
}

export function cibleBarre(liste: readonly HTMLElement[], actif: Element | null, touche: string): number | null {
  const i = liste.indexOf(actif as HTMLElement);
  if (i < 0) return null;
  switch (touche) {
    case 'ArrowRight':
      return Math.min(i + 1, liste.length - 1);
    case 'ArrowLeft':
      return Math.max(i - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return liste.length - 1;
    default:
      return null;
  }
}

export function useBarreOutils(barre: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const b = barre.current;
    if (!b) return;
    let rang = 0;
    // Whether the focus is in the bar: kept when the control that had it is taken out of the page.
    let dedans = false;
    placer(b, rang);
    const surFocus = (e: FocusEvent) => {
      const liste = controles(b);
      const i = liste.indexOf(e.target as HTMLElement);
      dedans = true;
      if (i >= 0) placer(b, (rang = i));
    };
    const surSortie = (e: FocusEvent) => {
      const vers = e.relatedTarget;
      if (vers instanceof Node && b.contains(vers)) return;
      const quitte = e.target as Element;
      // Sent elsewhere, or taken away with its control: the latter is known once the change is made.
      queueMicrotask(() => {
        if (quitte.isConnected) dedans = false;
      });
    };
    const surTouche = (e: KeyboardEvent) => {
      if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      const liste = controles(b);
      const i = cibleBarre(liste, document.activeElement, e.key);
      if (i === null) return;
      e.preventDefault();
      placer(b, (rang = i))?.focus();
    };
    const observateur = new MutationObserver(() => {
      const arret = placer(b, rang);
      if (dedans && arret && focusTombe()) arret.focus();
    });
    observateur.observe(b, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
    b.addEventListener('focusin', surFocus);
    b.addEventListener('focusout', surSortie);
    b.addEventListener('keydown', surTouche);
    return () => {
      observateur.disconnect();
      b.removeEventListener('focusin', surFocus);
      b.removeEventListener('focusout', surSortie);
      b.removeEventListener('keydown', surTouche);
    };
  }, []);
}

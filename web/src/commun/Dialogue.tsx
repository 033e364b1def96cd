import './dialogue.css';
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const FOCALISABLES =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href], summary, [tabindex]';

// What Tab reaches inside `boite`, in order: not what a closed disclosure hides, nor what only a script focuses
// (the unchecked radios of a group, whose one stop is the checked radio).
export function tabulables(boite: HTMLElement): HTMLElement[] {
  return [...boite.querySelectorAll<HTMLElement>(FOCALISABLES)].filter((el) => {
    // A summary is a stop of its own, whatever tabIndex some engines report for it.
    const ordre = el.tagName === 'SUMMARY' && !el.hasAttribute('tabindex') ? 0 : el.tabIndex;
    if (ordre < 0 || el.closest('[hidden], [inert]')) return false;
    for (let d = el.closest('details'); d && boite.contains(d); d = d.parentElement?.closest('details') ?? null)
      if (!d.open && !(el.tagName === 'SUMMARY' && el.parentElement === d)) return false;
    return true;
  });
}

// The open modal dialogs, newest last. Their keys are listened to on the whole document: a button that turns
// disabled or goes away (a send that failed) drops the focus to the page's body, out of the dialog's own keys,
// and from there Tab would walk the page under the dialog.
interface Ouvert {
  fermer: () => void;
  boite: () => HTMLElement | null;
}
const ouverts: Ouvert[] = [];

// Tab and Shift+Tab go round inside the newest dialog; from outside it, they enter it at its first or last stop.
function garderFocus(e: KeyboardEvent, boite: HTMLElement) {
  const elements = tabulables(boite);
  if (elements.length === 0) {
    e.preventDefault();
    return;
  }
  const premier = elements[0];
  const dernier = elements[elements.length - 1];
  const actif = document.activeElement;
  if (!(actif instanceof Node) || !boite.contains(actif)) {
    e.preventDefault();
    (e.shiftKey ? dernier : premier).focus();
  } else if (e.shiftKey && actif === premier) {
    e.preventDefault();
    dernier.focus();
  } else if (!e.shiftKey && actif === dernier) {
    e.preventDefault();
    premier.focus();
  }
}

// WebKitGTK names Shift+Tab "Unidentified" (GTK's own key for it, ISO_Left_Tab), with the Tab key's code.
export const estTab = (e: KeyboardEvent) => e.key === 'Tab' || (e.key === 'Unidentified' && e.keyCode === 9);

function surTouche(e: KeyboardEvent) {
  const dessus = ouverts[ouverts.length - 1];
  if (!dessus || e.defaultPrevented) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    dessus.fermer();
  } else if (estTab(e) && !e.altKey && !e.ctrlKey && !e.metaKey) {
    const boite = dessus.boite();
    if (boite) garderFocus(e, boite);
  }
}

// Escape closes the newest dialog wherever the focus is. `boite` gives the element Tab stays in, when there is one.
export function useEchapDialogue(fermer: () => void, boite: () => HTMLElement | null = () => null): void {
  const actuel = useRef(fermer);
  actuel.current = fermer;
  useEffect(() => {
    const entree = { fermer: () => actuel.current(), boite };
    ouverts.push(entree);
    if (ouverts.length === 1) document.addEventListener('keydown', surTouche, true);
    return () => {
      ouverts.splice(ouverts.indexOf(entree), 1);
      if (ouverts.length === 0) document.removeEventListener('keydown', surTouche, true);
    };
  }, []);
}

// A modal dialog: the focus goes to its first stop, stays inside it, and comes back to the element that had it
// before when it closes, unless what closed it sent the focus somewhere on purpose (a deleted row's neighbour).
// `alerte`: a dialog that asks to confirm something that cannot be taken back. `decritPar`: the ids of the texts
// that say what is asked, read with the dialog's name as it opens.
export function Dialogue({
  nom,
  fermer,
  classe,
  alerte = false,
  decritPar,
  children,
}: {
  nom: string;
  fermer: () => void;
  classe?: string;
  alerte?: boolean;
  decritPar?: string;
  children: ComponentChildren;
}) {
  const boite = useRef<HTMLDivElement>(null);
  useEchapDialogue(fermer, () => boite.current);
  useEffect(() => {
    const avant = document.activeElement as HTMLElement | null;
    const b = boite.current;
    if (b) tabulables(b)[0]?.focus();
    return () => {
      const actif = document.activeElement;
      const laissee = actif === null || actif === document.body || (b?.contains(actif) ?? false);
      if (laissee && avant?.isConnected) avant.focus();
    };
  }, []);
  return (
    <div class="voile" onClick={(e) => e.target === e.currentTarget && fermer()}>
      <div
        class={classe ? `dialogue ${classe}` : 'dialogue'}
        role={alerte ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-label={nom}
        aria-describedby={decritPar}
        ref={boite}
      >
        {children}
      </div>
    </div>
  );
}

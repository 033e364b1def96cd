import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const FOCALISABLES =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href]';

// Tab and Shift+Tab go round inside a modal dialog.
function garderFocus(e: KeyboardEvent, boite: HTMLElement | null) {
  const elements = boite ? [...boite.querySelectorAll<HTMLElement>(FOCALISABLES)] : [];
  if (elements.length === 0) return;
  const premier = elements[0];
  const dernier = elements[elements.length - 1];
  if (e.shiftKey && document.activeElement === premier) {
    e.preventDefault();
    dernier.focus();
  } else if (!e.shiftKey && document.activeElement === dernier) {
    e.preventDefault();
    premier.focus();
  }
}

// The open modal dialogs, newest last. Escape closes the newest wherever the focus is: a button that turns
// disabled or goes away (a send that failed) drops the focus to the page's body, out of the dialog's own keys.
const ouverts: { fermer: () => void }[] = [];

function surEchap(e: KeyboardEvent) {
  if (e.key !== 'Escape' || e.defaultPrevented || ouverts.length === 0) return;
  e.preventDefault();
  e.stopPropagation();
  ouverts[ouverts.length - 1].fermer();
}

export function useEchapDialogue(fermer: () => void): void {
  const actuel = useRef(fermer);
  actuel.current = fermer;
  useEffect(() => {
    const entree = { fermer: () => actuel.current() };
    ouverts.push(entree);
    if (ouverts.length === 1) document.addEventListener('keydown', surEchap, true);
    return () => {
      ouverts.splice(ouverts.indexOf(entree), 1);
      if (ouverts.length === 0) document.removeEventListener('keydown', surEchap, true);
    };
  }, []);
}

// A modal dialog: the focus goes to its first field and comes back where it was when it closes.
export function Dialogue({
  nom,
  fermer,
  classe,
  children,
}: {
  nom: string;
  fermer: () => void;
  classe?: string;
  children: ComponentChildren;
}) {
  const boite = useRef<HTMLDivElement>(null);
  useEchapDialogue(fermer);
  useEffect(() => {
    const avant = document.activeElement as HTMLElement | null;
    boite.current?.querySelector<HTMLElement>(FOCALISABLES)?.focus();
    return () => {
      if (avant?.isConnected) avant.focus();
    };
  }, []);
  return (
    <div
      class="voile"
      onClick={(e) => e.target === e.currentTarget && fermer()}
      onKeyDown={(e) => {
        if (e.key === 'Tab') garderFocus(e, boite.current);
      }}
    >
      <div
        class={classe ? `dialogue ${classe}` : 'dialogue'}
        role="dialog"
        aria-modal="true"
        aria-label={nom}
        ref={boite}
      >
        {children}
      </div>
    </div>
  );
}

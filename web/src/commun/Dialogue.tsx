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
        if (e.key === 'Escape') {
          e.stopPropagation();
          fermer();
        } else if (e.key === 'Tab') {
          garderFocus(e, boite.current);
        }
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

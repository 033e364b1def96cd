import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const tombe = (actif: Element | null) =>
  actif === null || actif === document.body || (actif as HTMLButtonElement).disabled === true;

// Whether the focus is nowhere a key can act: on the page's body, or on a control that turned disabled.
export const focusTombe = (): boolean => tombe(document.activeElement);

// Once the change under way is drawn, the focus goes to what `cible` names, unless the user put it somewhere.
export function rendreFocusApres(cible: () => HTMLElement | null | undefined): void {
  requestAnimationFrame(() => {
    if (!focusTombe()) return;
    const suite = cible();
    if (suite && !tombe(suite)) suite.focus();
  });
}

// An area whose controls change under the focus (a button that turns disabled while it works, or gives way to
// the next one): when the focus was in the area and falls out of reach, it goes to what `cible` names now. A
// focus the user moved elsewhere, by keyboard or mouse, is left where it is.
export function useFocusRetenu(
  zone: RefObject<HTMLElement | null>,
  cible: (zone: HTMLElement) => HTMLElement | null | undefined,
): void {
  const dedans = useRef(false);
  useEffect(() => {
    const dans = (n: unknown) => n instanceof Node && (zone.current?.contains(n) ?? false);
    dedans.current = dans(document.activeElement);
    const ailleurs = (e: Event) => {
      dedans.current = dans(e.target);
    };
    document.addEventListener('focusin', ailleurs);
    document.addEventListener('mousedown', ailleurs);
    return () => {
      document.removeEventListener('focusin', ailleurs);
      document.removeEventListener('mousedown', ailleurs);
    };
  }, []);
  useEffect(() => {
    const z = zone.current;
    if (!z || !dedans.current || !tombe(document.activeElement)) return;
    const suite = cible(z);
    if (suite && !tombe(suite)) suite.focus();
  });
}

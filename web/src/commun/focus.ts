import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const tombe = (actif: Element | null) =>
  actif === null || actif === document.body || (actif as HTMLButtonElement).disabled === true;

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

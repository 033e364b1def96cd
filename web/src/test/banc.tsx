// Test bench of the screens: one host element, the provider over a fake bridge, the toasts.
// The bridge the screens get is chosen with `utiliserPont` (test/pontCourant.ts).
import { render, type ComponentChildren } from 'preact';
import { act } from 'preact/test-utils';
import { PileToasts } from '../commun/PileToasts';
import { FournisseurQel } from '../racine/FournisseurQel';

export async function patienter(tours = 12): Promise<void> {
  for (let i = 0; i < tours; i++) await act(async () => {});
}

export interface Banc {
  readonly hote: HTMLElement;
  monter(contenu: ComponentChildren): Promise<void>;
  demonter(): void;
}

export function creerBanc(): Banc {
  let hote: HTMLElement | null = null;
  const banc: Banc = {
    get hote() {
      if (!hote) {
        hote = document.createElement('div');
        document.body.append(hote);
      }
      return hote;
    },
    async monter(contenu) {
      const h = banc.hote;
      await act(async () => {
        render(
          <FournisseurQel chargement={null}>
            {contenu}
            <PileToasts />
          </FournisseurQel>,
          h,
        );
      });
      await patienter();
    },
    demonter() {
      if (!hote) return;
      const h = hote;
      act(() => render(null, h));
      h.remove();
      hote = null;
    },
  };
  return banc;
}

export const boutons = (racine: ParentNode) => [...racine.querySelectorAll('button')];

export function bouton(racine: ParentNode, texte: string): HTMLButtonElement {
  // By its text, its label, or its tooltip (an icon's button is named by it).
  const b = boutons(racine).find(
    (x) => x.textContent?.trim() === texte || x.getAttribute('aria-label') === texte || x.title === texte,
  );
  if (!b)
    throw new Error(
      `pas de bouton « ${texte} » parmi : ${boutons(racine)
        .map((x) => x.textContent)
        .join(' | ')}`,
    );
  return b;
}

export const textesBoutons = (racine: ParentNode) => boutons(racine).map((b) => b.textContent?.trim());

export const toasts = (racine: ParentNode) =>
  [...racine.querySelectorAll('.toast')].map((t) => ({
    texte: t.querySelector('.texte-toast')?.textContent ?? '',
    erreur: t.classList.contains('erreur'),
  }));

export async function cliquer(element: HTMLElement): Promise<void> {
  await act(() => element.click());
  await patienter();
}

// Types into a field as the user does: the value changes, then the input event fires.
export async function saisir(champ: HTMLInputElement | HTMLSelectElement, valeur: string): Promise<void> {
  await act(() => {
    champ.value = valeur;
    champ.dispatchEvent(new Event(champ instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
  await patienter(2);
}

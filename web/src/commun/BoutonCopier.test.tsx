import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bouton, cliquer, creerBanc, patienter, toasts } from '../test/banc';
import { pontFactice } from '../test/pontFactice';
import { utiliserPont } from '../test/pontCourant';
import { BoutonCopier, DUREE_COPIE_MS } from './BoutonCopier';

const banc = creerBanc();
afterEach(() => {
  banc.demonter();
  delete (navigator as { clipboard?: unknown }).clipboard;
  for (const r of document.querySelectorAll('.annonces-page')) r.remove();
  vi.useRealTimers();
});

function pressePapiers(ecrire?: (t: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', {
    value: ecrire ? { writeText: vi.fn(ecrire) } : undefined,
    configurable: true,
  });
  return navigator.clipboard as unknown as { writeText: ReturnType<typeof vi.fn> } | undefined;
}

async function monter(icone = false, pont = pontFactice()) {
  utiliserPont(pont);
  await banc.monter(<BoutonCopier texte={'```\nls\n```'} icone={icone} />);
  return pont;
}

const annonce = () => document.querySelector('.annonces-page[aria-live="polite"]')?.textContent ?? '';

describe('BoutonCopier', () => {
  it("draws the mark of a code block's button with the stylesheet, never an SVG element", async () => {
    await monter();
    expect(banc.hote.querySelector('svg')).toBeNull();
    expect(banc.hote.querySelector('.icone-copier[aria-hidden="true"]')).not.toBeNull();
    banc.demonter();
    await monter(true);
    expect(banc.hote.querySelector('svg')).not.toBeNull();
  });

  it('copies the text as written, says "Copié" to the eye and to a screen reader, then is back', async () => {
    const pp = pressePapiers(() => Promise.resolve());
    await monter();
    vi.useFakeTimers();
    await cliquer(bouton(banc.hote, 'Copier'));
    expect(pp!.writeText).toHaveBeenCalledWith('```\nls\n```');
    expect(bouton(banc.hote, 'Copié').tagName).toBe('BUTTON');
    expect(annonce()).toBe('Copié');
    await act(() => {
      vi.advanceTimersByTime(DUREE_COPIE_MS);
    });
    expect(bouton(banc.hote, 'Copier')).toBeTruthy();
    expect(annonce()).toBe('');
  });

  it('the icon form is named by its tooltip alone, which then is no description repeating its name', async () => {
    pressePapiers(() => Promise.resolve());
    await monter(true);
    const b = bouton(banc.hote, 'Copier');
    expect([b.getAttribute('aria-label'), b.title]).toEqual([null, 'Copier']);
    await cliquer(b);
    expect([b.getAttribute('aria-label'), b.title]).toEqual([null, 'Copié']);
  });

  it.each([
    ['refuses', () => Promise.reject(new DOMException('not allowed', 'NotAllowedError'))],
    ['is missing', undefined],
  ])('when the web clipboard %s, the program’s own command copies', async (_, ecrire) => {
    pressePapiers(ecrire);
    const pont = await monter();
    await cliquer(bouton(banc.hote, 'Copier'));
    expect(pont.copierTexte).toHaveBeenCalledWith('```\nls\n```');
    expect(annonce()).toBe('Copié');
  });

  it('a copy that fails both ways says why in an error toast, and nothing claims it was copied', async () => {
    pressePapiers(() => Promise.reject(new DOMException('not allowed', 'NotAllowedError')));
    await monter(
      false,
      pontFactice({ copierTexte: () => Promise.reject('Le presse-papiers n’est pas accessible ici.') }),
    );
    await cliquer(bouton(banc.hote, 'Copier'));
    await patienter();
    expect(toasts(banc.hote)).toEqual([
      { texte: 'Je n’ai pas pu copier\u00a0: Le presse-papiers n’est pas accessible ici.', erreur: true },
    ]);
    expect(bouton(banc.hote, 'Copier')).toBeTruthy();
    expect(annonce()).toBe('');
  });
});

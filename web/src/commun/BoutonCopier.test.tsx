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
  vi.useRealTimers();
});

function pressePapiers(ecrire?: (t: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', {
    value: ecrire ? { writeText: vi.fn(ecrire) } : undefined,
    configurable: true,
  });
  return navigator.clipboard as unknown as { writeText: ReturnType<typeof vi.fn> } | undefined;
}

async function monter(icone = false) {
  utiliserPont(pontFactice());
  await banc.monter(<BoutonCopier texte={'```\nls\n```'} icone={icone} />);
}

const annonce = () => banc.hote.querySelector('[role="status"]')!.textContent;

describe('BoutonCopier', () => {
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

  it('the icon form names itself in its label and tooltip', async () => {
    pressePapiers(() => Promise.resolve());
    await monter(true);
    const b = bouton(banc.hote, 'Copier');
    expect([b.getAttribute('aria-label'), b.title]).toEqual(['Copier', 'Copier']);
    await cliquer(b);
    expect([b.getAttribute('aria-label'), b.title]).toEqual(['Copié', 'Copié']);
  });

  it.each([
    ['refused', () => Promise.reject(new DOMException('not allowed', 'NotAllowedError')), 'refusé la copie'],
    ['missing', undefined, 'pas accessible'],
  ])('a clipboard %s says so in an error toast, and nothing claims it was copied', async (_, ecrire, raison) => {
    pressePapiers(ecrire);
    await monter();
    await cliquer(bouton(banc.hote, 'Copier'));
    await patienter();
    const [t] = toasts(banc.hote);
    expect(t.erreur).toBe(true);
    expect(t.texte).toContain(raison);
    expect(bouton(banc.hote, 'Copier')).toBeTruthy();
    expect(annonce()).toBe('');
  });
});

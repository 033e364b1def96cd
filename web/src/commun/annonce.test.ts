import { afterEach, describe, expect, it, vi } from 'vitest';
import { annoncer, preparerAnnonces } from './annonce';

afterEach(() => vi.useRealTimers());

describe('annoncer', () => {
  it('says each announcement as a node added to its region, the same words twice included, then takes it away', () => {
    vi.useFakeTimers();
    preparerAnnonces();
    const region = document.querySelector<HTMLElement>('.annonces-page[aria-live="assertive"]')!;
    expect(region.getAttribute('role')).toBeNull();
    const ajouts: string[] = [];
    const observateur = new MutationObserver((l) => {
      for (const m of l) for (const n of m.addedNodes) ajouts.push(n.textContent ?? '');
    });
    observateur.observe(region, { childList: true, subtree: true, characterData: true });
    annoncer('Votre accord est attendu', 1000, 'assertive');
    annoncer('Votre accord est attendu', 1000, 'assertive');
    return Promise.resolve().then(() => {
      observateur.disconnect();
      expect(ajouts).toEqual(['Votre accord est attendu', 'Votre accord est attendu']);
      expect(region.children).toHaveLength(1);
      expect(document.querySelector('.annonces-page[aria-live="polite"]')?.textContent).toBe('');
      vi.advanceTimersByTime(1000);
      expect(region.textContent).toBe('');
    });
  });
});

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The engine's find, answered by hand: each step resolves when the test says so. It also finds the text typed in
// the bar's own field, which the bar takes from its count: 4 found, 3 in the thread.
const attentes: { sens: string; resoudre: () => void }[] = [];
vi.mock('./recherche', async (original) => ({
  ...(await original<typeof import('./recherche')>()),
  chercher: (_texte: string, sens: string) =>
    new Promise((resoudre) =>
      attentes.push({
        sens,
        resoudre: () => resoudre(sens === 'nouvelle' ? { trouve: true, nombre: 4 } : { trouve: true }),
      }),
    ),
  finirRecherche: () => Promise.resolve(),
}));

const { BarreRecherche } = await import('./BarreRecherche');

const compte = () => document.querySelector('.compte-recherche')?.textContent;
// The engine's pending steps answered; then the count the bar draws once it has taken them.
const repondreTout = async (attendu: string) => {
  for (const a of attentes.splice(0)) a.resoudre();
  await vi.waitFor(() => expect(compte()).toBe(attendu), { timeout: 10_000 });
};

const touche = (shiftKey: boolean) =>
  act(() => {
    document
      .querySelector('.barre-recherche input')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', shiftKey, bubbles: true }));
  });

describe('BarreRecherche', () => {
  let hote: HTMLElement;
  beforeEach(() => {
    document.body.innerHTML = '<main><div class="fil defile"></div></main>';
    hote = document.createElement('div');
    document.body.append(hote);
  });
  afterEach(() => {
    render(null, hote);
    attentes.length = 0;
  });

  it('counts every step of keys pressed faster than the engine answers', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    act(() => render(<BarreRecherche surFermer={() => {}} />, hote));
    const champ = document.querySelector<HTMLInputElement>('.barre-recherche input')!;
    act(() => {
      champ.value = 'farine';
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => {
      vi.advanceTimersByTime(400);
    });
    vi.useRealTimers();
    await repondreTout('1 sur 3');

    // Two steps back before the engine has answered the first: 1 → 3 → 2, as the engine goes.
    touche(true);
    touche(true);
    expect(attentes.map((a) => a.sens)).toEqual(['precedente', 'precedente']);
    await repondreTout('2 sur 3');

    // One more step forward, answered at once: from where the engine is.
    touche(false);
    await repondreTout('3 sur 3');
  });
});

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The engine's find, played by hand on the page's own selection, as WebKit's works: a new text from the selection's
// start, a step from the selection, round the matches; answered when the test says so. It finds the thread's
// "girafe" and also the one typed in the bar's own field, which the bar takes from its count: 4 found, 3 in the
// thread. A caret put in a field moves the page's selection into the field, as in the engine.
const attentes: { sens: string; resoudre: () => void }[] = [];
const matches = () => {
  const trouves: Range[] = [];
  const marche = document.createTreeWalker(document.querySelector('.fil-interieur')!, NodeFilter.SHOW_TEXT);
  for (let t = marche.nextNode(); t; t = marche.nextNode()) {
    const i = (t.nodeValue ?? '').toLowerCase().indexOf('girafe');
    if (i < 0) continue;
    const r = document.createRange();
    r.setStart(t, i);
    r.setEnd(t, i + 6);
    trouves.push(r);
  }
  return trouves;
};
// The index of the match the engine selected last (the caret then given back to the field moves the selection).
let choix = -1;
const choisie = () => choix;
function jouer(sens: string) {
  const s = document.getSelection()!;
  const tous = matches();
  if (sens === 'compte') return { trouve: tous.length > 0, nombre: tous.length + 1 };
  const depuis = s.rangeCount > 0 ? s.getRangeAt(0) : null;
  const dansFil = !!depuis && document.querySelector('.fil')!.contains(depuis.startContainer);
  const apres = (m: Range, strict: boolean) => {
    const c = m.compareBoundaryPoints(Range.START_TO_START, depuis!);
    return strict ? c > 0 : c >= 0;
  };
  let m: Range | undefined;
  if (!dansFil) m = sens === 'precedente' ? tous[tous.length - 1] : tous[0];
  else if (sens === 'precedente') m = [...tous].reverse().find((x) => !apres(x, false)) ?? tous[tous.length - 1];
  else m = tous.find((x) => apres(x, sens === 'suivante' && !depuis!.collapsed)) ?? tous[0];
  choix = tous.indexOf(m);
  s.removeAllRanges();
  s.addRange(m);
  return { trouve: true, nombre: tous.length + 1 };
}
vi.mock('./recherche', async (original) => ({
  ...(await original<typeof import('./recherche')>()),
  chercher: (_texte: string, sens: string) =>
    new Promise((resoudre) => attentes.push({ sens, resoudre: () => resoudre(jouer(sens)) })),
  finirRecherche: () => Promise.resolve(),
}));

const { BarreRecherche } = await import('./BarreRecherche');

const compte = () => document.querySelector('.compte-recherche')?.textContent;
// The engine's pending request answered; then the count the bar draws once it has taken it.
const repondre = async (attendu: string) => {
  await vi.waitFor(() => expect(attentes.length).toBe(1), { timeout: 10_000 });
  attentes.shift()!.resoudre();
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
  const selectionRange = HTMLInputElement.prototype.setSelectionRange;
  beforeEach(() => {
    document.body.innerHTML =
      '<main><div class="fil defile"><div class="fil-interieur"><p>Une girafe passe.</p><p>Un zèbre.</p>' +
      '<p>Deux girafes.</p><p>La Girafe dort.</p></div></div></main>';
    hote = document.createElement('div');
    document.body.append(hote);
    HTMLInputElement.prototype.setSelectionRange = function (this: HTMLInputElement, ...args) {
      selectionRange.apply(this, args);
      const r = document.createRange();
      r.setStartBefore(this);
      r.collapse(true);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(r);
    };
  });
  afterEach(() => {
    render(null, hote);
    attentes.length = 0;
    choix = -1;
    HTMLInputElement.prototype.setSelectionRange = selectionRange;
  });

  it('steps from the match on screen, one request at a time, and counts where the engine is', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    act(() => render(<BarreRecherche surFermer={() => {}} />, hote));
    const champ = document.querySelector<HTMLInputElement>('.barre-recherche input')!;
    act(() => {
      champ.focus();
      champ.value = 'girafe';
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => {
      vi.advanceTimersByTime(400);
    });
    vi.useRealTimers();
    await repondre('1 sur 3');
    expect(choisie()).toBe(0);

    // Two steps forward before the engine has answered the first: the second waits for it, and each moves the
    // engine one match on, from the match, not from the field's caret.
    touche(false);
    touche(false);
    await repondre('2 sur 3');
    expect(choisie()).toBe(1);
    await repondre('3 sur 3');
    expect(choisie()).toBe(2);
    // Back, then round the end.
    touche(true);
    await repondre('2 sur 3');
    expect(choisie()).toBe(1);
    touche(false);
    await repondre('3 sur 3');
    touche(false);
    await repondre('1 sur 3');
    expect(choisie()).toBe(0);
  });

  it('counts again when the thread changes under it, the match on screen keeping its rank while it is there', async () => {
    act(() => render(<BarreRecherche surFermer={() => {}} texteInitial="girafe" />, hote));
    await repondre('1 sur 3');
    // An answer written at the end: one match more, counted by the engine once the thread rests.
    act(() => {
      const p = document.createElement('p');
      p.textContent = 'Une girafe de plus.';
      document.querySelector('.fil-interieur')!.append(p);
    });
    await vi.waitFor(() => expect(attentes.map((a) => a.sens)).toEqual(['compte']), { timeout: 10_000 });
    await repondre('1 sur 4');
    expect(choisie()).toBe(0);
    // Another conversation: the match on screen is gone, its matches are counted, and a step goes to the first.
    act(() => {
      document.querySelector('.fil-interieur')!.innerHTML = '<p>Une girafe.</p><p>Deux girafes.</p>';
    });
    await vi.waitFor(() => expect(attentes.map((a) => a.sens)).toEqual(['compte']), { timeout: 10_000 });
    await repondre('2 résultats');
    touche(false);
    await repondre('1 sur 2');
    expect(choisie()).toBe(0);
  });

  it('opens again on its last text, looked for at once', async () => {
    act(() => render(<BarreRecherche surFermer={() => {}} texteInitial="girafe" />, hote));
    const champ = document.querySelector<HTMLInputElement>('.barre-recherche input')!;
    expect(champ.value).toBe('girafe');
    await vi.waitFor(() => expect(attentes.map((a) => a.sens)).toEqual(['nouvelle']));
    await repondre('1 sur 3');
  });
});

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSuivi } from './magasin';
import type { EntreeJournal } from './types';

type Module = typeof import('./depot');
let m: Module;

beforeEach(async () => {
  vi.resetModules();
  m = await import('./depot');
});

const entree = (t: number): EntreeJournal => ({ t, type: 'outil', titre: `e${t}`, etat: 'qel', runId: 'r' });

describe('store', () => {
  it('starts on a fresh new-conversation key, and ids stay unique', () => {
    expect(m.depot.lire().courant).toMatch(/^nouvelle-[0-9a-z]+-[0-9a-z]+$/);
    const ids = new Set(Array.from({ length: 50 }, () => m.nouvelId('x')));
    expect(ids.size).toBe(50);
  });

  it('calls every listener in subscription order, once per function, even without a change', () => {
    const ordre: string[] = [];
    const a = () => ordre.push('a');
    const b = () => ordre.push('b');
    m.depot.abonner(a);
    const finB = m.depot.abonner(b);
    m.depot.abonner(a);
    m.modifierDepot((e) => e);
    finB();
    m.modifierDepot((e) => ({ ...e, courant: 'c1' }));
    expect(ordre).toEqual(['a', 'b', 'a']);
    expect(m.depot.lire().courant).toBe('c1');
  });
});

describe('journal', () => {
  it('keeps the newest 2000 entries and hands each new one to the sink once it is set', () => {
    const puits = vi.fn();
    m.journaliser(entree(0));
    m.definirPuitsJournal(puits);
    for (let i = 1; i <= 2500; i++) m.journaliser(entree(i));
    const journal = m.depot.lire().journal;
    expect(journal).toHaveLength(2000);
    expect(journal[0].t).toBe(501);
    expect(journal[1999].t).toBe(2500);
    expect(puits).toHaveBeenCalledTimes(2500);
    expect(puits).toHaveBeenLastCalledWith(entree(2500));
  });

  it('replaces the list whole', () => {
    m.journaliser(entree(1));
    m.remplacerJournal([entree(7), entree(8)]);
    expect(m.depot.lire().journal.map((e) => e.t)).toEqual([7, 8]);
  });
});

describe('useDepot', () => {
  let hote: HTMLElement;
  afterEach(() => {
    render(null, hote);
  });

  it('renders again only when the selected value changes', () => {
    hote = document.createElement('div');
    let rendus = 0;
    function Compte() {
      rendus += 1;
      const n = m.useDepot((e) => e.journal.length);
      return <span>{n}</span>;
    }
    act(() => render(<Compte />, hote));
    expect(hote.textContent).toBe('0');
    act(() => m.journaliser(entree(1)));
    expect(hote.textContent).toBe('1');
    const avant = rendus;
    act(() => m.modifierDepot((e) => ({ ...e, courant: 'x' })));
    expect(rendus).toBe(avant);
  });
});

describe('useSuivi', () => {
  it('hears each change of its selection, with the value before, and never renders its component again', () => {
    const hote = document.createElement('div');
    let rendus = 0;
    const entendus: [number, number][] = [];
    function Suivi() {
      rendus += 1;
      useSuivi(
        m.depot,
        (e) => e.journal.length,
        (n, avant) => entendus.push([n, avant]),
      );
      return null;
    }
    act(() => render(<Suivi />, hote));
    act(() => m.journaliser(entree(1)));
    act(() => m.modifierDepot((e) => ({ ...e, courant: 'x' })));
    act(() => m.journaliser(entree(2)));
    expect(entendus).toEqual([
      [1, 0],
      [2, 1],
    ]);
    expect(rendus).toBe(1);
    act(() => render(null, hote));
    m.journaliser(entree(3));
    expect(entendus).toHaveLength(2);
  });
});

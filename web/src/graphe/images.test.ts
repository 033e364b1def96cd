import { beforeAll, describe, expect, it, vi } from 'vitest';
import { installerCanevasFactice, traceDe } from './essais';
import { CacheImages, Couche, Empreinte } from './images';
import { InstanceGraphe } from './instance';

beforeAll(() => installerCanevasFactice());

describe('kept pictures', () => {
  it('draws a picture once per name and lets the least recently used go', () => {
    const cache = new CacheImages(2);
    const dessiner = vi.fn();
    const a = cache.obtenir('a', 10, 10, dessiner);
    expect(cache.obtenir('a', 10, 10, dessiner)).toBe(a);
    cache.obtenir('b', 10, 10, dessiner);
    cache.obtenir('a', 10, 10, dessiner);
    cache.obtenir('c', 10, 10, dessiner);
    expect(dessiner).toHaveBeenCalledTimes(3);
    cache.obtenir('a', 10, 10, dessiner);
    expect(dessiner).toHaveBeenCalledTimes(3);
    cache.obtenir('b', 10, 10, dessiner);
    expect(dessiner).toHaveBeenCalledTimes(4);
    cache.vider();
    expect(cache.taille).toBe(0);
  });

  it('copies a still layer only when its description did not change, and never when not allowed', () => {
    const couche = new Couche();
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d')!;
    const dessiner = vi.fn();
    const image = () => traceDe(canvas).appels.get('drawImage') ?? 0;
    const tour = (v: number, permis = true) => {
      couche.signature().push(v);
      couche.dessiner(ctx, 10, 10, 1, permis, dessiner);
    };
    tour(1);
    tour(2);
    expect(dessiner.mock.calls.map((c) => c[0] === ctx)).toEqual([true, true]);
    tour(2);
    tour(2);
    expect(dessiner).toHaveBeenCalledTimes(3);
    expect(dessiner.mock.calls[2][0]).not.toBe(ctx);
    expect(image()).toBe(2);
    tour(2, false);
    expect(dessiner.mock.calls[3][0]).toBe(ctx);
    couche.oublier();
    tour(2);
    expect(dessiner.mock.calls[4][0]).toBe(ctx);
  });

  it('compares fingerprints of numbers and texts with the previous one', () => {
    const e = new Empreinte();
    const remplir = (n: number, t: string) => {
      e.commencer();
      e.nombres.push(n);
      e.textes.push(t);
      return e.inchangee();
    };
    expect(remplir(1, 'a')).toBe(false);
    expect(remplir(1, 'a')).toBe(true);
    expect(remplir(1, 'b')).toBe(false);
    expect(remplir(2, 'b')).toBe(false);
    e.oublier();
    expect(remplir(2, 'b')).toBe(false);
  });
});

describe('a still scene', () => {
  it('is drawn again from its kept parts with the same targets, and afresh after a change', () => {
    const s = new InstanceGraphe(document.createElement('div'), {
      width: 358,
      height: 300,
      phase: 'executing',
      nodes: [
        { id: 'qel', kind: 'core' },
        { id: 'a', label: 'Terminal', state: 'acting', caption: 'lit le fichier' },
        { id: 'b', label: 'Web', state: 'waiting' },
        { id: 'h', kind: 'human', parent: 'a', label: 'Marie', state: 'handoff' },
      ],
    });
    s.pause();
    const cibles = () => s._hits.slice(0, s._nHits).map((c) => JSON.stringify(c));
    s._draw();
    const avant = cibles();
    const textes = traceDe(s.canvas).textes.length;
    s._draw();
    s._draw();
    expect(cibles()).toEqual(avant);
    // Labels and bodies are copied: no text is drawn again.
    expect(traceDe(s.canvas).textes.length).toBe(textes);
    s.setState('a', 'done');
    expect(cibles()).not.toEqual(avant);
  });
});

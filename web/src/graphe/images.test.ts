import { beforeAll, describe, expect, it, vi } from 'vitest';
import { installerCanevasFactice, traceDe } from './essais';
import { CacheImages, Couche, Empreinte } from './images';
import { InstanceGraphe } from './instance';

beforeAll(() => installerCanevasFactice());

describe('kept pictures', () => {
  it('draws a picture once per name and lets the least recently used go', () => {
    const cache = new CacheImages(2);
    const dessiner = vi.fn();
    const image = (cle: string) => {
      cache.nouvelleTrame(1);
      return cache.obtenir(cle, 10, 10, dessiner);
    };
    const a = image('a');
    expect(image('a')).toBe(a);
    image('b');
    image('a');
    image('c');
    expect(dessiner).toHaveBeenCalledTimes(3);
    image('a');
    expect(dessiner).toHaveBeenCalledTimes(3);
    image('b');
    expect(dessiner).toHaveBeenCalledTimes(4);
    // Within one frame nothing it used goes, the count allowing or not.
    cache.nouvelleTrame(1);
    for (const cle of ['a', 'b', 'd']) cache.obtenir(cle, 10, 10, dessiner);
    expect([cache.taille, (a as HTMLCanvasElement).width]).toEqual([3, 10]);
    cache.vider();
    expect(cache.taille).toBe(0);
  });

  it('keeps pictures within a byte budget, giving back the least recently used of earlier frames only', () => {
    // 4 MiB at one pixel per CSS pixel: five 512 × 512 pictures (1 MiB each) cannot all stay.
    const cache = new CacheImages();
    const dessiner = vi.fn();
    const image = (cle: string) => cache.obtenir(cle, 512, 512, dessiner);
    cache.nouvelleTrame(1);
    const premiere = image('a') as HTMLCanvasElement;
    for (const cle of ['b', 'c', 'd']) image(cle);
    cache.nouvelleTrame(1);
    image('a');
    image('e');
    expect([cache.taille, cache.poids]).toEqual([4, 4 << 20]);
    // 'b' was the least recently used: it went, with its pixels; 'a', just used, stayed.
    expect(premiere.width).toBe(512);
    image('b');
    expect(dessiner).toHaveBeenCalledTimes(6);
    // Pictures of the current frame all stay, even over the budget, rather than being drawn again within it.
    cache.nouvelleTrame(1);
    for (const cle of ['p', 'q', 'r', 's', 't']) image(cle);
    expect(cache.taille).toBe(5);
    // Twice the pixel ratio, four times the pixels: the budget follows.
    cache.vider();
    cache.nouvelleTrame(2);
    for (const cle of ['a', 'b', 'c', 'd', 'e', 'f']) image(cle);
    cache.nouvelleTrame(2);
    image('g');
    expect(cache.taille).toBe(7);
  });

  it('copies a still layer only once its description stayed the same for some frames, never when not allowed', () => {
    const couche = new Couche();
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d')!;
    const dessiner = vi.fn();
    const image = () => traceDe(canvas).appels.get('drawImage') ?? 0;
    const tour = (v: number, permis = true) => {
      couche.signature().push(v);
      couche.dessiner(ctx, 10, 10, 1, permis, dessiner);
    };
    const directs = () => dessiner.mock.calls.filter((c) => c[0] === ctx).length;
    // A scene still for one frame, or a few, is drawn directly: no full-size picture for it.
    tour(1);
    tour(2);
    tour(2);
    tour(3);
    expect([directs(), image()]).toEqual([4, 0]);
    for (let i = 0; i < 100; i++) tour(3);
    const enImage = dessiner.mock.calls.filter((c) => c[0] !== ctx).length;
    expect(enImage).toBe(1);
    expect(directs()).toBeGreaterThan(4 + 1);
    expect(dessiner).toHaveBeenCalledTimes(directs() + 1);
    expect(image()).toBeGreaterThan(30);
    const avant = dessiner.mock.calls.length;
    tour(3, false);
    expect(dessiner.mock.calls[avant][0]).toBe(ctx);
    couche.oublier();
    tour(3);
    expect(dessiner.mock.calls[avant + 1][0]).toBe(ctx);
  });

  it('gives a layer’s picture back once its scene has kept moving', () => {
    const couche = new Couche();
    const ctx = document.createElement('canvas').getContext('2d')!;
    let toile: HTMLCanvasElement | null = null;
    const dessiner = (c: CanvasRenderingContext2D) => {
      if (c !== ctx) toile = c.canvas;
    };
    const tour = (v: number) => {
      couche.signature().push(v);
      couche.dessiner(ctx, 100, 50, 1, true, dessiner);
    };
    for (let i = 0; i < 100; i++) tour(0);
    expect(toile).not.toBeNull();
    expect((toile as unknown as HTMLCanvasElement).width).toBe(100);
    for (let i = 1; i < 30; i++) tour(i);
    expect((toile as unknown as HTMLCanvasElement).width).toBe(100);
    for (let i = 30; i < 300; i++) tour(i);
    expect((toile as unknown as HTMLCanvasElement).width).toBe(0);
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

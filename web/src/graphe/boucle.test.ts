import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { SAISIE_RECENTE_MS } from '../saisie';
import { HorlogeManuelle, installerCanevasFactice } from './essais';
import { InstanceGraphe, instances } from './instance';

type Rappel = (e: { isIntersecting: boolean }[]) => void;
const observateurs: Rappel[] = [];

beforeAll(() => {
  installerCanevasFactice();
  (globalThis as { IntersectionObserver: unknown }).IntersectionObserver = class {
    constructor(f: Rappel) {
      observateurs.push(f);
    }
    observe(): void {}
    disconnect(): void {}
  };
});

let horloge: HorlogeManuelle;
let cache = false;
beforeEach(() => {
  horloge = new HorlogeManuelle().installer();
  observateurs.length = 0;
  cache = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => cache });
});
afterEach(() => {
  for (const i of [...instances]) i.destroy();
});

function creer(opts: Record<string, unknown> = {}) {
  return new InstanceGraphe(document.createElement('div'), { width: 358, height: 300, nodes: [{ id: 'a' }], ...opts });
}

describe('animation loop', () => {
  it('runs while visible and playing, and time follows the frames with a 0.1 s cap', () => {
    const s = creer();
    expect(horloge.enAttente).toBe(1);
    horloge.avancer(1);
    expect(s.clock).toBeCloseTo(1 / 60);
    horloge.avancer(1, 40);
    expect(s.clock).toBeCloseTo(1 / 60 + 0.04);
    horloge.avancer(1, 5000);
    expect(s.clock).toBeCloseTo(1 / 60 + 0.14);
    expect(horloge.enAttente).toBe(1);
  });

  it('draws no frame the user typed in, and one frame in two of a late page; its time goes on meanwhile', () => {
    vi.spyOn(performance, 'now').mockImplementation(() => horloge.ts);
    try {
      const s = creer();
      const dessins = vi.spyOn(s, 'dessiner');
      horloge.avancer(3);
      expect(dessins).toHaveBeenCalledTimes(3);
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
      const t = s.clock;
      horloge.avancer(Math.ceil(SAISIE_RECENTE_MS / (1000 / 60)) - 1);
      expect(dessins).toHaveBeenCalledTimes(3);
      expect(s.clock).toBeGreaterThan(t + 0.1);
      horloge.avancer(2);
      expect(dessins).toHaveBeenCalledTimes(5);
      dessins.mockClear();
      horloge.avancer(6, 40);
      expect(dessins).toHaveBeenCalledTimes(3);
    } finally {
      // The key is forgotten by the tests after this one.
      vi.spyOn(performance, 'now').mockReturnValue(-1e12);
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
      vi.restoreAllMocks();
    }
  });

  it('stops in a hidden page and resumes where it was', () => {
    const s = creer();
    horloge.avancer(3);
    cache = true;
    document.dispatchEvent(new Event('visibilitychange'));
    horloge.avancer(1, 60000);
    expect(horloge.enAttente).toBe(0);
    const t = s.clock;
    cache = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(horloge.enAttente).toBe(1);
    horloge.avancer(1, 60000);
    expect(s.clock).toBeCloseTo(t + 1 / 60);
  });

  it('gives the kept pictures back while the page is hidden, and its canvas when destroyed', () => {
    const hote = document.createElement('div');
    const s = new InstanceGraphe(hote, { width: 358, height: 300, nodes: [{ id: 'a', label: 'Web' }], labels: 'all' });
    horloge.avancer(2);
    const images = s._rendu.images;
    expect(images.taille).toBeGreaterThan(0);
    cache = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(images.taille).toBe(0);
    cache = false;
    document.dispatchEvent(new Event('visibilitychange'));
    horloge.avancer(1);
    expect(images.taille).toBeGreaterThan(0);
    const toile = hote.querySelector('canvas') as HTMLCanvasElement;
    expect(toile.width).toBeGreaterThan(0);
    s.destroy();
    expect([toile.width, toile.height, images.taille]).toEqual([0, 0, 0]);
  });

  it('stops off screen', () => {
    const s = creer();
    observateurs[0]([{ isIntersecting: false }]);
    horloge.avancer(1);
    expect(horloge.enAttente).toBe(0);
    s.setPhase('planning');
    expect(horloge.enAttente).toBe(0);
    observateurs[0]([{ isIntersecting: true }]);
    expect(horloge.enAttente).toBe(1);
  });

  it('draws once more after pause, then requests nothing until play, without a jump in time', () => {
    const s = creer();
    horloge.avancer(2);
    s.pause();
    horloge.avancer(1);
    const t = s.clock;
    expect(horloge.enAttente).toBe(0);
    s.setNodes([{ id: 'b' }]);
    expect(horloge.enAttente).toBe(0);
    s.play();
    horloge.avancer(1, 9000);
    expect(s.clock).toBeCloseTo(t + 1 / 60);
  });

  it('requests no frame while frozen; changes draw once; play resumes from the frozen time', () => {
    const s = creer({ time: 5 });
    expect(horloge.enAttente).toBe(0);
    const d1 = s.describe();
    s.setTime(5);
    expect(s.describe()).toBe(d1);
    s.setPhase('executing');
    s.setState('a', 'acting');
    expect(horloge.enAttente).toBe(0);
    const live = creer();
    live.setTime(2);
    expect(horloge.enAttente).toBe(0);
    s.play();
    horloge.avancer(1);
    expect(s.clock).toBeCloseTo(5 + 1 / 60);
  });

  it('under reduced motion runs only for the change windows', () => {
    const s = creer({ reducedMotion: true });
    expect(horloge.enAttente).toBe(0);
    s.setPhase('executing');
    expect(horloge.enAttente).toBe(1);
    horloge.avancer(83, 1000 / 60);
    expect(horloge.enAttente).toBe(1);
    horloge.avancer(2, 1000 / 60);
    expect(s.clock).toBeGreaterThanOrEqual(1.4);
    expect(horloge.enAttente).toBe(0);
    const debut = s.clock;
    s.setPhase('planning');
    horloge.avancer(400, 50);
    expect(s.clock - debut).toBeGreaterThanOrEqual(3);
    expect(s.clock - debut).toBeLessThan(3.06);
    expect(horloge.enAttente).toBe(0);
    s.setState('a', 'thinking');
    horloge.avancer(100, 50);
    expect(s.clock - debut).toBeCloseTo(3 + 1.2, 1);
  });

  it('follows the system preference until reduced motion is set explicitly', () => {
    const s = creer();
    expect(s.reduced).toBe(false);
    s.setReducedMotion(true);
    horloge.avancer(1);
    expect(horloge.enAttente).toBe(0);
    s.setReducedMotion(null);
    expect(s.reduced).toBe(false);
    expect(horloge.enAttente).toBe(1);
  });

  it.each(['bar', 'compact'])(
    'at rest in the %s variant, waits between frames while only the core breathes, and not for a change',
    (variant) => {
      vi.useFakeTimers();
      // Frames as they come, a rest's wait or the screen's, until the picture's time is `t`.
      const jusqua = (s: InstanceGraphe, t: number) => {
        while (s.clock < t) {
          if (horloge.enAttente === 0) vi.advanceTimersByTime(80);
          horloge.avancer(1, horloge.enAttente === 0 ? 80 : 1000 / 60);
        }
      };
      try {
        const s = creer({ variant, seed: 0 });
        // Settled: more than a second after the start, between two glints (which cross from 0 to 6.5 s of every
        // 15 on the ring, under this seed).
        jusqua(s, 7.5);
        expect(horloge.enAttente).toBe(0);
        const t = s.clock;
        vi.advanceTimersByTime(80);
        expect(horloge.enAttente).toBe(1);
        horloge.avancer(1, 90);
        // The time stays true: an 80 ms wait and its frame are below the step's cap.
        expect(s.clock).toBeCloseTo(t + 0.09);
        expect(horloge.enAttente).toBe(0);
        // A node that starts thinking is drawn at the screen's pace at once.
        s.setState('a', 'thinking');
        expect(horloge.enAttente).toBe(1);
        horloge.avancer(1);
        expect(horloge.enAttente).toBe(1);
        s.setState('a', 'idle');
        jusqua(s, 14.5);
        expect(horloge.enAttente).toBe(0);
        // The ring's next glint, at 15 s: drawn at the screen's pace (the bar has no ring).
        jusqua(s, 15.2);
        expect(horloge.enAttente).toBe(variant === 'bar' ? 0 : 1);
      } finally {
        vi.useRealTimers();
      }
    },
  );

  it('cancels its frame and draws nothing once destroyed', () => {
    const hote = document.createElement('div');
    const s = new InstanceGraphe(hote, { width: 100, height: 100 });
    expect(hote.querySelector('canvas')).not.toBeNull();
    s.destroy();
    expect(horloge.enAttente).toBe(0);
    expect(hote.querySelector('canvas')).toBeNull();
    s.setPhase('done');
    s._frame(5000);
    expect(horloge.enAttente).toBe(0);
  });
});

describe('fonts', () => {
  it.each([
    ['already held by the page: the kept pictures stay', true, 0],
    ['still loading: the pictures are drawn again with them', false, 1],
  ])('%s', async (_cas, pretes, oublis) => {
    const avant = Object.getOwnPropertyDescriptor(document, 'fonts');
    Object.defineProperty(document, 'fonts', {
      configurable: true,
      value: { check: () => pretes, load: () => Promise.resolve([]) },
    });
    try {
      const s = creer();
      let n = 0;
      const oublier = s._oublier.bind(s);
      s._oublier = () => {
        n++;
        oublier();
      };
      await s.polices;
      expect(n).toBe(oublis);
    } finally {
      if (avant) Object.defineProperty(document, 'fonts', avant);
      else delete (document as { fonts?: unknown }).fonts;
    }
  });
});

// Numeric helpers shared by the drawing code. Everything that moves is a pure
// function of the instance time, so these stay free of hidden state.

export const DEG = Math.PI / 180;
export const TAU = Math.PI * 2;

export function clamp(v: number, lo: number, hi: number): number {
  return v < lo ? lo : v > hi ? hi : v;
}

export function clamp01(v: number): number {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}

export function smoothstep(t: number): number {
  const x = clamp01(t);
  return x * x * (3 - 2 * x);
}

export function easeOutCubic(t: number): number {
  const x = 1 - clamp01(t);
  return 1 - x * x * x;
}

export function easeInCubic(t: number): number {
  const x = clamp01(t);
  return x * x * x;
}

/** Overshoots to about 1.1 before settling on 1. */
export function easeOutBack(t: number): number {
  const x = clamp01(t) - 1;
  return 1 + 2.3 * x * x * x + 1.3 * x * x;
}

export function fract(v: number): number {
  return v - Math.floor(v);
}

/** Brings an angle into [−π, π). */
export function wrapAngle(a: number): number {
  return a - TAU * Math.floor((a + Math.PI) / TAU);
}

/** 32-bit FNV-1a over UTF-16 code units, unsigned. */
export function hashId(texte: string): number {
  let h = 2166136261;
  for (let i = 0; i < texte.length; i++) {
    h ^= texte.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** A node's personal phase in [0, 1). */
export function phaseIndividuelle(id: string): number {
  return (hashId(id) % 1000) / 1000;
}

/** mulberry32; reusable so that the hot path does not allocate one closure per use. */
export class Aleatoire {
  private etat = 0;

  /** Starts the stream of (seed, key); `cle` may be a precomputed hashId. */
  semer(graine: number, cle: string | number): this {
    const h = typeof cle === 'number' ? cle : hashId(cle);
    this.etat = (Math.imul(graine >>> 0, 2654435761) ^ h) >>> 0;
    return this;
  }

  /** Starts from a raw 32-bit state. */
  depuis(etat: number): this {
    this.etat = etat >>> 0;
    return this;
  }

  suivant(): number {
    this.etat = (this.etat + 0x6d2b79f5) >>> 0;
    let t = this.etat;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
}

/** A fresh stream for (seed, key): the same key gives the same numbers every time. */
export function seededRandom(graine: number, cle: string): () => number {
  const a = new Aleatoire().semer(graine, cle);
  return () => a.suivant();
}

/**
 * Empties an array the frame refills, keeping its storage: the page's script
 * engine frees an array's storage when its length is set to 0, so refilling it
 * would allocate again at every frame.
 */
export function vider(a: unknown[]): void {
  while (a.length > 0) a.pop();
}

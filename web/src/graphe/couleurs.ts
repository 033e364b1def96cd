// Colours as [r, g, b] triples (0..255), written out as rgba() texts. Parsed
// colours and written texts are cached: the drawing asks for the same few
// hundred shades every frame.

export type Rgb = readonly [number, number, number];

export const BLANC: Rgb = [255, 255, 255];
export const NOIR: Rgb = [0, 0, 0];

export function mix(a: Rgb, b: Rgb, k: number): Rgb {
  return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k];
}

const textes = new Map<number, string>();

/** CSS rgba() text with rounded components and the opacity clamped, three decimals. */
/** rgba() text of three components and an opacity. */
export function ecrire(r0: number, g0: number, b0: number, alpha: number): string {
  const r = Math.round(r0);
  const g = Math.round(g0);
  const b = Math.round(b0);
  const a = Math.round((alpha > 0 ? (alpha < 1 ? alpha : 1) : 0) * 1000);
  const cle = ((r * 256 + g) * 256 + b) * 1001 + a;
  let t = textes.get(cle);
  if (t === undefined) {
    t = `rgba(${r},${g},${b},${(a / 1000).toFixed(3)})`;
    if (textes.size > 50000) textes.clear();
    textes.set(cle, t);
  }
  return t;
}

export function rgba(c: Rgb, alpha: number): string {
  return ecrire(c[0], c[1], c[2], alpha);
}

/** rgba(mix(a, b, k), alpha) without building the intermediate colour. */
export function rgbaMix(a: Rgb, b: Rgb, k: number, alpha: number): string {
  return ecrire(a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k, alpha);
}

const analyses = new Map<string, Rgb | null>();
let sondeCanvas: CanvasRenderingContext2D | null | undefined;

function sonde(): CanvasRenderingContext2D | null {
  if (sondeCanvas === undefined) {
    sondeCanvas = null;
    try {
      if (typeof document !== 'undefined') {
        sondeCanvas = document.createElement('canvas').getContext('2d');
      }
    } catch {
      sondeCanvas = null;
    }
  }
  return sondeCanvas;
}

function hex(t: string): Rgb | null {
  const h = t.slice(1);
  if (!/^[0-9a-fA-F]+$/.test(h)) return null;
  if (h.length === 3) {
    return [parseInt(h[0] + h[0], 16), parseInt(h[1] + h[1], 16), parseInt(h[2] + h[2], 16)];
  }
  if (h.length === 6 || h.length === 8) {
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
  }
  return null;
}

function fonctionnelle(t: string): Rgb | null {
  const m = /^rgba?\(([^)]*)\)$/i.exec(t);
  if (!m) return null;
  const nombres = m[1]
    .split(/[\s,/]+/)
    .filter((x) => x !== '')
    .map((x) => (x.endsWith('%') ? (parseFloat(x) * 255) / 100 : parseFloat(x)));
  if (nombres.length < 3 || nombres.slice(0, 3).some((n) => !Number.isFinite(n))) return null;
  return [nombres[0], nombres[1], nombres[2]];
}

function parNavigateur(t: string): Rgb | null {
  const ctx = sonde();
  if (!ctx) return null;
  // A text the canvas refuses leaves fillStyle as it was: try from two
  // different starting values so that a genuine black or white still counts.
  ctx.fillStyle = '#010203';
  ctx.fillStyle = t;
  const a = String(ctx.fillStyle);
  ctx.fillStyle = '#040506';
  ctx.fillStyle = t;
  const b = String(ctx.fillStyle);
  if (a !== b) return null;
  return hex(a) ?? fonctionnelle(a);
}

/** Parses a CSS colour; null when the text is empty or not a colour. */
export function analyserCouleur(texte: string | null | undefined): Rgb | null {
  const t = (texte ?? '').trim();
  if (t === '') return null;
  const connu = analyses.get(t);
  if (connu !== undefined) return connu;
  const c = t.startsWith('#') ? hex(t) : (fonctionnelle(t) ?? parNavigateur(t));
  analyses.set(t, c);
  return c;
}

export function couleurOu(texte: string | null | undefined, repli: Rgb): Rgb {
  return analyserCouleur(texte) ?? repli;
}

function lineaire(v: number): number {
  const c = v / 255;
  return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

/** WCAG relative luminance. */
export function luminance(c: Rgb): number {
  return 0.2126 * lineaire(c[0]) + 0.7152 * lineaire(c[1]) + 0.0722 * lineaire(c[2]);
}

function contraste(a: Rgb, b: Rgb): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** Night or white, whichever reads better on the fill (night on a tie). */
export function encre(fond: Rgb, nuit: Rgb): Rgb {
  return contraste(BLANC, fond) > contraste(nuit, fond) ? BLANC : nuit;
}

// Images made once and scaled: a soft glow per colour and a grain tile; and
// gradients made once and laid by the context's transform.

import { BLANC, ecrire, mix, rgba, type Rgb } from './couleurs';
import { Aleatoire } from './nombres';

type Image = HTMLCanvasElement;

const lueurs = new Map<number, Image | null>();
let grain: Image | null | undefined;

/** The shapes of the kept gradients, along their unit segment. */
export const Forme = {
  /** A trail: transparent start colour to the end colour. */
  trainee: 0,
  /** An agent's link: start colour at 0.35, end colour at 0.85 at 0.55, end colour. */
  lienAgent: 1,
  /** A human's link: the same with the start colour at 0.8. */
  lienHumain: 2,
  /** The bar's line: the start colour, fading to 0.08 / 0.3 of it. */
  ligneBarre: 3,
  /** The painted frame's edge, dark theme: the start colour at 0.42, 0.16 (middle), 0.24. */
  bordSombre: 4,
  /** The painted frame's edge, lens theme: the start colour at 0.16, 0.05 (at 0.4), 0.07. */
  bordClair: 5,
} as const;
export type Forme = (typeof Forme)[keyof typeof Forme];

const degrades = new Map<number, CanvasGradient | null>();
const ronds = new Map<number, CanvasGradient | null>();
const tiretsUnite = [0, 0];
export const SANS_TIRETS: number[] = [];

function toile(l: number, h: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined') return null;
  const c = document.createElement('canvas');
  c.width = l;
  c.height = h;
  return c;
}

export function spriteLueur(c: Rgb): Image | null {
  // A number, not a text: the glows are looked up for every particle of every frame.
  const cle = (Math.round(c[0]) * 256 + Math.round(c[1])) * 256 + Math.round(c[2]);
  const connu = lueurs.get(cle);
  if (connu !== undefined) return connu;
  let image: Image | null = null;
  const t = toile(64, 64);
  const ctx = t?.getContext('2d');
  if (t && ctx) {
    const g = ctx.createRadialGradient(32, 32, 0, 32, 32, 32);
    g.addColorStop(0, rgba(mix(c, BLANC, 0.85), 1));
    g.addColorStop(0.16, rgba(mix(c, BLANC, 0.35), 0.95));
    g.addColorStop(0.42, rgba(c, 0.32));
    g.addColorStop(1, rgba(c, 0));
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 64, 64);
    image = t;
  }
  lueurs.set(cle, image);
  return image;
}

/** Draws a glow of radius r at (x, y); the caller chooses the compositing. */
export function lueur(ctx: CanvasRenderingContext2D, c: Rgb, x: number, y: number, r: number, alpha: number): void {
  if (alpha <= 0.002 || r <= 0) return;
  const image = spriteLueur(c);
  if (!image) return;
  const avant = ctx.globalAlpha;
  ctx.globalAlpha = avant * Math.min(1, alpha);
  ctx.drawImage(image, x - r, y - r, 2 * r, 2 * r);
  ctx.globalAlpha = avant;
}

/**
 * A linear gradient of one shape from (0, 0) to (1, 0), from colour (r0, g0, b0) to (r1, g1, b1), made once per
 * shape and pair of colours. A gradient is fixed in the coordinates it is painted in and the browser allocates a
 * native object for each one made, which the collector frees late: made per stroke at every frame, they pile up
 * between collections. Its opacities are those of the shape's stops; the caller scales them with `globalAlpha`,
 * which gives the same pixels since stops are interpolated without premultiplying.
 */
export function degradeUnite(
  ctx: CanvasRenderingContext2D,
  forme: Forme,
  r0: number,
  g0: number,
  b0: number,
  r1: number,
  g1: number,
  b1: number,
): CanvasGradient | null {
  const debut = (Math.round(r0) * 256 + Math.round(g0)) * 256 + Math.round(b0);
  const fin = (Math.round(r1) * 256 + Math.round(g1)) * 256 + Math.round(b1);
  const cle = (forme * 16777216 + debut) * 16777216 + fin;
  const connu = degrades.get(cle);
  if (connu !== undefined) return connu;
  let g: CanvasGradient | null = null;
  if (typeof ctx.createLinearGradient === 'function') {
    g = ctx.createLinearGradient(0, 0, 1, 0);
    if (forme === Forme.trainee) {
      g.addColorStop(0, ecrire(r0, g0, b0, 0));
      g.addColorStop(1, ecrire(r1, g1, b1, 1));
    } else if (forme === Forme.ligneBarre) {
      g.addColorStop(0, ecrire(r0, g0, b0, 1));
      g.addColorStop(1, ecrire(r1, g1, b1, 0.08 / 0.3));
    } else if (forme === Forme.bordSombre) {
      g.addColorStop(0, ecrire(r0, g0, b0, 0.42));
      g.addColorStop(0.5, ecrire(r0, g0, b0, 0.16));
      g.addColorStop(1, ecrire(r0, g0, b0, 0.24));
    } else if (forme === Forme.bordClair) {
      g.addColorStop(0, ecrire(r0, g0, b0, 0.16));
      g.addColorStop(0.4, ecrire(r0, g0, b0, 0.05));
      g.addColorStop(1, ecrire(r0, g0, b0, 0.07));
    } else {
      g.addColorStop(0, ecrire(r0, g0, b0, forme === Forme.lienHumain ? 0.8 : 0.35));
      g.addColorStop(0.55, ecrire(r1, g1, b1, 0.85));
      g.addColorStop(1, ecrire(r1, g1, b1, 1));
    }
  }
  degrades.set(cle, g);
  return g;
}

/** A radial gradient of centre (0, 0) and radius 1, from the colour opaque to transparent, made once per colour. */
export function degradeRond(ctx: CanvasRenderingContext2D, c: Rgb): CanvasGradient | null {
  const cle = (Math.round(c[0]) * 256 + Math.round(c[1])) * 256 + Math.round(c[2]);
  const connu = ronds.get(cle);
  if (connu !== undefined) return connu;
  let g: CanvasGradient | null = null;
  if (typeof ctx.createRadialGradient === 'function') {
    g = ctx.createRadialGradient(0, 0, 0, 0, 0, 1);
    g.addColorStop(0, rgba(c, 1));
    g.addColorStop(1, rgba(c, 0));
  }
  ronds.set(cle, g);
  return g;
}

/** `degradeUnite` between two colours. */
export function degradeEntre(ctx: CanvasRenderingContext2D, forme: Forme, debut: Rgb, fin: Rgb): CanvasGradient | null {
  return degradeUnite(ctx, forme, debut[0], debut[1], debut[2], fin[0], fin[1], fin[2]);
}

/**
 * Strokes the path already built, with the context's stroke style laid along the segment from (x0, y0) to
 * (x1, y1), `largeur` wide, dashed by `tirets` (dash and gap) when given: the unit segment of `degradeUnite` is
 * mapped onto it by a rotation and a uniform scale, under which width and dashes shrink to keep their size. The
 * path keeps its place: a canvas holds its points where they were when they were added. `dpr` is the context's
 * scale outside this call. Nothing is stroked for a zero-length segment, as a gradient between two equal points
 * paints nothing.
 */
export function tracerLe(
  ctx: CanvasRenderingContext2D,
  dpr: number,
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  largeur: number,
  tirets: readonly number[] | null = null,
): void {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const L = Math.hypot(dx, dy);
  if (!(L > 1e-3)) return;
  ctx.setTransform(dpr * dx, dpr * dy, -dpr * dy, dpr * dx, dpr * x0, dpr * y0);
  ctx.lineWidth = largeur / L;
  if (tirets) {
    tiretsUnite[0] = tirets[0] / L;
    tiretsUnite[1] = tirets[1] / L;
    ctx.setLineDash(tiretsUnite);
  }
  ctx.stroke();
  if (tirets) ctx.setLineDash(SANS_TIRETS);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
}

export function tuileGrain(): Image | null {
  if (grain !== undefined) return grain;
  grain = null;
  const t = toile(96, 96);
  const ctx = t?.getContext('2d');
  if (t && ctx && typeof ctx.createImageData === 'function') {
    const img = ctx.createImageData(96, 96);
    const a = new Aleatoire().depuis(7);
    for (let i = 0; i < 96 * 96; i++) {
      const v = Math.round(255 * a.suivant());
      img.data[4 * i] = v;
      img.data[4 * i + 1] = v;
      img.data[4 * i + 2] = v;
      img.data[4 * i + 3] = 255;
    }
    ctx.putImageData(img, 0, 0);
    grain = t;
  }
  return grain;
}

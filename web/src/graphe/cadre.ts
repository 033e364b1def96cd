// The frame a picture paints around itself when its background allows it:
// a night gradient with grain, rounded corners and a thin edge.

import type { Pinceau } from './apparences';
import { BLANC, NOIR, mix, rgba, rgbaMix } from './couleurs';
import { liberer } from './images';
import type { Palette } from './palette';
import { Forme, degradeEntre, tracerLe, tuileGrain } from './sprites';
import type { VueScene } from './vue';

/** The painted frame's background, kept as an image, and what it was painted for. */
export class CacheCadre {
  toile: HTMLCanvasElement | null = null;
  cle = new Float64Array(7).fill(NaN);
  palette: Palette | null = null;

  oublier(): void {
    this.cle.fill(NaN);
    if (this.toile) liberer(this.toile);
    this.toile = null;
  }
}

/** A rounded rectangle path (no reliance on roundRect). */
export function rectangleArrondi(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  w: number,
  h: number,
  r: number,
): void {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.lineTo(x + w - rr, y);
  ctx.arcTo(x + w, y, x + w, y + rr, rr);
  ctx.lineTo(x + w, y + h - rr);
  ctx.arcTo(x + w, y + h, x + w - rr, y + h, rr);
  ctx.lineTo(x + rr, y + h);
  ctx.arcTo(x, y + h, x, y + h - rr, rr);
  ctx.lineTo(x, y + rr);
  ctx.arcTo(x, y, x + rr, y, rr);
  ctx.closePath();
}

function fondCadre(
  vue: VueScene,
  ctx: CanvasRenderingContext2D,
  palette: Palette,
  rayon: number,
  cx: number,
  cy: number,
): void {
  const { W, H } = vue;
  const sombre = vue.themeSombre();
  const base = sombre ? mix(palette.night, NOIR, 0.42) : palette.night;
  ctx.save();
  rectangleArrondi(ctx, 0, 0, W, H, rayon);
  ctx.clip();
  ctx.fillStyle = rgba(base, 1);
  ctx.fillRect(0, 0, W, H);
  const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, 0.85 * Math.max(W, H));
  g.addColorStop(0, rgbaMix(base, palette.signal, sombre ? 0.2 : 0.26, 1));
  g.addColorStop(0.45, rgbaMix(base, palette.signal, sombre ? 0.06 : 0.09, 1));
  g.addColorStop(1, rgbaMix(base, NOIR, 0.22, 1));
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
  const s = ctx.createLinearGradient(0, 0, 0, H / 2);
  s.addColorStop(0, rgba(BLANC, 0.045));
  s.addColorStop(1, rgba(BLANC, 0));
  ctx.fillStyle = s;
  ctx.fillRect(0, 0, W, H / 2);
  const tuile = tuileGrain();
  const motif = tuile ? ctx.createPattern(tuile, 'repeat') : null;
  if (motif) {
    ctx.globalAlpha = 0.028;
    ctx.globalCompositeOperation = 'overlay';
    ctx.fillStyle = motif;
    ctx.fillRect(0, 0, W, H);
  }
  ctx.restore();
}

/**
 * Paints the frame's background. It only changes with the size, the palette,
 * the theme and the core's place, so it is painted once into an image of its
 * own and copied at each frame. What spills over the rounded corners is
 * erased by `bordCadre` (a clip would slow every later drawing).
 */
export function peindreCadre(
  vue: VueScene,
  cache: CacheCadre,
  ctx: CanvasRenderingContext2D,
  palette: Palette,
  rayon: number,
  cx: number,
  cy: number,
): void {
  const { W, H, dpr } = vue;
  const k = cache.cle;
  const sombre = vue.themeSombre() ? 1 : 0;
  const bw = Math.round(W * dpr);
  const bh = Math.round(H * dpr);
  if (!cache.toile && typeof document !== 'undefined') cache.toile = document.createElement('canvas');
  const toile = cache.toile;
  const octx = toile ? toile.getContext('2d') : null;
  if (!toile || !octx) {
    fondCadre(vue, ctx, palette, rayon, cx, cy);
  } else {
    if (
      k[0] !== W ||
      k[1] !== H ||
      k[2] !== dpr ||
      k[3] !== rayon ||
      k[4] !== sombre ||
      k[5] !== cx ||
      k[6] !== cy ||
      cache.palette !== palette
    ) {
      k[0] = W;
      k[1] = H;
      k[2] = dpr;
      k[3] = rayon;
      k[4] = sombre;
      k[5] = cx;
      k[6] = cy;
      cache.palette = palette;
      if (toile.width !== bw) toile.width = bw;
      if (toile.height !== bh) toile.height = bh;
      octx.setTransform(dpr, 0, 0, dpr, 0, 0);
      octx.clearRect(0, 0, W, H);
      fondCadre(vue, octx, palette, rayon, cx, cy);
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(toile, 0, 0);
    ctx.restore();
  }
}

/** Erases what lies outside the frame's rounded corners and strokes its edge. */
export function bordCadre(vue: VueScene, pinceau: Pinceau, rayon: number): void {
  const { ctx, C: palette } = pinceau;
  const { W, H } = vue;
  const r = Math.max(0, Math.min(rayon, W / 2, H / 2));
  if (r > 0) {
    ctx.globalCompositeOperation = 'destination-out';
    ctx.fillStyle = '#000';
    ctx.beginPath();
    ctx.moveTo(0, 0);
    ctx.lineTo(r, 0);
    ctx.arc(r, r, r, -Math.PI / 2, Math.PI, true);
    ctx.closePath();
    ctx.moveTo(W, 0);
    ctx.lineTo(W, r);
    ctx.arc(W - r, r, r, 0, -Math.PI / 2, true);
    ctx.closePath();
    ctx.moveTo(W, H);
    ctx.lineTo(W - r, H);
    ctx.arc(W - r, H - r, r, Math.PI / 2, 0, true);
    ctx.closePath();
    ctx.moveTo(0, H);
    ctx.lineTo(0, H - r);
    ctx.arc(r, H - r, r, Math.PI, Math.PI / 2, true);
    ctx.closePath();
    ctx.fill();
    ctx.globalCompositeOperation = 'source-over';
  }
  const sombre = vue.themeSombre();
  const teinte = sombre ? palette.glow : BLANC;
  const g = degradeEntre(ctx, sombre ? Forme.bordSombre : Forme.bordClair, teinte, teinte);
  if (!g) return;
  rectangleArrondi(ctx, 0.5, 0.5, W - 1, H - 1, rayon - 0.5);
  ctx.strokeStyle = g;
  tracerLe(ctx, pinceau.dpr, 0, 0, 0, H, 1);
}

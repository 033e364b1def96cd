// Images made once and scaled: a soft glow per colour and a grain tile.

import { BLANC, mix, rgba, type Rgb } from './couleurs';
import { Aleatoire } from './nombres';

type Image = HTMLCanvasElement;

const lueurs = new Map<number, Image | null>();
let grain: Image | null | undefined;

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

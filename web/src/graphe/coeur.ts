// The glowing core, drawn in the orbit scene and, smaller, in the bar.

import { aligner, cleImage, memoCle, type Pinceau } from './apparences';
import { point, type Point } from './camera';
import { BLANC, mix, rgba, rgbaMix } from './couleurs';
import { tracerIcone } from './icones';
import type { CacheImages } from './images';
import type { Options, Phase } from './modele';
import { Aleatoire, TAU, clamp01, easeInCubic, easeOutCubic, fract, lerp } from './nombres';
import type { Palette } from './palette';
import { Forme, degradeEntre, lueur, tracerLe } from './sprites';

/** The generated voice level of the listening phase. */
export function niveauVoix(t: number, s: number): number {
  return clamp01(
    (0.5 + 0.22 * Math.sin(5.1 * t + s) + 0.16 * Math.sin(8.3 * t + 2.1 * s) + 0.12 * Math.sin(2.3 * t + 0.7 * s)) *
      (0.35 + 0.65 * (0.5 + 0.5 * Math.sin(1.7 * t + s))),
  );
}

export type Projection = (x: number, y: number, z: number, o: Point) => Point;

export interface Coeur {
  x: number;
  y: number;
  R0: number;
  sf: number;
  energy: number;
  phase: Phase;
  age: number;
  level: number | null;
  seed: number;
  /** The bar's miniature draws neither the outer circle nor the mint circle of `done`. */
  mini: boolean;
  glyph: Options['coreGlyph'];
}

/** A core's state at rest, made once by each drawer and filled in at each frame. */
export function coeurRepos(mini: boolean): Coeur {
  return { x: 0, y: 0, R0: 0, sf: 1, energy: 0, phase: 'rest', age: 0, level: null, seed: 0, mini, glyph: undefined };
}

const alea = new Aleatoire();
const tete = point();
const pq = point();
const pm = point();
const pf = point();

/** Fills a disc with the current style. */
function disque(ctx: CanvasRenderingContext2D, x: number, y: number, r: number): void {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.fill();
}

/** Strokes a whole circle with the current style. */
function cercle(ctx: CanvasRenderingContext2D, x: number, y: number, r: number): void {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.stroke();
}

/** The still part of the core: halo, body, inner band, highlight and rim. */
function corpsCoeur(
  ctx: CanvasRenderingContext2D,
  palette: Palette,
  x: number,
  y: number,
  R: number,
  e: number,
  extra: number,
  sf: number,
): void {
  const g = mix(palette.slate, palette.glow, clamp01(0.15 + 0.85 * e));
  const rh = R * (2.5 + 1.1 * e);
  const h = ctx.createRadialGradient(x, y, 0.5 * R, x, y, rh);
  h.addColorStop(0, rgba(g, 0.06 + 0.26 * e + extra));
  h.addColorStop(0.35, rgbaMix(g, palette.signal, 0.4, 0.03 + 0.1 * e + 0.4 * extra));
  h.addColorStop(1, rgba(g, 0));
  ctx.fillStyle = h;
  disque(ctx, x, y, rh);

  const b = ctx.createRadialGradient(x - 0.22 * R, y - 0.3 * R, 0.04 * R, x, y, R);
  b.addColorStop(0, rgbaMix(g, BLANC, 0.42 + 0.4 * e, 1));
  b.addColorStop(0.32, rgbaMix(g, BLANC, 0.08 + 0.14 * e, 1));
  b.addColorStop(0.72, rgbaMix(mix(g, palette.signal, 0.55), palette.night, 0.1, 1));
  b.addColorStop(1, rgbaMix(mix(g, palette.signal, 0.6), palette.night, 0.42, 1));
  ctx.fillStyle = b;
  disque(ctx, x, y, R);

  const bande = ctx.createRadialGradient(x, y, 0.42 * R, x, y, 0.78 * R);
  bande.addColorStop(0, rgba(BLANC, 0));
  bande.addColorStop(0.5, rgba(BLANC, 0.06 + 0.07 * e));
  bande.addColorStop(1, rgba(BLANC, 0));
  ctx.fillStyle = bande;
  disque(ctx, x, y, 0.78 * R);
  ctx.strokeStyle = rgba(BLANC, 0.12 + 0.1 * e);
  ctx.lineWidth = Math.max(0.6, 0.7 * sf);
  cercle(ctx, x, y, 0.6 * R);
  const c = ctx.createRadialGradient(x, y, 0, x, y, 0.36 * R);
  c.addColorStop(0, rgba(BLANC, 0.55 + 0.3 * e));
  c.addColorStop(1, rgba(BLANC, 0));
  ctx.fillStyle = c;
  disque(ctx, x, y, 0.36 * R);
  ctx.strokeStyle = rgba(BLANC, 0.22);
  ctx.lineWidth = 1;
  cercle(ctx, x, y, Math.max(0, R - 0.5));
}

/** The breathing of this instant: the body's scale and extra glow, and the voice level. */
const souffle = { scale: 1, extra: 0, v: 0.5 };

function respirer(pinceau: Pinceau, coeur: Coeur): void {
  const { t, reduced } = pinceau;
  const phase = coeur.phase;
  let scale = 1;
  let extra = 0;
  let v = 0.5;
  if (phase === 'listening') v = Math.round((coeur.level ?? niveauVoix(t, coeur.seed)) * 32) / 32;
  if (!reduced) {
    if (phase === 'listening') {
      scale = 1 + 0.085 * v;
      extra = 0.18 * v;
    } else if (phase === 'understanding') {
      const xx = Math.round((0.5 + 0.5 * Math.sin((TAU * t) / 1.4)) * 32) / 32;
      scale = 1 + 0.035 * xx;
      extra = 0.08 * xx;
    } else if (phase === 'rest') scale = 1 + 0.012 * Math.sin((TAU * t) / 6);
    else scale = 1 + 0.015 * Math.sin((TAU * t) / 3.2);
  } else v = 0.5;
  souffle.scale = scale;
  souffle.extra = extra;
  souffle.v = v;
}

const memoCorps = memoCle();

/** The body's kept picture, drawn when missing (apart: a function making closures gets a scope at every call). */
function garderCorps(
  images: CacheImages,
  palette: Palette,
  cle: string,
  taille: number,
  dpr: number,
  R: number,
  e: number,
  extra: number,
  sfq: number,
): HTMLCanvasElement | null {
  return images.obtenir(cle, taille, taille, (c) => {
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    const m = taille / (2 * dpr);
    corpsCoeur(c, palette, m, m, R, e, extra, sfq);
  });
}

/** The body, copied from its kept picture when pictures are kept. */
function dessinerCorps(pinceau: Pinceau, x: number, y: number, R: number, e: number, extra: number, sfq: number): void {
  const { ctx, C: palette } = pinceau;
  if (pinceau.images) {
    const dpr = pinceau.dpr;
    const etendue = R * (2.5 + 1.1 * e) + 1;
    const taille = 2 * Math.ceil(etendue * dpr + 1);
    const cle = cleImage(memoCorps, 'c', '', '', R, e, extra, sfq, dpr);
    const image =
      pinceau.images.trouver(cle) ?? garderCorps(pinceau.images, palette, cle, taille, dpr, R, e, extra, sfq);
    if (image) {
      const cote = taille / dpr;
      ctx.drawImage(image, x - cote / 2, y - cote / 2, cote, cote);
      return;
    }
  }
  corpsCoeur(ctx, palette, x, y, R, e, extra, sfq);
}

/** The rings that follow the voice, and the fragments and ripple of understanding. */
function dessinerOndes(
  pinceau: Pinceau,
  coeur: Coeur,
  x: number,
  y: number,
  R: number,
  v: number,
  projeter: Projection,
): void {
  const { ctx, C: palette, t, reduced } = pinceau;
  const sf = coeur.sf;
  if (coeur.phase === 'listening') {
    ctx.strokeStyle = rgba(palette.glow, 0.22 + 0.25 * v);
    cercle(ctx, x, y, R * (1.45 + 0.12 * v));
    ctx.strokeStyle = rgba(palette.glow, 0.08 + 0.1 * v);
    cercle(ctx, x, y, R * (1.85 + 0.2 * v));
  }
  if (coeur.phase === 'understanding') {
    dessinerFragments(pinceau, coeur, R, projeter);
    if (!reduced) {
      const u = fract(t / 1.4);
      ctx.strokeStyle = rgba(palette.glow, 0.32 * (1 - u));
      ctx.lineWidth = 1.2 * sf;
      cercle(ctx, x, y, R * (1.05 + 0.9 * easeOutCubic(u)));
    }
  }
}

/** The two turning arcs, the outer circle and the circles of `done`. */
function dessinerAnneaux(pinceau: Pinceau, coeur: Coeur, x: number, y: number, R: number, e: number): void {
  const { ctx, C: palette, t, reduced } = pinceau;
  const sf = coeur.sf;
  const a0 = reduced ? 0.6 : 0.3 * t;
  ctx.strokeStyle = rgba(BLANC, 0.18 + 0.16 * e);
  ctx.lineWidth = Math.max(0.8, sf);
  ctx.beginPath();
  ctx.arc(x, y, 0.6 * R, a0, a0 + 0.55);
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(x, y, 0.6 * R, a0 + Math.PI, a0 + Math.PI + 0.55);
  ctx.stroke();

  if (!coeur.mini) {
    ctx.strokeStyle = rgba(palette.glow, 0.1 + 0.16 * e);
    ctx.lineWidth = sf;
    cercle(ctx, x, y, 1.3 * R);
  }
  if (coeur.phase !== 'done') return;
  if (!coeur.mini) {
    ctx.strokeStyle = rgba(palette.mint, 0.75);
    ctx.lineWidth = 1.4 * sf;
    cercle(ctx, x, y, 1.3 * R);
  }
  if (!reduced && coeur.age >= 0 && coeur.age < 1.4) {
    const u = coeur.age / 1.4;
    ctx.strokeStyle = rgba(palette.mint, 0.6 * (1 - u));
    ctx.lineWidth = 1.6 * sf;
    cercle(ctx, x, y, R * (1.3 + 1.1 * easeOutCubic(u)));
  }
}

/** The caller's glyph on the core: a drawing function or an icon path. */
function dessinerGlyphe(pinceau: Pinceau, coeur: Coeur, x: number, y: number, R: number, e: number): void {
  const { ctx, C: palette, t } = pinceau;
  const glyphe = coeur.glyph;
  if (typeof glyphe === 'function') {
    ctx.save();
    glyphe(ctx, x, y, R, {
      energy: e,
      phase: coeur.phase,
      time: t,
      colors: palette as unknown as Record<string, unknown>,
    });
    ctx.restore();
  } else if (glyphe && typeof Path2D === 'function' && glyphe instanceof Path2D) {
    ctx.strokeStyle = rgba(palette.night, 0.85);
    tracerIcone(ctx, glyphe, x, y, 1.1 * R, 1.8 * coeur.sf);
  }
}

/** The glowing core, with the phase's breathing, ripples and fragments. */
export function _drawCore(pinceau: Pinceau, coeur: Coeur, projeter: Projection): void {
  const x = pinceau.images ? aligner(coeur.x, pinceau.dpr) : coeur.x;
  const y = pinceau.images ? aligner(coeur.y, pinceau.dpr) : coeur.y;
  // The body is kept as a picture: breathing and level are taken to steps no eye tells apart.
  const e = Math.round(coeur.energy * 64) / 64;
  respirer(pinceau, coeur);
  const R = Math.round(coeur.R0 * souffle.scale * 8) / 8;
  dessinerCorps(pinceau, x, y, R, e, souffle.extra, Math.round(coeur.sf * 16) / 16);
  pinceau.ctx.lineWidth = coeur.sf;
  dessinerOndes(pinceau, coeur, x, y, R, souffle.v, projeter);
  dessinerAnneaux(pinceau, coeur, x, y, R, e);
  dessinerGlyphe(pinceau, coeur, x, y, R, e);
}

function positionEtincelle(r0: number, a0: number, haut: number, x: number, projeter: Projection, o: Point): Point {
  const q = easeInCubic(clamp01(x));
  const r = lerp(r0, 0.18, q);
  const a = a0 + 1.8 * x;
  return projeter(r * Math.cos(a), haut * (1 - q), r * Math.sin(a), o);
}

function dessinerFragments(pinceau: Pinceau, coeur: Coeur, R: number, projeter: Projection): void {
  const { ctx, C: palette, t } = pinceau;
  const sf = coeur.sf;
  alea.semer(coeur.seed, 'fragments');
  if (pinceau.reduced) {
    ctx.strokeStyle = rgba(palette.ice, 0.6);
    ctx.lineWidth = 1.5 * sf;
    ctx.beginPath();
    for (let j = 0; j < 8; j++) {
      const a = (TAU * j) / 8 + 0.4;
      projeter(0.62 * Math.cos(a), 0, 0.62 * Math.sin(a), pq);
      projeter(0.8 * Math.cos(a), 0, 0.8 * Math.sin(a), pf);
      ctx.moveTo(pq.x, pq.y);
      ctx.lineTo(pf.x, pf.y);
    }
    ctx.stroke();
    return;
  }
  ctx.globalCompositeOperation = 'lighter';
  const degrade = degradeEntre(ctx, Forme.trainee, palette.glow, palette.ice);
  const avant = ctx.globalAlpha;
  for (let j = 0; j < 13; j++) {
    const r0 = 0.92 + 0.36 * alea.suivant();
    const a0 = TAU * alea.suivant();
    const vitesse = 0.36 + 0.2 * alea.suivant();
    const phase = alea.suivant();
    const haut = (alea.suivant() - 0.5) * 0.5;
    const u = fract(t * vitesse + phase);
    positionEtincelle(r0, a0, haut, u, projeter, tete);
    if (Math.hypot(tete.x - coeur.x, tete.y - coeur.y) < 1.1 * R) continue;
    const jj = 0.85 * Math.pow(Math.sin(Math.PI * u), 1.1);
    positionEtincelle(r0, a0, haut, u - 0.11, projeter, pq);
    positionEtincelle(r0, a0, haut, u - 0.055, projeter, pm);
    const f = tete.f;
    if (degrade && jj > 0) {
      ctx.strokeStyle = degrade;
      ctx.globalAlpha = avant * Math.min(1, 0.75 * jj);
      ctx.beginPath();
      ctx.moveTo(pq.x, pq.y);
      ctx.quadraticCurveTo(2 * pm.x - (pq.x + tete.x) / 2, 2 * pm.y - (pq.y + tete.y) / 2, tete.x, tete.y);
      tracerLe(ctx, pinceau.dpr, pq.x, pq.y, tete.x, tete.y, 1.1 * sf * f);
      ctx.globalAlpha = avant;
    }
    lueur(ctx, palette.glow, tete.x, tete.y, 3.84 * sf * f, jj);
  }
  ctx.globalCompositeOperation = 'source-over';
}

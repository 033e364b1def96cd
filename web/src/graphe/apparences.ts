// How each node is drawn: the agents' looks by state, the human nodes with
// their badges, the user node and the status indicator.

import { BLANC, encre, mix, rgba, rgbaMix, type Rgb } from './couleurs';
import { icone, tracerIcone } from './icones';
import { TAU, easeOutCubic } from './nombres';
import type { CacheImages } from './images';
import type { Palette } from './palette';

export interface Pinceau {
  ctx: CanvasRenderingContext2D;
  C: Palette;
  T: Teintes;
  t: number;
  reduced: boolean;
  /** Depth blur allowed: canvas filters exist and `noBlur` is off. */
  flou: boolean;
  youNode: boolean;
  /** Where node bodies are kept between frames; none draws them directly. */
  images: CacheImages | null;
  dpr: number;
  /**
   * 0 draws whole nodes; 1 only notes their kept bodies in `corps` (drawn with
   * a still layer); 2 draws only what moves around them.
   */
  passe: 0 | 1 | 2;
  corps: CorpsNote[];
  /** Note objects reused from frame to frame. */
  reserve: CorpsNote[];
  nReserve: number;
}

/** A node body to copy: its picture, where, and at what opacity. */
export interface CorpsNote {
  cle: string;
  image: HTMLCanvasElement;
  x: number;
  y: number;
  cote: number;
  alpha: number;
  filtre: string;
}

interface Teinte {
  solide: boolean;
  couleur: Rgb;
  contour: number;
  halo: number;
  interieur: number;
  icone: Rgb;
  iconeA: number;
  clair: Rgb;
  sombre: Rgb;
  encre: Rgb;
}

export interface Teintes {
  looks: Record<string, Teinte>;
  autre: Teinte;
  humainClair: Rgb;
  humainSombre: Rgb;
  youClair: Rgb;
  youSombre: Rgb;
  dansLaNuit: Record<string, Rgb>;
}

const cacheTeintes = new WeakMap<Palette, Teintes>();

export function teintes(C: Palette): Teintes {
  // The making is apart: a function holding closures gets a scope object at every call, even when it returns early.
  return cacheTeintes.get(C) ?? faireTeintes(C);
}

function faireTeintes(C: Palette): Teintes {
  const creux = (couleur: Rgb, contour: number, halo: number, interieur: number, ic: Rgb, iconeA = 1): Teinte => ({
    solide: false,
    couleur,
    contour,
    halo,
    interieur,
    icone: ic,
    iconeA,
    clair: mix(C.night, couleur, 0.36),
    sombre: mix(C.night, couleur, 0.1),
    encre: C.night,
  });
  const plein = (couleur: Rgb, halo: number): Teinte => ({
    solide: true,
    couleur,
    contour: 0,
    halo,
    interieur: 0,
    icone: C.night,
    iconeA: 0.95,
    clair: mix(couleur, BLANC, 0.42),
    sombre: mix(couleur, C.night, 0.28),
    encre: encre(couleur, C.night),
  });
  const looks: Record<string, Teinte> = {
    idle: creux(C.slate, 0.42, 0.04, 0, mix(C.slate, BLANC, 0.45), 0.85),
    ready: creux(C.glow, 0.6, 0.1, 0.12, C.ice),
    thinking: creux(C.glow, 0.95, 0.18, 0.34, mix(C.glow, BLANC, 0.7)),
    acting: plein(mix(C.signal, C.glow, 0.18), 0.26),
    waiting: creux(mix(C.glow, C.slate, 0.35), 0.5, 0.07, 0.06, C.ice),
    done: plein(C.mint, 0.16),
    error: plein(C.coral, 0.14),
    handoff: creux(mix(C.apricot, C.slate, 0.25), 0.75, 0.08, 0.08, mix(C.apricot, BLANC, 0.55)),
  };
  const T: Teintes = {
    looks,
    autre: creux(C.slate, 0.5, 0.08, 0, C.ice),
    humainClair: mix(C.apricot, BLANC, 0.38),
    humainSombre: mix(C.apricot, C.night, 0.25),
    youClair: mix(C.apricot, BLANC, 0.38),
    youSombre: mix(C.apricot, C.night, 0.25),
    dansLaNuit: {
      apricot: mix(C.night, C.apricot, 0.16),
      mint: mix(C.night, C.mint, 0.16),
      coral: mix(C.night, C.coral, 0.16),
    },
  };
  cacheTeintes.set(C, T);
  return T;
}

const filtres = new Map<number, string>();

function filtreFlou(r: number): string {
  const k = Math.round(r * 100);
  let f = filtres.get(k);
  if (f === undefined) {
    f = `blur(${(k / 100).toFixed(2)}px)`;
    filtres.set(k, f);
  }
  return f;
}

/** Sets the depth blur of a far item; returns whether a filter was set. */
function flouter(P: Pinceau, depth: number, sf: number): boolean {
  if (!P.flou) return false;
  const r = Math.max(0, 0.42 - depth) * 2.4 * sf;
  if (r <= 0.15) return false;
  P.ctx.filter = filtreFlou(r);
  return true;
}

function disque(ctx: CanvasRenderingContext2D, x: number, y: number, r: number): void {
  ctx.beginPath();
  ctx.arc(x, y, Math.max(0, r), 0, TAU);
}

function cercle(ctx: CanvasRenderingContext2D, x: number, y: number, r: number, style: string, largeur: number): void {
  if (r <= 0) return;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.strokeStyle = style;
  ctx.lineWidth = largeur;
  ctx.stroke();
}

function arc(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  r: number,
  a0: number,
  a1: number,
  style: string,
  largeur: number,
): void {
  if (r <= 0) return;
  ctx.beginPath();
  ctx.arc(x, y, r, a0, a1);
  ctx.strokeStyle = style;
  ctx.lineWidth = largeur;
  ctx.lineCap = 'round';
  ctx.stroke();
  ctx.lineCap = 'butt';
}

/** An arc leaving a gap of `trou` radians centred on `centre`. */
function arcTroue(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  r: number,
  centre: number,
  trou: number,
  style: string,
  largeur: number,
): void {
  if (trou <= 0.0001) {
    ctx.lineCap = 'round';
    cercle(ctx, x, y, r, style, largeur);
    ctx.lineCap = 'butt';
    return;
  }
  arc(ctx, x, y, r, centre + trou / 2, centre - trou / 2 + TAU, style, largeur);
}

function halo(
  ctx: CanvasRenderingContext2D,
  nuit: Rgb,
  x: number,
  y: number,
  r0: number,
  r1: number,
  c: Rgb,
  q: number,
  a: number,
): void {
  if (a <= 0.001 || r1 <= r0) return;
  const g = ctx.createRadialGradient(x, y, r0, x, y, r1);
  g.addColorStop(0, rgbaMix(c, nuit, q, a));
  g.addColorStop(1, rgbaMix(c, nuit, q, 0));
  ctx.fillStyle = g;
  disque(ctx, x, y, r1);
  ctx.fill();
}

function corpsPlein(
  ctx: CanvasRenderingContext2D,
  nuit: Rgb,
  x: number,
  y: number,
  h: number,
  clair: Rgb,
  milieu: Rgb,
  sombre: Rgb,
  q: number,
  rebord: number,
): void {
  const g = ctx.createRadialGradient(x - 0.32 * h, y - 0.42 * h, 0.05 * h, x, y, 1.08 * h);
  g.addColorStop(0, rgbaMix(clair, nuit, q, 1));
  g.addColorStop(0.55, rgbaMix(milieu, nuit, q, 1));
  g.addColorStop(1, rgbaMix(sombre, nuit, q, 1));
  ctx.fillStyle = g;
  disque(ctx, x, y, h);
  ctx.fill();
  cercle(ctx, x, y, h - 0.5, rgba(BLANC, rebord), 1);
}

function exclamation(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  haut: number,
  bas: number,
  point: number,
  rp: number,
  largeur: number,
  style: string,
): void {
  ctx.strokeStyle = style;
  ctx.fillStyle = style;
  ctx.lineWidth = largeur;
  ctx.lineCap = 'round';
  ctx.beginPath();
  ctx.moveTo(x, y - haut);
  ctx.lineTo(x, y + bas);
  ctx.stroke();
  ctx.lineCap = 'butt';
  disque(ctx, x, y + point, rp);
  ctx.fill();
}

/** The last name built for a kept picture, so that a still node does not build it again. */
export interface MemoCle {
  t0: string;
  t1: string;
  n: [number, number, number, number, number];
  cle: string;
}

export function memoCle(): MemoCle {
  return { t0: '', t1: '', n: [NaN, NaN, NaN, NaN, NaN], cle: '' };
}

/** The name of a kept picture, built again only when one of its parts changed since `m` saw it. */
export function cleImage(
  m: MemoCle | null | undefined,
  genre: string,
  t0: string,
  t1: string,
  n0: number,
  n1: number,
  n2: number,
  n3: number,
  n4: number,
): string {
  if (
    m &&
    m.t0 === t0 &&
    m.t1 === t1 &&
    m.n[0] === n0 &&
    m.n[1] === n1 &&
    m.n[2] === n2 &&
    m.n[3] === n3 &&
    m.n[4] === n4
  ) {
    return m.cle;
  }
  const c = `${genre}${t0}|${t1}|${n0}|${n1}|${n2}|${n3}|${n4}`;
  if (m) {
    m.t0 = t0;
    m.t1 = t1;
    m.n[0] = n0;
    m.n[1] = n1;
    m.n[2] = n2;
    m.n[3] = n3;
    m.n[4] = n4;
    m.cle = c;
  }
  return c;
}

export interface Regard {
  /** Where the name of this node's kept picture is remembered (per drawn node). */
  memo?: MemoCle | null;
  x: number;
  y: number;
  h: number;
  depth: number;
  sf: number;
  alpha: number;
  look: string;
  phi: number;
  icon: string | null;
  /** Age of the node's state, for the done ripple. */
  age: number;
  /** The outgoing look of a cross-fade draws no ripple. */
  sortant: boolean;
}

/** The body of an agent look: halo, sphere, outline and icon (no adornment). */
function corpsAgent(
  ctx: CanvasRenderingContext2D,
  C: Palette,
  T: Teintes,
  x: number,
  y: number,
  h: number,
  q: number,
  sf: number,
  beta: number,
  look: string,
  nomIcone: string | null,
): void {
  const te = T.looks[look] ?? T.autre;
  const haloA = look === 'thinking' ? 0.18 + 0.16 * beta : te.halo;
  halo(
    ctx,
    C.night,
    x,
    y,
    0.7 * h,
    (look === 'thinking' ? 2.6 : 2.2) * h,
    look === 'waiting' ? C.apricot : te.couleur,
    q,
    haloA,
  );
  if (te.solide) {
    corpsPlein(ctx, C.night, x, y, h, te.clair, te.couleur, te.sombre, q, 0.28 * (1 - q));
    const ink = rgbaMix(te.encre, C.night, q, 0.95);
    if (look === 'done') {
      ctx.strokeStyle = ink;
      tracerIcone(ctx, icone('check'), x, y + 0.3 * sf, 1.08 * h, Math.max(1.6, (2.1 * h) / 15));
    } else if (look === 'error') {
      const m = Math.max(1.8, (2.3 * h) / 15);
      exclamation(ctx, x, y, 0.44 * h, 0.1 * h, 0.42 * h, 0.62 * m, m, ink);
    } else {
      ctx.strokeStyle = ink;
      tracerIcone(ctx, icone(nomIcone), x, y, 1.02 * h, Math.max(1.1, (1.5 * h) / 15));
    }
    return;
  }
  const g = ctx.createRadialGradient(x - 0.35 * h, y - 0.45 * h, 0.1 * h, x, y, 1.15 * h);
  g.addColorStop(0, rgbaMix(te.clair, C.night, q, 1));
  g.addColorStop(1, rgbaMix(te.sombre, C.night, q, 1));
  ctx.fillStyle = g;
  disque(ctx, x, y, h);
  ctx.fill();
  const interieur = look === 'thinking' ? 0.34 + 0.16 * beta : te.interieur;
  if (interieur > 0) {
    const gi = ctx.createRadialGradient(x, y, 0, x, y, h);
    gi.addColorStop(0, rgbaMix(te.couleur, C.night, q, interieur));
    gi.addColorStop(1, rgbaMix(te.couleur, C.night, q, 0.15 * interieur));
    ctx.fillStyle = gi;
    disque(ctx, x, y, h);
    ctx.fill();
  }
  cercle(ctx, x, y, h - 0.6, rgbaMix(te.couleur, C.night, q, te.contour), Math.max(1, 1.15 * sf));
  arc(ctx, x, y, h - 2.2 * sf, 1.12 * Math.PI, 1.62 * Math.PI, rgba(BLANC, 0.14 * (1 - q)), Math.max(0.8, 0.9 * sf));
  ctx.strokeStyle = rgbaMix(te.icone, C.night, q, te.iconeA);
  tracerIcone(ctx, icone(nomIcone), x, y, 1.02 * h, Math.max(1.1, (1.45 * h) / 15));
}

/**
 * Draws a body kept as a picture: the radius is taken to a quarter pixel, the
 * fog to 1/48 and the pulse to 1/12, which no eye tells apart, so that a
 * still or slowly drifting node is copied rather than drawn again.
 */
function copierCorps(
  P: Pinceau,
  images: CacheImages,
  cle: string,
  x: number,
  y: number,
  etendue: number,
  dessiner: ((ctx: CanvasRenderingContext2D, centre: number) => void) | null,
): boolean {
  const dpr = P.dpr;
  const taille = 2 * Math.ceil(etendue * dpr + 1);
  const image = images.trouver(cle) ?? (dessiner ? garderCorps(images, cle, taille, dpr, dessiner) : null);
  if (!image) return false;
  const cote = taille / dpr;
  if (P.passe === 1) {
    const f = P.ctx.filter;
    let note = P.reserve[P.nReserve];
    if (!note) {
      note = { cle, image, x: 0, y: 0, cote: 0, alpha: 0, filtre: 'none' };
      P.reserve[P.nReserve] = note;
    }
    P.nReserve++;
    note.cle = cle;
    note.image = image;
    note.x = x - cote / 2;
    note.y = y - cote / 2;
    note.cote = cote;
    note.alpha = P.ctx.globalAlpha;
    note.filtre = typeof f === 'string' ? f : 'none';
    P.corps.push(note);
  } else P.ctx.drawImage(image, x - cote / 2, y - cote / 2, cote, cote);
  return true;
}

// The closures that draw a missing picture are made in functions of their own, called only when it is missing: the
// engine gives a function that makes closures a scope object at every call, and these are called for every node of
// every frame.
function garderCorps(
  images: CacheImages,
  cle: string,
  taille: number,
  dpr: number,
  dessiner: (ctx: CanvasRenderingContext2D, centre: number) => void,
): HTMLCanvasElement | null {
  return images.obtenir(cle, taille, taille, (c) => {
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    dessiner(c, taille / (2 * dpr));
  });
}

function garderAgent(
  P: Pinceau,
  images: CacheImages,
  cle: string,
  x: number,
  y: number,
  etendue: number,
  hq: number,
  qq: number,
  sfq: number,
  bq: number,
  look: string,
  icon: string | null,
): boolean {
  const { C, T } = P;
  return copierCorps(P, images, cle, x, y, etendue, (c, m) => corpsAgent(c, C, T, m, m, hq, qq, sfq, bq, look, icon));
}

function garderHumain(
  P: Pinceau,
  images: CacheImages,
  cle: string,
  x: number,
  y: number,
  etendue: number,
  hq: number,
  qq: number,
  sfq: number,
  state: string,
  initial: string,
): boolean {
  const { C, T } = P;
  return copierCorps(P, images, cle, x, y, etendue, (c, m) => corpsHumain(c, C, T, m, m, hq, qq, sfq, state, initial));
}

function garderVous(
  P: Pinceau,
  images: CacheImages,
  cle: string,
  x: number,
  y: number,
  dq: number,
  fq: number,
  sfq: number,
): boolean {
  const { C, T } = P;
  return copierCorps(P, images, cle, x, y, 2.4 * dq + 1, (c, m) => corpsVous(c, C, T, m, m, dq, fq, sfq));
}

/** Copies noted bodies (inside a still layer). */
export function copierCorpsNotes(ctx: CanvasRenderingContext2D, corps: readonly CorpsNote[], flou: boolean): void {
  const a0 = ctx.globalAlpha;
  for (let iC = 0; iC < corps.length; iC++) {
    const c = corps[iC];
    ctx.globalAlpha = c.alpha;
    if (flou && c.filtre !== 'none') ctx.filter = c.filtre;
    ctx.drawImage(c.image, c.x, c.y, c.cote, c.cote);
    if (flou && c.filtre !== 'none') ctx.filter = 'none';
  }
  ctx.globalAlpha = a0;
}

/**
 * A kept picture copied at a fraction of a pixel is resampled, which costs
 * several times a plain copy: pictures and what is drawn around them sit on
 * whole device pixels.
 */
export function aligner(v: number, dpr: number): number {
  return Math.round(v * dpr) / dpr;
}

const q48 = (v: number) => Math.round(v * 48) / 48;
const q4 = (v: number) => Math.round(v * 4) / 4;
const q16 = (v: number) => Math.round(v * 16) / 16;

/** One agent look (hollow or solid sphere with its adornments). */
export function _drawNodeLook(P: Pinceau, R: Regard): void {
  const { ctx, C, T, t } = P;
  const { h, sf, look } = R;
  const x = P.images ? aligner(R.x, P.dpr) : R.x;
  const y = P.images ? aligner(R.y, P.dpr) : R.y;
  if (R.alpha <= 0.002 || h <= 0.2) return;
  const q = 0.42 * (1 - R.depth);
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * R.alpha * (1 - 0.12 * (1 - R.depth));
  const beta = P.reduced ? 0.5 : 0.5 + 0.5 * Math.sin(TAU * (t / 2.8 + R.phi));
  // A thinking body pulses: it stays out of still layers and is drawn with what moves.
  const pulse = look === 'thinking' && !P.reduced;
  if (P.passe === 1 && pulse) {
    ctx.globalAlpha = a0;
    return;
  }
  const passe = pulse ? 0 : P.passe;
  const flou = passe !== 2 && flouter(P, R.depth, sf);
  let copie = passe === 2;
  if (P.images && !copie) {
    const hq = q4(h);
    const qq = q48(q);
    const sfq = q16(sf);
    const bq = look === 'thinking' ? Math.round(beta * 12) / 12 : 0;
    const etendue = (look === 'thinking' ? 2.6 : 2.2) * hq + 1;
    const k = cleImage(R.memo, 'a', look, R.icon ?? '', hq, qq, sfq, bq, P.dpr);
    // The drawing is only built when the picture is missing: a copied body allocates nothing.
    copie =
      copierCorps(P, P.images, k, x, y, etendue, null) ||
      garderAgent(P, P.images, k, x, y, etendue, hq, qq, sfq, bq, look, R.icon);
  }
  if (!copie) corpsAgent(ctx, C, T, x, y, h, q, sf, beta, look, R.icon);
  if (flou) ctx.filter = 'none';
  if (passe === 1) {
    ctx.globalAlpha = a0;
    return;
  }

  if (look === 'waiting') {
    if (P.youNode) {
      cercle(ctx, x, y, h + 1.2 * sf, rgbaMix(C.apricot, C.night, q, 0.95), Math.max(1.2, (1.6 * h) / 15));
    } else {
      const r1 = h + 12.6 * sf;
      const g = ctx.createRadialGradient(x, y, h, x, y, r1);
      g.addColorStop(0, rgbaMix(C.apricot, C.night, q, 0));
      g.addColorStop(0.6, rgbaMix(C.apricot, C.night, q, 0.12));
      g.addColorStop(1, rgbaMix(C.apricot, C.night, q, 0));
      ctx.fillStyle = g;
      disque(ctx, x, y, r1);
      ctx.fill();
      const trou = 1.15;
      const centre = P.reduced ? -Math.PI / 2 + trou / 2 : (TAU * t) / 9 + TAU * R.phi;
      arcTroue(ctx, x, y, h + 4.6 * sf, centre, trou, rgbaMix(C.apricot, C.night, q, 0.98), 2 * sf);
    }
  } else if (look === 'acting') {
    const r = h + 4 * sf;
    cercle(ctx, x, y, r, rgbaMix(C.glow, C.night, q, 0.16), sf);
    const debut = P.reduced ? 0 : 2.2 * t + TAU * R.phi;
    arc(ctx, x, y, r, debut, debut + 1.25, rgbaMix(C.ice, C.night, q, 0.95), 1.7 * sf);
  } else if (look === 'done' && !P.reduced && !R.sortant && R.age >= 0 && R.age < 0.9) {
    const u = R.age / 0.9;
    cercle(ctx, x, y, h + 2 + 12 * sf * easeOutCubic(u), rgba(C.mint, 0.55 * (1 - u)), 1.5 * sf);
  }
  ctx.globalAlpha = a0;
}

export interface Visage {
  memo?: MemoCle | null;
  x: number;
  y: number;
  h: number;
  depth: number;
  sf: number;
  alpha: number;
  state: string;
  initial: string;
  phi: number;
}

const BADGES: Record<string, { icone: string | null; couleur: 'apricot' | 'mint' | 'coral' }> = {
  acting: { icone: 'phone', couleur: 'apricot' },
  thinking: { icone: 'phone', couleur: 'apricot' },
  handoff: { icone: 'headset', couleur: 'apricot' },
  done: { icone: 'check', couleur: 'mint' },
  error: { icone: null, couleur: 'coral' },
};

const initiales = new Map<string, string>();
const policesInitiales = new Map<string, string>();

function policeInitiale(taille: number, famille: string): string {
  const cle = Math.round(taille * 10) + famille;
  let p = policesInitiales.get(cle);
  if (p === undefined) {
    p = `700 ${Math.round(taille * 10) / 10}px ${famille}`;
    policesInitiales.set(cle, p);
  }
  return p;
}

function initiale(t: string): string {
  let v = initiales.get(t);
  if (v === undefined) {
    v = Array.from(t)[0]?.toUpperCase() ?? '';
    initiales.set(t, v);
  }
  return v;
}

/** The body of a human node: halo, sphere, face and badge. */
function corpsHumain(
  ctx: CanvasRenderingContext2D,
  C: Palette,
  T: Teintes,
  x: number,
  y: number,
  h: number,
  q: number,
  sf: number,
  state: string,
  initialeNoeud: string,
): void {
  halo(ctx, C.night, x, y, 0.7 * h, 2.4 * h, C.apricot, q, state === 'handoff' ? 0.3 : 0.2);
  corpsPlein(ctx, C.night, x, y, h, T.humainClair, C.apricot, T.humainSombre, q, 0.3);
  const badge = h >= 9 ? BADGES[state] : undefined;
  const dx = badge ? -0.07 * h : 0;
  const face = rgba(C.night, 0.92);
  const init = initialeNoeud ? initiale(initialeNoeud) : '';
  if (init !== '') {
    ctx.fillStyle = face;
    ctx.font = policeInitiale(0.98 * h, C.fontUI);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(init, x + dx, y + dx + 0.06 * h);
  } else {
    ctx.strokeStyle = face;
    tracerIcone(ctx, icone('user'), x + dx, y + dx, h, 1.5 * sf);
  }
  if (!badge) return;
  const c = C[badge.couleur];
  const bx = x + 0.8 * h;
  const by = y + 0.76 * h;
  const w = Math.max(4.6 * sf, 0.4 * h);
  ctx.fillStyle = rgba(C.deep, 1);
  disque(ctx, bx, by, w + 1.2 * sf);
  ctx.fill();
  ctx.fillStyle = rgba(T.dansLaNuit[badge.couleur], 1);
  disque(ctx, bx, by, w);
  ctx.fill();
  cercle(ctx, bx, by, w, rgba(c, 0.9), sf);
  if (badge.icone) {
    ctx.strokeStyle = rgbaMix(c, BLANC, 0.15, 1);
    tracerIcone(ctx, icone(badge.icone), bx, by, 1.2 * w, 1.15 * sf);
  } else {
    exclamation(ctx, bx, by, 0.45 * w, 0.08 * w, 0.42 * w, 0.8 * sf, 1.3 * sf, rgba(c, 1));
  }
}

/** A human node: apricot sphere with an initial or a silhouette, and the badge of its state. */
export function _drawHuman(P: Pinceau, V: Visage): void {
  const { ctx, C, T, t } = P;
  const { h, sf, state } = V;
  const x = P.images ? aligner(V.x, P.dpr) : V.x;
  const y = P.images ? aligner(V.y, P.dpr) : V.y;
  if (V.alpha <= 0.002 || h <= 0.2) return;
  const q = 0.42 * (1 - V.depth);
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * V.alpha * (1 - 0.12 * (1 - V.depth));
  if ((state === 'acting' || state === 'thinking') && !P.reduced && P.passe !== 1) {
    for (let m = 0; m < 2; m++) {
      const u = (((t / 2.2 + 0.5 * m + V.phi) % 1) + 1) % 1;
      cercle(ctx, x, y, h + 2 + 11 * sf * u, rgbaMix(C.apricot, C.night, q, 0.42 * (1 - u)), 1.2 * sf);
    }
  }
  const flou = P.passe !== 2 && flouter(P, V.depth, sf);
  let copie = P.passe === 2;
  if (P.images && !copie) {
    const hq = q4(h);
    const qq = q48(q);
    const sfq = q16(sf);
    const etendue = Math.max(2.4 * hq, 0.8 * hq + Math.max(4.6 * sfq, 0.4 * hq) + 1.2 * sfq) + 1;
    const k = cleImage(V.memo, 'h', state, V.initial, hq, qq, sfq, 0, P.dpr);
    copie =
      copierCorps(P, P.images, k, x, y, etendue, null) ||
      garderHumain(P, P.images, k, x, y, etendue, hq, qq, sfq, state, V.initial);
  }
  if (!copie) corpsHumain(ctx, C, T, x, y, h, q, sf, state, V.initial);
  if (flou) ctx.filter = 'none';
  ctx.globalAlpha = a0;
}

const memoVous = memoCle();

function corpsVous(
  c: CanvasRenderingContext2D,
  C: Palette,
  T: Teintes,
  cx: number,
  cy: number,
  dd: number,
  f: number,
  s: number,
): void {
  halo(c, C.night, cx, cy, 0.5 * dd, 2.4 * dd, C.apricot, 0, 0.2 * (1 - f));
  halo(c, C.night, cx, cy, 0.5 * dd, 2.4 * dd, C.mint, 0, 0.2 * f);
  const b = 0.6 * dd;
  corpsPlein(c, C.night, cx, cy, b, T.youClair, C.apricot, T.youSombre, 0, 0.3);
  c.strokeStyle = rgba(C.night, 0.9);
  tracerIcone(c, icone('user'), cx, cy, 1.22 * b, Math.max(1.1, (1.5 * s * b) / 8.4));
}

/** The user node: apricot while waiting, turning mint as the approval closes the orbit. */
export function dessinerVous(
  P: Pinceau,
  x: number,
  y: number,
  d: number,
  sf: number,
  alpha: number,
  sweep: number,
  fermeture: number,
): void {
  const { ctx, C, T, t } = P;
  if (alpha <= 0.003) return;
  if (P.images) {
    x = aligner(x, P.dpr);
    y = aligner(y, P.dpr);
  }
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * alpha;
  let copie = false;
  if (P.images) {
    const dq = q4(d);
    const fq = Math.round(fermeture * 32) / 32;
    const sfq = q16(sf);
    const k = cleImage(memoVous, 'v', '', '', dq, fq, sfq, 0, P.dpr);
    copie = copierCorps(P, P.images, k, x, y, 2.4 * dq + 1, null) || garderVous(P, P.images, k, x, y, dq, fq, sfq);
  }
  if (!copie) corpsVous(ctx, C, T, x, y, d, fermeture, sf);
  const centre = P.reduced ? -Math.PI / 2 + 0.62 : (TAU * t) / 9;
  const trou = 1.2 * (1 - sweep);
  if (fermeture < 1) arcTroue(ctx, x, y, d, centre, trou, rgba(C.apricot, 0.98 * (1 - fermeture)), 1.9 * sf);
  if (fermeture > 0) arcTroue(ctx, x, y, d, centre, trou, rgba(C.mint, 0.98 * fermeture), 1.9 * sf);
  ctx.globalAlpha = a0;
}

export type TonStatut = 'done' | 'waiting' | 'error' | 'rest' | 'active';

export function dessinerIndicateur(P: Pinceau, ton: TonStatut, x: number, y: number, s: number): void {
  const { ctx, C, t } = P;
  switch (ton) {
    case 'waiting': {
      const centre = P.reduced ? -Math.PI / 2 + 0.6 : (TAU * t) / 9;
      arcTroue(ctx, x, y, 4 * s, centre, 1.2, rgba(C.apricot, 1), 1.6 * s);
      break;
    }
    case 'done':
      ctx.fillStyle = rgba(C.mint, 1);
      disque(ctx, x, y, 5 * s);
      ctx.fill();
      ctx.strokeStyle = rgba(C.night, 1);
      tracerIcone(ctx, icone('check'), x, y + 0.2, 7 * s, 1.5 * s);
      break;
    case 'error':
      ctx.fillStyle = rgba(C.coral, 1);
      disque(ctx, x, y, 3.5 * s);
      ctx.fill();
      break;
    default: {
      const actif = ton === 'active';
      const beta = actif && !P.reduced ? 0.5 + 0.5 * Math.sin((TAU * t) / 2.4) : 0.5;
      const c = actif ? C.glow : C.slate;
      ctx.fillStyle = rgba(c, 0.12 + 0.1 * beta);
      disque(ctx, x, y, (5.5 + 1.5 * beta) * s);
      ctx.fill();
      ctx.fillStyle = rgba(c, 1);
      disque(ctx, x, y, 3.2 * s);
      ctx.fill();
    }
  }
}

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

export function teintes(palette: Palette): Teintes {
  // The making is apart: a function holding closures gets a scope object at every call, even when it returns early.
  return cacheTeintes.get(palette) ?? faireTeintes(palette);
}

function faireTeintes(palette: Palette): Teintes {
  const creux = (couleur: Rgb, contour: number, halo: number, interieur: number, ic: Rgb, iconeA = 1): Teinte => ({
    solide: false,
    couleur,
    contour,
    halo,
    interieur,
    icone: ic,
    iconeA,
    clair: mix(palette.night, couleur, 0.36),
    sombre: mix(palette.night, couleur, 0.1),
    encre: palette.night,
  });
  const plein = (couleur: Rgb, halo: number): Teinte => ({
    solide: true,
    couleur,
    contour: 0,
    halo,
    interieur: 0,
    icone: palette.night,
    iconeA: 0.95,
    clair: mix(couleur, BLANC, 0.42),
    sombre: mix(couleur, palette.night, 0.28),
    encre: encre(couleur, palette.night),
  });
  const looks: Record<string, Teinte> = {
    idle: creux(palette.slate, 0.42, 0.04, 0, mix(palette.slate, BLANC, 0.45), 0.85),
    ready: creux(palette.glow, 0.6, 0.1, 0.12, palette.ice),
    thinking: creux(palette.glow, 0.95, 0.18, 0.34, mix(palette.glow, BLANC, 0.7)),
    acting: plein(mix(palette.signal, palette.glow, 0.18), 0.26),
    waiting: creux(mix(palette.glow, palette.slate, 0.35), 0.5, 0.07, 0.06, palette.ice),
    done: plein(palette.mint, 0.16),
    error: plein(palette.coral, 0.14),
    handoff: creux(mix(palette.apricot, palette.slate, 0.25), 0.75, 0.08, 0.08, mix(palette.apricot, BLANC, 0.55)),
  };
  const nuances: Teintes = {
    looks,
    autre: creux(palette.slate, 0.5, 0.08, 0, palette.ice),
    humainClair: mix(palette.apricot, BLANC, 0.38),
    humainSombre: mix(palette.apricot, palette.night, 0.25),
    youClair: mix(palette.apricot, BLANC, 0.38),
    youSombre: mix(palette.apricot, palette.night, 0.25),
    dansLaNuit: {
      apricot: mix(palette.night, palette.apricot, 0.16),
      mint: mix(palette.night, palette.mint, 0.16),
      coral: mix(palette.night, palette.coral, 0.16),
    },
  };
  cacheTeintes.set(palette, nuances);
  return nuances;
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
function flouter(pinceau: Pinceau, depth: number, sf: number): boolean {
  if (!pinceau.flou) return false;
  const r = Math.max(0, 0.42 - depth) * 2.4 * sf;
  if (r <= 0.15) return false;
  pinceau.ctx.filter = filtreFlou(r);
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

/** A look at rest, which a drawer then sets field by field for each node it draws. */
export function nouveauRegard(): Regard {
  return { x: 0, y: 0, h: 0, depth: 1, sf: 1, alpha: 1, look: 'idle', phi: 0, icon: null, age: 0, sortant: false };
}

/** The body of an agent look: halo, sphere, outline and icon (no adornment). */
function corpsAgent(
  ctx: CanvasRenderingContext2D,
  palette: Palette,
  nuances: Teintes,
  x: number,
  y: number,
  h: number,
  q: number,
  sf: number,
  beta: number,
  look: string,
  nomIcone: string | null,
): void {
  const te = nuances.looks[look] ?? nuances.autre;
  const haloA = look === 'thinking' ? 0.18 + 0.16 * beta : te.halo;
  halo(
    ctx,
    palette.night,
    x,
    y,
    0.7 * h,
    (look === 'thinking' ? 2.6 : 2.2) * h,
    look === 'waiting' ? palette.apricot : te.couleur,
    q,
    haloA,
  );
  if (te.solide) {
    corpsPlein(ctx, palette.night, x, y, h, te.clair, te.couleur, te.sombre, q, 0.28 * (1 - q));
    const ink = rgbaMix(te.encre, palette.night, q, 0.95);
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
  g.addColorStop(0, rgbaMix(te.clair, palette.night, q, 1));
  g.addColorStop(1, rgbaMix(te.sombre, palette.night, q, 1));
  ctx.fillStyle = g;
  disque(ctx, x, y, h);
  ctx.fill();
  const interieur = look === 'thinking' ? 0.34 + 0.16 * beta : te.interieur;
  if (interieur > 0) {
    const gi = ctx.createRadialGradient(x, y, 0, x, y, h);
    gi.addColorStop(0, rgbaMix(te.couleur, palette.night, q, interieur));
    gi.addColorStop(1, rgbaMix(te.couleur, palette.night, q, 0.15 * interieur));
    ctx.fillStyle = gi;
    disque(ctx, x, y, h);
    ctx.fill();
  }
  cercle(ctx, x, y, h - 0.6, rgbaMix(te.couleur, palette.night, q, te.contour), Math.max(1, 1.15 * sf));
  arc(ctx, x, y, h - 2.2 * sf, 1.12 * Math.PI, 1.62 * Math.PI, rgba(BLANC, 0.14 * (1 - q)), Math.max(0.8, 0.9 * sf));
  ctx.strokeStyle = rgbaMix(te.icone, palette.night, q, te.iconeA);
  tracerIcone(ctx, icone(nomIcone), x, y, 1.02 * h, Math.max(1.1, (1.45 * h) / 15));
}

/**
 * Draws a body kept as a picture: the radius is taken to a quarter pixel, the
 * fog to 1/48 and the pulse to 1/12, which no eye tells apart, so that a
 * still or slowly drifting node is copied rather than drawn again.
 */
function copierCorps(
  pinceau: Pinceau,
  images: CacheImages,
  cle: string,
  x: number,
  y: number,
  etendue: number,
  dessiner: ((ctx: CanvasRenderingContext2D, centre: number) => void) | null,
): boolean {
  const dpr = pinceau.dpr;
  const taille = 2 * Math.ceil(etendue * dpr + 1);
  const image = images.trouver(cle) ?? (dessiner ? garderCorps(images, cle, taille, dpr, dessiner) : null);
  if (!image) return false;
  const cote = taille / dpr;
  if (pinceau.passe === 1) {
    const f = pinceau.ctx.filter;
    let note = pinceau.reserve[pinceau.nReserve];
    if (!note) {
      note = { cle, image, x: 0, y: 0, cote: 0, alpha: 0, filtre: 'none' };
      pinceau.reserve[pinceau.nReserve] = note;
    }
    pinceau.nReserve++;
    note.cle = cle;
    note.image = image;
    note.x = x - cote / 2;
    note.y = y - cote / 2;
    note.cote = cote;
    note.alpha = pinceau.ctx.globalAlpha;
    note.filtre = typeof f === 'string' ? f : 'none';
    pinceau.corps.push(note);
  } else pinceau.ctx.drawImage(image, x - cote / 2, y - cote / 2, cote, cote);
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
  pinceau: Pinceau,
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
  const { C: palette, T: nuances } = pinceau;
  return copierCorps(pinceau, images, cle, x, y, etendue, (c, m) =>
    corpsAgent(c, palette, nuances, m, m, hq, qq, sfq, bq, look, icon),
  );
}

function garderHumain(
  pinceau: Pinceau,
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
  const { C: palette, T: nuances } = pinceau;
  return copierCorps(pinceau, images, cle, x, y, etendue, (c, m) =>
    corpsHumain(c, palette, nuances, m, m, hq, qq, sfq, state, initial),
  );
}

function garderVous(
  pinceau: Pinceau,
  images: CacheImages,
  cle: string,
  x: number,
  y: number,
  dq: number,
  fq: number,
  sfq: number,
): boolean {
  const { C: palette, T: nuances } = pinceau;
  return copierCorps(pinceau, images, cle, x, y, 2.4 * dq + 1, (c, m) =>
    corpsVous(c, palette, nuances, m, m, dq, fq, sfq),
  );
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
export function _drawNodeLook(pinceau: Pinceau, regard: Regard): void {
  const { ctx, C: palette, T: nuances, t } = pinceau;
  const { h, sf, look } = regard;
  const x = pinceau.images ? aligner(regard.x, pinceau.dpr) : regard.x;
  const y = pinceau.images ? aligner(regard.y, pinceau.dpr) : regard.y;
  if (regard.alpha <= 0.002 || h <= 0.2) return;
  const q = 0.42 * (1 - regard.depth);
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * regard.alpha * (1 - 0.12 * (1 - regard.depth));
  const beta = pinceau.reduced ? 0.5 : 0.5 + 0.5 * Math.sin(TAU * (t / 2.8 + regard.phi));
  // A thinking body pulses: it stays out of still layers and is drawn with what moves.
  const pulse = look === 'thinking' && !pinceau.reduced;
  if (pinceau.passe === 1 && pulse) {
    ctx.globalAlpha = a0;
    return;
  }
  const passe = pulse ? 0 : pinceau.passe;
  const flou = passe !== 2 && flouter(pinceau, regard.depth, sf);
  let copie = passe === 2;
  if (pinceau.images && !copie) {
    const hq = q4(h);
    const qq = q48(q);
    const sfq = q16(sf);
    const bq = look === 'thinking' ? Math.round(beta * 12) / 12 : 0;
    const etendue = (look === 'thinking' ? 2.6 : 2.2) * hq + 1;
    const k = cleImage(regard.memo, 'a', look, regard.icon ?? '', hq, qq, sfq, bq, pinceau.dpr);
    // The drawing is only built when the picture is missing: a copied body allocates nothing.
    copie =
      copierCorps(pinceau, pinceau.images, k, x, y, etendue, null) ||
      garderAgent(pinceau, pinceau.images, k, x, y, etendue, hq, qq, sfq, bq, look, regard.icon);
  }
  if (!copie) corpsAgent(ctx, palette, nuances, x, y, h, q, sf, beta, look, regard.icon);
  if (flou) ctx.filter = 'none';
  if (passe === 1) {
    ctx.globalAlpha = a0;
    return;
  }

  if (look === 'waiting') {
    if (pinceau.youNode) {
      cercle(ctx, x, y, h + 1.2 * sf, rgbaMix(palette.apricot, palette.night, q, 0.95), Math.max(1.2, (1.6 * h) / 15));
    } else {
      const r1 = h + 12.6 * sf;
      const g = ctx.createRadialGradient(x, y, h, x, y, r1);
      g.addColorStop(0, rgbaMix(palette.apricot, palette.night, q, 0));
      g.addColorStop(0.6, rgbaMix(palette.apricot, palette.night, q, 0.12));
      g.addColorStop(1, rgbaMix(palette.apricot, palette.night, q, 0));
      ctx.fillStyle = g;
      disque(ctx, x, y, r1);
      ctx.fill();
      const trou = 1.15;
      const centre = pinceau.reduced ? -Math.PI / 2 + trou / 2 : (TAU * t) / 9 + TAU * regard.phi;
      arcTroue(ctx, x, y, h + 4.6 * sf, centre, trou, rgbaMix(palette.apricot, palette.night, q, 0.98), 2 * sf);
    }
  } else if (look === 'acting') {
    const r = h + 4 * sf;
    cercle(ctx, x, y, r, rgbaMix(palette.glow, palette.night, q, 0.16), sf);
    const debut = pinceau.reduced ? 0 : 2.2 * t + TAU * regard.phi;
    arc(ctx, x, y, r, debut, debut + 1.25, rgbaMix(palette.ice, palette.night, q, 0.95), 1.7 * sf);
  } else if (look === 'done' && !pinceau.reduced && !regard.sortant && regard.age >= 0 && regard.age < 0.9) {
    const u = regard.age / 0.9;
    cercle(ctx, x, y, h + 2 + 12 * sf * easeOutCubic(u), rgba(palette.mint, 0.55 * (1 - u)), 1.5 * sf);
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
  palette: Palette,
  nuances: Teintes,
  x: number,
  y: number,
  h: number,
  q: number,
  sf: number,
  state: string,
  initialeNoeud: string,
): void {
  halo(ctx, palette.night, x, y, 0.7 * h, 2.4 * h, palette.apricot, q, state === 'handoff' ? 0.3 : 0.2);
  corpsPlein(ctx, palette.night, x, y, h, nuances.humainClair, palette.apricot, nuances.humainSombre, q, 0.3);
  const badge = h >= 9 ? BADGES[state] : undefined;
  const dx = badge ? -0.07 * h : 0;
  const face = rgba(palette.night, 0.92);
  const init = initialeNoeud ? initiale(initialeNoeud) : '';
  if (init !== '') {
    ctx.fillStyle = face;
    ctx.font = policeInitiale(0.98 * h, palette.fontUI);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(init, x + dx, y + dx + 0.06 * h);
  } else {
    ctx.strokeStyle = face;
    tracerIcone(ctx, icone('user'), x + dx, y + dx, h, 1.5 * sf);
  }
  if (!badge) return;
  const c = palette[badge.couleur];
  const bx = x + 0.8 * h;
  const by = y + 0.76 * h;
  const w = Math.max(4.6 * sf, 0.4 * h);
  ctx.fillStyle = rgba(palette.deep, 1);
  disque(ctx, bx, by, w + 1.2 * sf);
  ctx.fill();
  ctx.fillStyle = rgba(nuances.dansLaNuit[badge.couleur], 1);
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
export function _drawHuman(pinceau: Pinceau, visage: Visage): void {
  const { ctx, C: palette, T: nuances, t } = pinceau;
  const { h, sf, state } = visage;
  const x = pinceau.images ? aligner(visage.x, pinceau.dpr) : visage.x;
  const y = pinceau.images ? aligner(visage.y, pinceau.dpr) : visage.y;
  if (visage.alpha <= 0.002 || h <= 0.2) return;
  const q = 0.42 * (1 - visage.depth);
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * visage.alpha * (1 - 0.12 * (1 - visage.depth));
  if ((state === 'acting' || state === 'thinking') && !pinceau.reduced && pinceau.passe !== 1) {
    for (let m = 0; m < 2; m++) {
      const u = (((t / 2.2 + 0.5 * m + visage.phi) % 1) + 1) % 1;
      cercle(ctx, x, y, h + 2 + 11 * sf * u, rgbaMix(palette.apricot, palette.night, q, 0.42 * (1 - u)), 1.2 * sf);
    }
  }
  const flou = pinceau.passe !== 2 && flouter(pinceau, visage.depth, sf);
  let copie = pinceau.passe === 2;
  if (pinceau.images && !copie) {
    const hq = q4(h);
    const qq = q48(q);
    const sfq = q16(sf);
    const etendue = Math.max(2.4 * hq, 0.8 * hq + Math.max(4.6 * sfq, 0.4 * hq) + 1.2 * sfq) + 1;
    const k = cleImage(visage.memo, 'h', state, visage.initial, hq, qq, sfq, 0, pinceau.dpr);
    copie =
      copierCorps(pinceau, pinceau.images, k, x, y, etendue, null) ||
      garderHumain(pinceau, pinceau.images, k, x, y, etendue, hq, qq, sfq, state, visage.initial);
  }
  if (!copie) corpsHumain(ctx, palette, nuances, x, y, h, q, sf, state, visage.initial);
  if (flou) ctx.filter = 'none';
  ctx.globalAlpha = a0;
}

const memoVous = memoCle();

function corpsVous(
  c: CanvasRenderingContext2D,
  palette: Palette,
  nuances: Teintes,
  cx: number,
  cy: number,
  dd: number,
  f: number,
  s: number,
): void {
  halo(c, palette.night, cx, cy, 0.5 * dd, 2.4 * dd, palette.apricot, 0, 0.2 * (1 - f));
  halo(c, palette.night, cx, cy, 0.5 * dd, 2.4 * dd, palette.mint, 0, 0.2 * f);
  const b = 0.6 * dd;
  corpsPlein(c, palette.night, cx, cy, b, nuances.youClair, palette.apricot, nuances.youSombre, 0, 0.3);
  c.strokeStyle = rgba(palette.night, 0.9);
  tracerIcone(c, icone('user'), cx, cy, 1.22 * b, Math.max(1.1, (1.5 * s * b) / 8.4));
}

/** The user node: apricot while waiting, turning mint as the approval closes the orbit. */
export function dessinerVous(
  pinceau: Pinceau,
  x: number,
  y: number,
  d: number,
  sf: number,
  alpha: number,
  sweep: number,
  fermeture: number,
): void {
  const { ctx, C: palette, T: nuances, t } = pinceau;
  if (alpha <= 0.003) return;
  if (pinceau.images) {
    x = aligner(x, pinceau.dpr);
    y = aligner(y, pinceau.dpr);
  }
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * alpha;
  let copie = false;
  if (pinceau.images) {
    const dq = q4(d);
    const fq = Math.round(fermeture * 32) / 32;
    const sfq = q16(sf);
    const k = cleImage(memoVous, 'v', '', '', dq, fq, sfq, 0, pinceau.dpr);
    copie =
      copierCorps(pinceau, pinceau.images, k, x, y, 2.4 * dq + 1, null) ||
      garderVous(pinceau, pinceau.images, k, x, y, dq, fq, sfq);
  }
  if (!copie) corpsVous(ctx, palette, nuances, x, y, d, fermeture, sf);
  const centre = pinceau.reduced ? -Math.PI / 2 + 0.62 : (TAU * t) / 9;
  const trou = 1.2 * (1 - sweep);
  if (fermeture < 1) arcTroue(ctx, x, y, d, centre, trou, rgba(palette.apricot, 0.98 * (1 - fermeture)), 1.9 * sf);
  if (fermeture > 0) arcTroue(ctx, x, y, d, centre, trou, rgba(palette.mint, 0.98 * fermeture), 1.9 * sf);
  ctx.globalAlpha = a0;
}

export type TonStatut = 'done' | 'waiting' | 'error' | 'rest' | 'active';

export function dessinerIndicateur(pinceau: Pinceau, ton: TonStatut, x: number, y: number, s: number): void {
  const { ctx, C: palette, t } = pinceau;
  switch (ton) {
    case 'waiting': {
      const centre = pinceau.reduced ? -Math.PI / 2 + 0.6 : (TAU * t) / 9;
      arcTroue(ctx, x, y, 4 * s, centre, 1.2, rgba(palette.apricot, 1), 1.6 * s);
      break;
    }
    case 'done':
      ctx.fillStyle = rgba(palette.mint, 1);
      disque(ctx, x, y, 5 * s);
      ctx.fill();
      ctx.strokeStyle = rgba(palette.night, 1);
      tracerIcone(ctx, icone('check'), x, y + 0.2, 7 * s, 1.5 * s);
      break;
    case 'error':
      ctx.fillStyle = rgba(palette.coral, 1);
      disque(ctx, x, y, 3.5 * s);
      ctx.fill();
      break;
    default: {
      const actif = ton === 'active';
      const beta = actif && !pinceau.reduced ? 0.5 + 0.5 * Math.sin((TAU * t) / 2.4) : 0.5;
      const c = actif ? palette.glow : palette.slate;
      ctx.fillStyle = rgba(c, 0.12 + 0.1 * beta);
      disque(ctx, x, y, (5.5 + 1.5 * beta) * s);
      ctx.fill();
      ctx.fillStyle = rgba(c, 1);
      disque(ctx, x, y, 3.2 * s);
      ctx.fill();
    }
  }
}

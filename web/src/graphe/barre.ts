// The "bar" variant: the scene folded into one strip, with a miniature orbit
// and core at the left, the busy agents in a row, the status in one or two
// lines and a chevron that invites the user to unfold the picture.

import {
  _drawNodeLook,
  _drawHuman,
  memoCle,
  nouveauRegard,
  type Pinceau,
  type Regard,
  type Visage,
} from './apparences';
import { bordCadre, peindreCadre, type CacheCadre } from './cadre';
import type { Point } from './camera';
import { coeurRepos, _drawCore, type Coeur } from './coeur';
import { BLANC, mix, rgba, rgbaMix, type Rgb } from './couleurs';
import { icone, tracerIcone } from './icones';
import { energiePhase, priorite, type Noeud } from './modele';
import { DEG, TAU, clamp, fract, lerp, smoothstep, vider } from './nombres';
import type { Palette } from './palette';
import { Forme, degradeEntre, lueur, tracerLe } from './sprites';
import { police, _barTexts, _statusText, type TextesBarre, type Ton } from './textes';
import type { EtatVous, Fermeture, VueScene } from './vue';

const regard: Regard = nouveauRegard();
const visage: Visage = { x: 0, y: 0, h: 0, depth: 1, sf: 1, alpha: 1, state: 'idle', initial: '', phi: 0 };
const montres: Noeud[] = [];
const gardes: Noeud[] = [];
const tri: Noeud[] = [];
const emplacements: Emplacements = { c: 1, n: 0, gardes, caches: 0 };
// Where the name of each slot's kept picture is remembered: names are built again only when a slot's look changes.
const memosSlots = Array.from({ length: 6 }, () => memoCle());
const memosSortants = Array.from({ length: 6 }, () => memoCle());
const memosVisages = Array.from({ length: 6 }, () => memoCle());

const cacheTextes = new WeakMap<VueScene, { rev: number; valide: boolean; textes: TextesBarre; statut: string }>();

function textes(vue: VueScene): { textes: TextesBarre; statut: string } {
  const valide = vue.validant();
  let c = cacheTextes.get(vue);
  if (!c || c.rev !== vue.rev || c.valide !== valide) {
    c = { rev: vue.rev, valide, textes: _barTexts(vue), statut: _statusText(vue) };
    cacheTextes.set(vue, c);
  }
  return c;
}

/** Which nodes the bar shows, in list order: agents (busy ones only while working), each followed by its humans. */
export function noeudsMontres(vue: VueScene, sortie: Noeud[] = []): Noeud[] {
  vider(sortie);
  const tous =
    vue.phase === 'rest' || vue.phase === 'planning' || vue.phase === 'listening' || vue.phase === 'understanding';
  for (let iA = 0; iA < vue.nodes.length; iA++) {
    const a = vue.nodes[iA];
    if (a.kind !== 'agent' || a.state === 'off' || a.dying !== null) continue;
    if (!tous && a.state === 'idle') continue;
    sortie.push(a);
    for (let iH = 0; iH < vue.nodes.length; iH++) {
      const h = vue.nodes[iH];
      if (h.kind === 'human' && h.parent === a.id && h.state !== 'off' && h.dying === null) sortie.push(h);
    }
  }
  return sortie;
}

export interface Emplacements {
  c: number;
  n: number;
  gardes: Noeud[];
  caches: number;
}

/** Slot count and the nodes kept in them (the same record at each call: read it before the next). */
export function emplacementsBarre(vue: VueScene, sortie: Noeud[] = gardes): Emplacements {
  const H = vue.H;
  const W = vue.W;
  const c = clamp(H / 56, 0.7, 2);
  const k = 1.06 * c;
  const premier = 27 * c + 16 * k + 15 * c;
  const droite = vue.opts.chevron !== false ? 32 * c : 12 * c;
  let statut = 0;
  if (vue.opts.statusText !== false) {
    const f = police(600, 13 * c, vue.C.fontUI);
    statut = Math.min(190 * c, vue.mesureur.largeur(f, textes(vue).statut) + 4 * c);
  }
  const n = clamp(Math.floor((W - droite - statut - premier - 8.5 * c - 12 * c) / (24 * c)) + 1, 2, 6);
  noeudsMontres(vue, montres);
  vider(sortie);
  let caches = 0;
  if (montres.length > n) {
    // A stable insertion sort by priority (ties keep list order), then the first n − 1 in list order.
    vider(tri);
    for (let iX = 0; iX < montres.length; iX++) {
      const x = montres[iX];
      let j = tri.length;
      tri.push(x);
      while (j > 0 && prioriteBarre(tri[j - 1]) < prioriteBarre(x)) {
        tri[j] = tri[j - 1];
        j--;
      }
      tri[j] = x;
    }
    for (let iX = 0; iX < montres.length; iX++) {
      const x = montres[iX];
      const rang = tri.indexOf(x);
      if (rang >= 0 && rang < n - 1) sortie.push(x);
    }
    caches = montres.length - sortie.length;
  } else
    for (let iX = 0; iX < montres.length; iX++) {
      const x = montres[iX];
      sortie.push(x);
    }
  emplacements.c = c;
  emplacements.n = n;
  emplacements.gardes = sortie;
  emplacements.caches = caches;
  return emplacements;
}

function prioriteBarre(x: Noeud): number {
  return x.kind === 'human' ? 6 : priorite(x.state);
}

function miniOrbite(
  ctx: CanvasRenderingContext2D,
  cx: number,
  cy: number,
  rx: number,
  ry: number,
  c: number,
  energie: number,
  I_: number,
  sweep: number,
  devant: boolean,
  ring: Rgb,
  menthe: Rgb,
): void {
  const n = 72;
  const pas = (300 * DEG) / n;
  ctx.strokeStyle = rgbaMix(ring, menthe, 0.8 * I_, 1);
  ctx.lineCap = 'butt';
  ctx.lineJoin = 'round';
  const a0 = ctx.globalAlpha;
  let opCourante = -1;
  let lwCourante = -1;
  let ouvert = false;
  let dernier = -2;
  for (let k = 1; k <= n; k++) {
    const debut = 90 * DEG + pas * (k - 1);
    const fin = debut + pas;
    const sinMilieu = Math.sin(debut + pas / 2);
    if (sinMilieu < 0 === devant) continue;
    const w = 0.5 + 0.5 * sinMilieu;
    const op = Math.round(((0.3 + 0.4 * w) * lerp(0.9, 1.1, energie) + 0.3 * I_) * 40) / 40;
    const lw = Math.round((1 + 0.75 * w) * c * 8) / 8;
    if (ouvert && op === opCourante && lw === lwCourante && dernier === k - 1) {
      ctx.lineTo(cx + rx * Math.cos(fin), cy + ry * Math.sin(fin));
    } else {
      if (ouvert) {
        ctx.globalAlpha = a0 * opCourante;
        ctx.lineWidth = lwCourante;
        ctx.stroke();
      }
      opCourante = op;
      lwCourante = lw;
      ctx.beginPath();
      ctx.moveTo(cx + rx * Math.cos(debut), cy + ry * Math.sin(debut));
      ctx.lineTo(cx + rx * Math.cos(fin), cy + ry * Math.sin(fin));
      ouvert = true;
    }
    dernier = k;
  }
  if (ouvert) {
    ctx.globalAlpha = a0 * opCourante;
    ctx.lineWidth = lwCourante;
    ctx.stroke();
  }
  ctx.globalAlpha = a0;
  if (devant && I_ > 0.002 && sweep > 0.001) {
    ctx.strokeStyle = rgba(menthe, 0.95 * I_);
    ctx.lineWidth = 1.7 * c;
    ctx.lineCap = 'round';
    for (let s = 0; s < 2; s++) {
      const depart = s === 0 ? 90 : 30;
      const sens = s === 0 ? -1 : 1;
      ctx.beginPath();
      for (let i = 0; i <= 10; i++) {
        const ang = (depart + (sens * sweep * 30 * i) / 10) * DEG;
        const x = cx + rx * Math.cos(ang);
        const y = cy + ry * Math.sin(ang);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      }
      ctx.stroke();
    }
    ctx.lineCap = 'butt';
  }
}

/** Where the parts of one bar frame go. */
interface PlanBarre {
  /** Scale from the height, and the miniature orbit's scale. */
  c: number;
  k: number;
  /** The middle line. */
  ym: number;
  /** The miniature orbit's centre and radii, and its core. */
  ox: number;
  oy: number;
  rx: number;
  ry: number;
  coeurX: number;
  coeurY: number;
  /** The row of slots: where the line starts, the first and the last slot, and a node's radius. */
  debutLigne: number;
  premier: number;
  dernierX: number;
  rn: number;
  /** The room the chevron keeps at the right. */
  droite: number;
  youX: number;
  youY: number;
}

const plan: PlanBarre = {
  c: 1,
  k: 1,
  ym: 0,
  ox: 0,
  oy: 0,
  rx: 0,
  ry: 0,
  coeurX: 0,
  coeurY: 0,
  debutLigne: 0,
  premier: 0,
  dernierX: 0,
  rn: 0,
  droite: 0,
  youX: 0,
  youY: 0,
};

function planifier(vue: VueScene, c: number, n: number): PlanBarre {
  const disposition = plan;
  disposition.c = c;
  disposition.ym = vue.H / 2;
  disposition.k = 1.06 * c;
  disposition.ox = 27 * c;
  disposition.oy = disposition.ym + 2.6 * c;
  disposition.rx = 16 * disposition.k;
  disposition.ry = 9 * disposition.k;
  disposition.coeurX = disposition.ox;
  disposition.coeurY = disposition.oy - 5 * disposition.k;
  disposition.premier = disposition.ox + disposition.rx + 15 * c;
  disposition.debutLigne = disposition.ox + disposition.rx + 5 * c;
  disposition.dernierX = n > 0 ? disposition.premier + 24 * c * (n - 1) : disposition.debutLigne;
  disposition.rn = 8.5 * c;
  disposition.droite = vue.opts.chevron !== false ? 32 * c : 12 * c;
  disposition.youX = 0;
  disposition.youY = 0;
  return disposition;
}

/** The line that links the slots, with sparks running along it while agents work. */
function dessinerLigne(vue: VueScene, pinceau: Pinceau, disposition: PlanBarre, kept: readonly Noeud[]): void {
  const { ctx, C: palette } = pinceau;
  const { c, ym, debutLigne, dernierX } = disposition;
  const t = vue.clock;
  const degrade = degradeEntre(ctx, Forme.ligneBarre, palette.glow, palette.glow);
  if (degrade) {
    const avant = ctx.globalAlpha;
    ctx.strokeStyle = degrade;
    ctx.globalAlpha = avant * 0.3;
    ctx.beginPath();
    ctx.moveTo(debutLigne, ym);
    ctx.lineTo(dernierX, ym);
    tracerLe(ctx, pinceau.dpr, debutLigne, ym, dernierX + 8.5 * c, ym, c);
    ctx.globalAlpha = avant;
  }
  const travail = vue.phase === 'executing' || vue.phase === 'planning';
  let occupe = vue.phase === 'planning';
  for (let i = 0; i < kept.length && !occupe; i++) occupe = kept[i].state === 'thinking' || kept[i].state === 'acting';
  if (!vue.reduced && travail && occupe) {
    ctx.globalCompositeOperation = 'lighter';
    for (let i = 0; i < 3; i++) {
      const u = fract(0.28 * t + i / 3);
      lueur(ctx, palette.glow, lerp(debutLigne, dernierX, u), ym, 5.2 * c, 0.8 * Math.sin(Math.PI * u));
    }
    ctx.globalCompositeOperation = 'source-over';
  }
}

/** The miniature orbit around its core: back half, core, front half. */
function _drawMiniOrbit(
  vue: VueScene,
  pinceau: Pinceau,
  disposition: PlanBarre,
  energie: number,
  fermeture: Fermeture | null,
): void {
  const { ctx, C: palette } = pinceau;
  const { c, k, ox, oy, rx, ry, coeurX, coeurY } = disposition;
  const intensite = fermeture ? fermeture.I : 0;
  const sweep = fermeture ? fermeture.sweep : 0;
  miniOrbite(ctx, ox, oy, rx, ry, c, energie, intensite, sweep, false, palette.ring, palette.mint);
  const K = coeurMini;
  K.x = coeurX;
  K.y = coeurY;
  K.R0 = 6 * k;
  K.sf = 0.6 * c;
  K.energy = energie;
  K.phase = vue.phase;
  K.age = vue.clock - vue.phaseSince;
  K.level = vue.level;
  K.seed = vue.opts.seed;
  K.glyph = vue.opts.coreGlyph;
  miniC = c;
  _drawCore(pinceau, K, projectionMini);
  miniOrbite(ctx, ox, oy, rx, ry, c, energie, intensite, sweep, true, palette.ring, palette.mint);
}

// The miniature's core and its flat mapping of the world, kept from frame to frame.
const coeurMini: Coeur = coeurRepos(true);
let miniC = 1;

function projectionMini(x: number, y: number, _z: number, o: Point): Point {
  o.x = coeurMini.x + 12 * miniC * x;
  o.y = coeurMini.y - 12 * miniC * y;
  o.f = 1;
  o.z = 0;
  o.d = 1;
  return o;
}

/** The user node on the miniature orbit, its ring closing in mint when approved; notes its place in `B`. */
function dessinerVousMini(
  vue: VueScene,
  pinceau: Pinceau,
  disposition: PlanBarre,
  you: EtatVous,
  fermeture: Fermeture | null,
): void {
  const { ctx, C: palette } = pinceau;
  const c = disposition.c;
  const rr = lerp(1.34, 1, you.arrive);
  const youX = disposition.ox + disposition.rx * Math.cos(60 * DEG) * rr;
  const youY = disposition.oy + disposition.ry * Math.sin(60 * DEG) * rr;
  disposition.youX = youX;
  disposition.youY = youY;
  const ferme = you.fermeture && fermeture ? fermeture : null;
  const s = ferme ? ferme.sweep : 0;
  const x = ferme ? ferme.sweep * ferme.I : 0;
  const a0 = ctx.globalAlpha;
  ctx.globalAlpha = a0 * you.alpha;
  ctx.fillStyle = rgba(palette.deep, 1);
  ctx.beginPath();
  ctx.arc(youX, youY, 3.4 * c, 0, TAU);
  ctx.fill();
  ctx.fillStyle = rgba(palette.apricot, 1);
  ctx.beginPath();
  ctx.arc(youX, youY, 2.6 * c, 0, TAU);
  ctx.fill();
  const centre = vue.reduced ? -Math.PI / 2 + 0.62 : (TAU * vue.clock) / 9;
  const trou = 1.25 * (1 - s);
  ctx.lineWidth = 1.25 * c;
  ctx.lineCap = 'round';
  anneauVous(ctx, rgba(palette.apricot, 1 - x), 1 - x, youX, youY, 5 * c, centre, trou);
  anneauVous(ctx, rgba(palette.mint, x), x, youX, youY, 5 * c, centre, trou);
  ctx.lineCap = 'butt';
  ctx.globalAlpha = a0;
}

function anneauVous(
  ctx: CanvasRenderingContext2D,
  couleur: string,
  op: number,
  x: number,
  y: number,
  r: number,
  centre: number,
  trou: number,
): void {
  if (op <= 0.002) return;
  ctx.strokeStyle = couleur;
  ctx.beginPath();
  ctx.arc(x, y, r, centre + trou / 2, centre - trou / 2 + TAU);
  ctx.stroke();
}

/** The kept nodes in their slots, fading in when new and cross-fading their looks. */
function dessinerEmplacements(vue: VueScene, pinceau: Pinceau, disposition: PlanBarre, kept: readonly Noeud[]): void {
  const { c, ym, rn } = disposition;
  const t = vue.clock;
  const red = vue.reduced;
  for (let i = 0; i < kept.length; i++) {
    const n = kept[i];
    const x = disposition.premier + 24 * c * i;
    const alpha = n.born <= -50 ? 1 : smoothstep((t - n.born) / (red ? 0.2 : 0.4));
    if (n.kind === 'human') {
      visage.x = x;
      visage.y = ym;
      visage.h = 0.95 * rn;
      visage.depth = 1;
      visage.sf = 0.62 * c;
      visage.alpha = alpha;
      visage.state = n.state;
      visage.initial = n.initial;
      visage.phi = n.phi;
      visage.memo = memosVisages[i % 6];
      _drawHuman(pinceau, visage);
      continue;
    }
    const look = n.state === 'idle' && vue.phase === 'planning' ? 'ready' : n.state;
    regard.x = x;
    regard.y = ym;
    regard.h = rn;
    regard.depth = 1;
    regard.sf = 0.62 * c;
    regard.phi = n.phi;
    regard.icon = n.icon;
    regard.age = t - n.since;
    const duree = red ? 0.2 : 0.45;
    if (n.prev !== null && n.prev !== 'off' && regard.age >= 0 && regard.age < duree) {
      const kf = smoothstep(regard.age / duree);
      regard.look = n.prev === 'idle' && vue.phase === 'planning' ? 'ready' : n.prev;
      regard.alpha = alpha * (1 - kf);
      regard.sortant = true;
      regard.memo = memosSortants[i % 6];
      _drawNodeLook(pinceau, regard);
      regard.alpha = alpha * kf;
    } else regard.alpha = alpha;
    regard.look = look;
    regard.sortant = false;
    regard.memo = memosSlots[i % 6];
    _drawNodeLook(pinceau, regard);
  }
}

const plus = new Map<number, string>();

function textePlus(n: number): string {
  let t = plus.get(n);
  if (t === undefined) plus.set(n, (t = `+${n}`));
  return t;
}

const tons = new WeakMap<Palette, { attente: Rgb; erreur: Rgb; fini: Rgb; autre: Rgb }>();

function couleurTon(palette: Palette, tone: Ton): Rgb {
  let t = tons.get(palette);
  if (!t) {
    t = {
      attente: mix(palette.apricot, BLANC, 0.32),
      erreur: mix(palette.coral, BLANC, 0.42),
      fini: mix(palette.mint, BLANC, 0.3),
      autre: mix(palette.glow, BLANC, 0.45),
    };
    tons.set(palette, t);
  }
  return tone === 'waiting' || tone === 'handoff'
    ? t.attente
    : tone === 'error'
      ? t.erreur
      : tone === 'done'
        ? t.fini
        : t.autre;
}

/** After the slots: the count of hidden nodes, then the status in one or two lines. */
function dessinerTextes(
  vue: VueScene,
  pinceau: Pinceau,
  disposition: PlanBarre,
  nGardes: number,
  caches: number,
): void {
  const { ctx, C: palette } = pinceau;
  const { c, ym } = disposition;
  let tx = nGardes > 0 ? disposition.dernierX + 8.5 * c + 12 * c : disposition.debutLigne + 8.5 * c + 6 * c;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  if (caches > 0) {
    const f = police(600, 10.5 * c, palette.fontUI);
    const plus = textePlus(caches);
    ctx.font = f;
    ctx.fillStyle = rgba(palette.textSoft, 0.9);
    ctx.fillText(plus, tx - 4 * c, ym);
    tx += vue.mesureur.largeur(f, plus) + 6 * c;
  }
  const place = vue.W - disposition.droite - tx;
  if (vue.opts.statusText === false || place <= 40) return;
  const { primary, secondary, tone } = textes(vue).textes;
  const f1 = police(600, 13 * c, palette.fontUI);
  ctx.fillStyle = rgba(BLANC, 1);
  ctx.font = f1;
  if (secondary !== '') {
    ctx.fillText(vue.mesureur.raccourcir(f1, primary, place), tx, ym - 8 * c);
    const f2 = police(500, 11.5 * c, palette.fontUI);
    const ton = couleurTon(palette, tone);
    ctx.font = f2;
    ctx.fillStyle = rgba(ton, 1);
    ctx.fillText(vue.mesureur.raccourcir(f2, secondary, place), tx, ym + 9 * c);
  } else {
    ctx.fillText(vue.mesureur.raccourcir(f1, primary, place), tx, ym + 0.5);
  }
}

export function _renderBar(vue: VueScene, pinceau: Pinceau, cadre: CacheCadre): void {
  const { ctx, C: palette } = pinceau;
  const t = vue.clock;
  const a = t - vue.phaseSince;
  const { c, gardes: kept, caches } = emplacementsBarre(vue);
  const disposition = planifier(vue, c, kept.length);
  const rayon = typeof vue.opts.radius === 'number' ? vue.opts.radius : vue.rayonHote > 0 ? vue.rayonHote : 18 * c;
  const peint = vue.cadrePeint();
  if (peint) peindreCadre(vue, cadre, ctx, palette, rayon, disposition.coeurX, disposition.coeurY);

  const energie =
    a < 0 ? energiePhase(vue.phase) : lerp(energiePhase(vue.prevPhase), energiePhase(vue.phase), smoothstep(a / 0.8));
  const fermeture = vue.fermeture(t);
  const you = vue._youState(t);

  if (kept.length > 0) dessinerLigne(vue, pinceau, disposition, kept);
  _drawMiniOrbit(vue, pinceau, disposition, energie, fermeture);
  if (you) dessinerVousMini(vue, pinceau, disposition, you, fermeture);
  dessinerEmplacements(vue, pinceau, disposition, kept);
  dessinerTextes(vue, pinceau, disposition, kept.length, caches);
  if (vue.opts.chevron !== false) {
    ctx.strokeStyle = rgba(BLANC, 0.62);
    tracerIcone(ctx, icone('chevron-up'), vue.W - 22 * c, disposition.ym, 16 * c, 1.6 * c);
  }
  if (peint) bordCadre(vue, pinceau, rayon);

  if (vue.coreData)
    vue.cible(String(vue.coreData.id), disposition.coeurX, disposition.coeurY, 6 * disposition.k + 6 * c);
  if (you) vue.cible('you', disposition.youX, disposition.youY, 7 * c);
  for (let i = 0; i < kept.length; i++)
    vue.cible(kept[i].id, disposition.premier + 24 * c * i, disposition.ym, disposition.rn);
}

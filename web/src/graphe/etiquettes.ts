// Two small optimisers that keep the orbit scene readable: the label placer
// and the placer of human nodes around their agents. Both try a fixed set of
// candidates and keep the cheapest (the first one on a tie).

import type { Pinceau } from './apparences';
import { point } from './camera';
import { BLANC, NOIR, mix, rgba, rgbaMix, type Rgb } from './couleurs';
import type { InstanceGraphe } from './instance';
import { priorite } from './modele';
import { DEG, clamp, wrapAngle } from './nombres';
import type { Geo, Item, RenduOrbite } from './orbite';
import type { Palette } from './palette';
import { police } from './textes';

export type ModeEtiquettes = 'none' | 'all' | 'active';

export function modeEtiquettes(I: InstanceGraphe): ModeEtiquettes {
  const l = I.opts.labels;
  if (l === false || l === 'none') return 'none';
  if (l === 'all' || l === 'active') return l;
  return I.phase === 'rest' ? 'active' : 'all';
}

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

function recouvrement(ax: number, ay: number, aw: number, ah: number, bx0: number, by0: number, bx1: number, by1: number): number {
  const w = Math.min(ax + aw, bx1) - Math.max(ax, bx0);
  if (w <= 0) return 0;
  const h = Math.min(ay + ah, by1) - Math.max(ay, by0);
  return h <= 0 ? 0 : w * h;
}

export function couleurLegende(it: Item, C: Palette): Rgb {
  const ab = () => mix(C.apricot, BLANC, 0.32);
  const menthe = () => mix(C.mint, BLANC, 0.3);
  const corail = () => mix(C.coral, BLANC, 0.42);
  if (it.kind === 'you') return it.state === 'done' ? menthe() : ab();
  if (it.kind === 'human') return it.state === 'done' ? menthe() : it.state === 'error' ? corail() : ab();
  switch (it.look) {
    case 'waiting':
    case 'handoff':
      return ab();
    case 'done':
      return menthe();
    case 'error':
      return corail();
    case 'idle':
      return mix(C.slate, BLANC, 0.55);
    default:
      return mix(C.glow, BLANC, 0.4);
  }
}

type Ancre = 'below' | 'above' | 'right' | 'left';

interface Recherche {
  cout: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

const DECALAGES: readonly (readonly [number, number])[] = [
  [0, 0],
  [0, 3],
  [14, 0],
  [-14, 0],
  [0, -6],
  [24, 0],
  [-24, 0],
  [40, 0],
  [-40, 0],
];
const DECALAGES_VERTICAUX = DECALAGES.filter((d) => d[0] === 0);

const candidats: Item[] = [];
/** Obstacles and placed labels near the label being placed. */
const proches: number[] = [];
const prochesPlaces: number[] = [];
const meilleure: Recherche = { cout: 0, x: 0, y: 0, w: 0, h: 0 };
const essai: Recherche = { cout: 0, x: 0, y: 0, w: 0, h: 0 };
const ancres: Ancre[] = ['below', 'above', 'right', 'left'];

export function dessinerEtiquettes(R: RenduOrbite, I: InstanceGraphe, P: Pinceau, g: Geo): void {
  const fondu = R.fondu;
  if (fondu <= 0.01) return;
  const memoire = !I.frozen && !I.reduced;
  if (!memoire) I._lblMem.clear();
  const { C } = P;
  const V = g.V;
  const ts = g.ts;
  const sf = g.sf;
  const M = I._mesureur;
  const fTitre = police(600, V.title * ts, C.fontUI);
  const fLegende = police(500, V.cap * ts, C.fontUI);
  const hTitre = Math.round(1.25 * V.title * ts);
  const hLegende = Math.round(1.3 * V.cap * ts);
  const padH = 7 * ts;
  const padV = 3.5 * ts;
  const largeurMax = V.maxLabel * ts;
  const marge = 6 * ts;
  const camY = R.camera.cy;

  // A scene that has not moved since the last frame keeps its labels where they were.
  const sig = signature(R, I, g, fondu, memoire);
  const precedente = R.sigEtiquettes;
  let pareil = precedente.length === sig.length;
  for (let i = 0; pareil && i < sig.length; i++) if (precedente[i] !== sig[i]) pareil = false;
  R.sigEtiquettes = sig;
  R.sigLibre = precedente;
  if (pareil) {
    for (const e of R.posees) poser(R, P, e, fondu);
    return;
  }
  R.posees.length = 0;

  candidats.length = 0;
  for (let i = 0; i < R.n; i++) {
    const it = R.items[i];
    const etiquete = g.mode === 'all' || it.kind === 'you' || it.kind === 'human' || it.look !== 'idle';
    if (!etiquete || it.alpha * it.labelA <= 0.04 || (it.label === '' && it.caption === '')) continue;
    candidats.push(it);
  }
  const prio = (it: Item) => (it.kind === 'you' ? 20 : it.kind === 'human' ? priorite(it.look) + 4.5 : priorite(it.look));
  candidats.sort((a, b) => prio(b) - prio(a) || b.depth - a.depth);

  let budget = V.maxCaptions ?? 99;
  const place: Rect[] = [];

  const evaluer = (it: Item, lignes: readonly string[], ordre: readonly Ancre[], E: number, titre: string): Recherche => {
    let w = M.largeur(fTitre, titre);
    for (const l of lignes) w = Math.max(w, M.largeur(fLegende, l));
    w = Math.ceil(w + 2 * padH);
    const h = Math.ceil(hTitre + lignes.length * hLegende + 2 * padV);
    const dist = 5 * ts + E;
    const mem = memoire ? I._lblMem.get(it.id) : undefined;
    // Only what lies where this label can go is worth weighing.
    const xMin = clamp(it.x - it.r - 6 * ts - E - w - 40 * ts, g.left + marge, g.right - marge - w);
    const xMax = clamp(it.x + it.r + 6 * ts + E + 40 * ts, g.left + marge, g.right - marge - w) + w;
    const yMin = it.y - it.r - dist - h - 6 * ts;
    const yMax = it.y + it.r + dist + h + 6 * ts;
    proches.length = 0;
    for (let k = 0; k < R.nObs; k++) {
      const o = R.obstacles[k];
      if (o.id !== it.id && o.x1 > xMin && o.x0 < xMax && o.y1 > yMin && o.y0 < yMax) proches.push(k);
    }
    prochesPlaces.length = 0;
    for (let k = 0; k < place.length; k++) {
      const p = place[k];
      if (p.x + p.w > xMin && p.x < xMax && p.y + p.h > yMin && p.y < yMax) prochesPlaces.push(k);
    }
    meilleure.cout = Infinity;
    meilleure.w = w;
    meilleure.h = h;
    for (let rang = 0; rang < ordre.length; rang++) {
      const ancre = ordre[rang];
      let ax: number;
      let ay: number;
      switch (ancre) {
        case 'below':
          ax = it.x - w / 2;
          ay = it.y + it.r + dist;
          break;
        case 'above':
          ax = it.x - w / 2;
          ay = it.y - it.r - dist - h;
          break;
        case 'right':
          ax = it.x + it.r + 6 * ts + E;
          ay = it.y - h / 2;
          break;
        default:
          ax = it.x - it.r - 6 * ts - E - w;
          ay = it.y - h / 2;
      }
      const decalages = rang < 2 ? DECALAGES : DECALAGES_VERTICAUX;
      for (let j = 0; j < decalages.length; j++) {
        const dx = decalages[j][0] * ts;
        const dyBrut = decalages[j][1] * ts;
        const dy = rang < 2 && ancre !== 'above' ? -dyBrut : dyBrut;
        const x = clamp(ax + dx, g.left + marge, g.right - marge - w);
        const y = ay + dy;
        let cout = 40 * rang + 6 * j;
        if (mem && Math.abs(x - it.x - mem.dx) + Math.abs(y - it.y - mem.dy) > 4 * ts) cout += 70;
        if (y < g.top + marge || y + h > g.bottom - marge) cout += 100000;
        for (let k = 0; k < proches.length; k++) {
          const o = R.obstacles[proches[k]];
          const a = recouvrement(x, y, w, h, o.x0, o.y0, o.x1, o.y1);
          if (a > 0) cout += a * o.w;
        }
        for (let k = 0; k < prochesPlaces.length; k++) {
          const p = place[prochesPlaces[k]];
          const a = recouvrement(x, y, w, h, p.x, p.y, p.x + p.w, p.y + p.h);
          if (a > 0) cout += a * 8;
        }
        if (cout < meilleure.cout) {
          meilleure.cout = cout;
          meilleure.x = x;
          meilleure.y = y;
        }
      }
      if (meilleure.cout < 40 * (rang + 1)) break;
    }
    essai.cout = meilleure.cout;
    essai.x = meilleure.x;
    essai.y = meilleure.y;
    essai.w = w;
    essai.h = h;
    return { ...essai };
  };

  for (const it of candidats) {
    const vous = it.kind === 'you';
    const agentRelais =
      it.kind === 'agent' && it.look === 'handoff' && I.nodes.some((h) => h.kind === 'human' && h.parent === it.id);
    const qualifie = it.caption !== '' && it.look !== 'idle' && it.look !== 'ready' && budget > 0 && !agentRelais;
    let montre = V.caption && qualifie;
    let depense = false;
    if (vous) {
      if (V.caption && qualifie) depense = true;
      montre = V.caption && it.caption !== '';
    } else if (montre) depense = true;
    if (depense) budget--;

    const titre = M.raccourcir(fTitre, it.label, largeurMax);
    let lignes: string[] = montre ? M.envelopper(fLegende, it.caption, largeurMax, 2) : [];
    const E = vous ? 2 * sf : it.look === 'waiting' || it.look === 'acting' ? 5 * sf : it.kind === 'human' ? 3 * sf : 0;
    const parent = it.parent;
    const dessus = parent ? parent.y > it.y + 2 * sf : it.y < camY - 2 * sf;
    const dehors: Ancre = it.x > g.W / 2 ? 'right' : 'left';
    const dedans: Ancre = dehors === 'right' ? 'left' : 'right';
    if (vous) {
      ancres[0] = 'below';
      ancres[1] = dehors;
      ancres[2] = 'above';
      ancres[3] = dedans;
    } else if (dessus) {
      ancres[0] = 'above';
      ancres[1] = 'below';
      ancres[2] = dehors;
      ancres[3] = dedans;
    } else {
      ancres[0] = 'below';
      ancres[1] = 'above';
      ancres[2] = dehors;
      ancres[3] = dedans;
    }
    let choix = evaluer(it, lignes, ancres, E, titre);
    if (lignes.length > 0 && choix.cout > 220) {
      if (lignes.length === 1) {
        const deux = M.couperEnDeux(fLegende, it.caption);
        if (deux) {
          const autre = evaluer(it, deux, ancres, E, titre);
          if (autre.cout + 30 < choix.cout) {
            choix = autre;
            lignes = deux;
          }
        }
      }
      const sans = evaluer(it, [], ancres, E, titre);
      if (sans.cout + 160 < choix.cout) {
        choix = sans;
        lignes = [];
        if (depense && !vous) budget++;
      }
    }
    place.push({ x: choix.x, y: choix.y, w: choix.w, h: choix.h });
    if (memoire) I._lblMem.set(it.id, { dx: choix.x - it.x, dy: choix.y - it.y });

    // Whole device pixels keep the text sharp when the pill is copied.
    const posee: Posee = {
      cle: '',
      it,
      titre,
      lignes,
      couleur: lignes.length > 0 ? rgba(couleurLegende(it, C), 1) : '',
      x: Math.round(choix.x * P.dpr) / P.dpr,
      y: Math.round(choix.y * P.dpr) / P.dpr,
      w: choix.w,
      h: choix.h,
      fTitre,
      fLegende,
      hTitre,
      hLegende,
      padV,
      ts,
    };
    R.posees.push(posee);
    poser(R, P, posee, fondu);
  }
}

export interface Posee {
  /** Name of its kept picture, built once. */
  cle: string;
  it: Item;
  titre: string;
  lignes: readonly string[];
  couleur: string;
  x: number;
  y: number;
  w: number;
  h: number;
  fTitre: string;
  fLegende: string;
  hTitre: number;
  hLegende: number;
  padV: number;
  ts: number;
}

/** Everything the placement depends on, to tell whether last frame's placement still holds. */
function signature(R: RenduOrbite, I: InstanceGraphe, g: Geo, fondu: number, memoire: boolean): number[] {
  const s = R.sigLibre;
  s.length = 0;
  s.push(I._rev, g.W, g.H, g.ts, g.sf, fondu, memoire ? 1 : 0, g.mode === 'all' ? 1 : 0, I.dpr, R.nObs, R.n);
  for (let k = 0; k < R.nObs; k++) {
    const o = R.obstacles[k];
    s.push(o.x0, o.y0, o.x1, o.y1, o.w);
  }
  for (let i = 0; i < R.n; i++) {
    const it = R.items[i];
    s.push(it.x, it.y, it.r, it.alpha, it.labelA, it.depth);
  }
  return s;
}

/** Draws a placed label (kept as a picture) and makes it a hit target. */
function poser(R: RenduOrbite, P: Pinceau, e: Posee, fondu: number): void {
  const { ctx, C } = P;
  const it = e.it;
  const alpha = it.alpha * it.labelA * (0.84 + 0.16 * it.depth) * fondu * (it.look === 'idle' ? 0.8 : 1);
  if (alpha > 0.002) {
    const a0 = ctx.globalAlpha;
    ctx.globalAlpha = a0 * Math.min(1, alpha);
    const dessiner = (c: CanvasRenderingContext2D, x0: number, y0: number) =>
      pilule(c, C, x0, y0, e.w, e.h, e.titre, e.lignes, e.couleur, e.fTitre, e.fLegende, e.hTitre, e.hLegende, e.padV, e.ts);
    const dpr = P.dpr;
    if (e.cle === '') e.cle = `l${e.titre}\n${e.lignes.join('\n')}\n${e.couleur}|${e.w}|${e.h}|${e.fTitre}|${e.fLegende}|${dpr}`;
    const image = P.images?.obtenir(
      e.cle,
      Math.ceil((e.w + 2) * dpr),
      Math.ceil((e.h + 2) * dpr),
      (c) => {
        c.setTransform(dpr, 0, 0, dpr, 0, 0);
        dessiner(c, 1, 1);
      },
    );
    if (image) ctx.drawImage(image, e.x - 1, e.y - 1, image.width / dpr, image.height / dpr);
    else dessiner(ctx, e.x, e.y);
    ctx.globalAlpha = a0;
  }
  let cible = R.etiquettesPlacees[R.nEtiquettes];
  if (!cible) {
    cible = { x: 0, y: 0, w: 0, h: 0, id: '' };
    R.etiquettesPlacees[R.nEtiquettes] = cible;
  }
  cible.x = e.x;
  cible.y = e.y;
  cible.w = e.w;
  cible.h = e.h;
  cible.id = it.id;
  R.nEtiquettes++;
}

function pilule(
  ctx: CanvasRenderingContext2D,
  C: Palette,
  x: number,
  y: number,
  w: number,
  h: number,
  titre: string,
  lignes: readonly string[],
  couleur: string,
  fTitre: string,
  fLegende: string,
  hTitre: number,
  hLegende: number,
  padV: number,
  ts: number,
): void {
  rectangleArrondiPilule(ctx, x, y, w, h, lignes.length > 0 ? 8 * ts : h / 2);
  ctx.fillStyle = rgbaMix(C.night, NOIR, 0.3, 0.8);
  ctx.fill();
  ctx.strokeStyle = rgba(BLANC, 0.08);
  ctx.lineWidth = 1;
  ctx.stroke();
  const cx = x + w / 2;
  const milieu = y + padV + hTitre / 2 + 0.5;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = fTitre;
  ctx.fillStyle = '#FFFFFF';
  ctx.fillText(titre, cx, milieu);
  if (lignes.length === 0) return;
  ctx.font = fLegende;
  ctx.fillStyle = couleur;
  for (let i = 0; i < lignes.length; i++) ctx.fillText(lignes[i], cx, milieu + hTitre / 2 + (i + 0.5) * hLegende + 0.5);
}

function rectangleArrondiPilule(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

// ---------------------------------------------------------------------------
// Human nodes

const OFFSETS = [-1.3, -1, -0.7, -0.45, 0.45, 0.7, 1, 1.3];
const HAUTEURS = [0.72, 0.44, 0.16, -0.1];
const DISTANCES = [1.12, 1.26, 1.4];

interface Boite {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  noeud: boolean;
}

const pc = point();

function distanceSegment(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const l2 = dx * dx + dy * dy;
  const u = l2 === 0 ? 0 : clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0, 1);
  return Math.hypot(px - (ax + u * dx), py - (ay + u * dy));
}

export function placerHumains(R: RenduOrbite, I: InstanceGraphe, g: Geo): void {
  let aucun = true;
  for (const n of I.nodes) if (n.kind === 'human' && n.dying === null) aucun = false;
  if (aucun) return;
  const cam = R.cameraFinale;
  const V = g.V;
  const sf = g.sf;
  const ts = g.ts;
  const actifs = I.actifs();
  const legende = (n: { caption: string; state: string }) => V.caption && n.caption !== '' && n.state !== 'idle';
  // The placement is redone only when the layout it depends on changes.
  const e = R.empreinteHumains.commencer();
  e.textes.push(I.opts.variant);
  e.nombres.push(g.W, g.H, g.top, Math.round(cam.scale * 10), Math.round(cam.cy * 10), Math.round(cam.p * 1000));
  for (const a of actifs) {
    e.textes.push(a.id);
    e.nombres.push(Math.round((a.targetAngle ?? 0) * 1000), legende(a) ? 1 : 0);
  }
  e.nombres.push(-1);
  for (const h of I.nodes) {
    if (h.kind !== 'human' || h.dying !== null) continue;
    e.textes.push(h.id, h.parent ?? '');
    e.nombres.push(h.state === 'off' ? 1 : 0);
  }
  if (e.inchangee()) return;
  const humains = I.nodes.filter((n) => n.kind === 'human' && n.dying === null);

  const M = I._mesureur;
  const fTitre = police(600, V.title * ts, I.C.fontUI);
  const fLegende = police(500, V.cap * ts, I.C.fontUI);
  const m = 6 * sf;
  const boites: Boite[] = [];
  const ajouter = (cx: number, cy: number, demi: number, noeud: boolean) =>
    boites.push({ x0: cx - demi, y0: cy - demi, x1: cx + demi, y1: cy + demi, noeud });
  const tailleEtiquette = (n: { label: string; caption: string; state: string }) => {
    let l = M.largeur(fTitre, n.label);
    const cap = legende(n);
    if (cap) l = Math.max(l, M.largeur(fLegende, n.caption));
    return { w: Math.min(V.maxLabel * ts, l + 16 * ts), h: cap ? 33 * ts : 20 * ts };
  };
  const dansCadre = (x: number, w: number) => clamp(x, g.left + m, g.right - m - w);

  const coeur = cam.projeter(0, 0.17, 0, point());
  ajouter(coeur.x, coeur.y, 1.45 * V.coreR * sf, true);
  const you = cam.projeter(Math.cos(60 * DEG), 0, Math.sin(60 * DEG), point());
  const demiVous = (V.youR + 10) * sf;
  ajouter(you.x, you.y, demiVous, true);
  {
    const w = 72 * ts;
    const y0 = you.y + demiVous - 4 * sf;
    boites.push({ x0: you.x - w / 2, y0, x1: you.x + w / 2, y1: y0 + 34 * ts, noeud: false });
  }
  const disques: { x: number; y: number; r: number; id: string | null }[] = [
    { x: coeur.x, y: coeur.y, r: 1.3 * V.coreR * sf, id: null },
  ];
  const positions = new Map<string, { x: number; y: number }>();
  for (const a of actifs) {
    const th = a.targetAngle ?? 240 * DEG;
    const p = cam.projeter(Math.cos(th), 0, Math.sin(th), point());
    positions.set(a.id, { x: p.x, y: p.y });
    const rn = V.nodeR * sf * p.f;
    ajouter(p.x, p.y, rn + (a.state === 'acting' || a.state === 'waiting' ? 13 * sf : 9 * sf), true);
    const e = tailleEtiquette(a);
    const x0 = dansCadre(p.x - e.w / 2, e.w);
    const y0 = p.y < cam.cy ? p.y - rn - 2 * sf - e.h : p.y + rn + 2 * sf;
    boites.push({ x0, y0, x1: x0 + e.w, y1: y0 + e.h, noeud: false });
    disques.push({ x: p.x, y: p.y, r: V.nodeR * sf * Math.pow(p.f, 1.15) + 6 * sf, id: a.id });
  }

  for (const h of humains) {
    const agent = actifs.find((a) => a.id === h.parent);
    const pa = agent ? positions.get(agent.id) : undefined;
    if (!agent || !pa) continue;
    const th = agent.targetAngle ?? 240 * DEG;
    const e = tailleEtiquette(h);
    let meilleur = Infinity;
    let choix = { off: V.humanSpread, haut: V.humanLift, dist: V.humanDist, x: 0, y: 0, c: 0, lx: 0, ly: 0 };
    for (const off of OFFSETS) {
      for (const haut of HAUTEURS) {
        for (const dist of DISTANCES) {
          const ang = th + off;
          const p = cam.projeter(Math.cos(ang) * dist, haut, Math.sin(ang) * dist, pc);
          const c = V.humanR * sf * p.f;
          let cout = 0;
          if (p.x - c < g.left + m + 4 * sf || p.x + c > g.right - m - 4 * sf || p.y - c < g.top + m || p.y + c > g.bottom - m) {
            cout += 1e6;
          }
          if (Math.abs(wrapAngle(ang - 60 * DEG)) < 30 * DEG + 0.28) cout += 1e5;
          const demi = c + 6 * sf;
          for (const b of boites) cout += 4 * recouvrement(p.x - demi, p.y - demi, 2 * demi, 2 * demi, b.x0, b.y0, b.x1, b.y1);
          for (const d of disques) {
            if (d.id === agent.id) continue;
            const delta = distanceSegment(d.x, d.y, pa.x, pa.y, p.x, p.y);
            if (delta < d.r) cout += 400 * (d.r - delta);
          }
          let etiquette = Infinity;
          let lx = 0;
          let ly = 0;
          for (let dessous = 0; dessous < 2; dessous++) {
            const y0 = dessous ? p.y + c + 8 * sf : p.y - c - 8 * sf - e.h;
            const x0 = dansCadre(p.x - e.w / 2, e.w);
            const coteAgent = pa.y > p.y ? 1 : 0;
            let ce = dessous === coteAgent ? 30 : 0;
            if (y0 < g.top || y0 + e.h > g.bottom - m) ce += 4000;
            for (const b of boites) ce += (b.noeud ? 10 : 2.5) * recouvrement(x0, y0, e.w, e.h, b.x0, b.y0, b.x1, b.y1);
            for (let j = 1; j <= 5; j++) {
              const sx = pa.x + ((p.x - pa.x) * j) / 6;
              const sy = pa.y + ((p.y - pa.y) * j) / 6;
              if (sx >= x0 - 3 && sx <= x0 + e.w + 3 && sy >= y0 - 3 && sy <= y0 + e.h + 3) ce += 900;
            }
            if (ce < etiquette) {
              etiquette = ce;
              lx = x0;
              ly = y0;
            }
          }
          cout += etiquette;
          const k = Math.hypot(p.x - pa.x, p.y - pa.y);
          if (k < 62 * sf) cout += 60 * (62 * sf - k);
          cout += 1.2 * Math.abs(k - 88 * sf) + 4 * Math.abs(off);
          if (cout < meilleur) {
            meilleur = cout;
            choix = { off, haut, dist, x: p.x, y: p.y, c, lx, ly };
          }
        }
      }
    }
    h._hOff = choix.off;
    h._hLift = choix.haut;
    h._hDist = choix.dist;
    ajouter(choix.x, choix.y, choix.c + 6 * sf, true);
    boites.push({ x0: choix.lx, y0: choix.ly, x1: choix.lx + e.w, y1: choix.ly + e.h, noeud: false });
  }
}

// Two small optimisers that keep the orbit scene readable: the label placer
// and the placer of human nodes around their agents. Both try a fixed set of
// candidates and keep the cheapest (the first one on a tie).

import type { Pinceau } from './apparences';
import { point, type Camera, type Point } from './camera';
import { BLANC, NOIR, mix, rgba, rgbaMix, type Rgb } from './couleurs';
import { Empreinte, type CacheImages } from './images';
import { priorite, type Noeud, type TailleVariante } from './modele';
import { DEG, clamp, vider, wrapAngle } from './nombres';
import type { Palette } from './palette';
import { police, type Mesureur } from './textes';
import type { Geo, Item, ModeEtiquettes, TrameOrbite } from './trame';
import type { Rect, VueScene } from './vue';

export function _labelsMode(vue: VueScene): ModeEtiquettes {
  const l = vue.opts.labels;
  if (l === false || l === 'none') return 'none';
  if (l === 'all' || l === 'active') return l;
  return vue.phase === 'rest' ? 'active' : 'all';
}

function recouvrement(
  ax: number,
  ay: number,
  aw: number,
  ah: number,
  bx0: number,
  by0: number,
  bx1: number,
  by1: number,
): number {
  const w = Math.min(ax + aw, bx1) - Math.max(ax, bx0);
  if (w <= 0) return 0;
  const h = Math.min(ay + ah, by1) - Math.max(ay, by0);
  return h <= 0 ? 0 : w * h;
}

export function _captionColor(it: Item, palette: Palette): Rgb {
  const ab = () => mix(palette.apricot, BLANC, 0.32);
  const menthe = () => mix(palette.mint, BLANC, 0.3);
  const corail = () => mix(palette.coral, BLANC, 0.42);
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
      return mix(palette.slate, BLANC, 0.55);
    default:
      return mix(palette.glow, BLANC, 0.4);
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
// The three places weighed for one label: with its lines, with them cut in two, without them.
const avecLignes: Recherche = { cout: 0, x: 0, y: 0, w: 0, h: 0 };
const enDeux: Recherche = { cout: 0, x: 0, y: 0, w: 0, h: 0 };
const sansLignes: Recherche = { cout: 0, x: 0, y: 0, w: 0, h: 0 };
const AUCUNE_LIGNE: readonly string[] = [];
const ancres: Ancre[] = ['below', 'above', 'right', 'left'];

/** A placed label's rectangle: a hit target for its node. */
export interface EtiquettePlacee extends Rect {
  id: string;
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
  /** The pixel ratio its picture is drawn for. */
  dpr: number;
}

const prio = (it: Item) => (it.kind === 'you' ? 20 : it.kind === 'human' ? priorite(it.look) + 4.5 : priorite(it.look));
/** How far `a` ranks above `b`: priority first, then nearness. */
const ecart = (a: Item, b: Item) => prio(a) - prio(b) || a.depth - b.depth;

/** The nodes that get a label, the most important first. */
function choisirCandidats(trame: TrameOrbite, g: Geo): void {
  vider(candidats);
  for (let i = 0; i < trame.n; i++) {
    const it = trame.items[i];
    const etiquete = g.mode === 'all' || it.kind === 'you' || it.kind === 'human' || it.look !== 'idle';
    if (!etiquete || it.alpha * it.labelA <= 0.04 || (it.label === '' && it.caption === '')) continue;
    // A stable insertion sort, the most important and nearest first: the engine's sort allocates at each call.
    let j = candidats.length;
    candidats.push(it);
    while (j > 0 && ecart(candidats[j - 1], it) < 0) {
      candidats[j] = candidats[j - 1];
      j--;
    }
    candidats[j] = it;
  }
}

function aUnHumain(nodes: readonly Noeud[], agent: string): boolean {
  for (let iH = 0; iH < nodes.length; iH++) {
    const h = nodes[iH];
    if (h.kind === 'human' && h.parent === agent) return true;
  }
  return false;
}

function memesLignes(a: readonly string[], b: readonly string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Places the labels of the orbit scene and draws them; keeps them from frame to frame. */
export class PlaceurEtiquettes {
  /** The placed labels' rectangles, `n` of them this frame. */
  readonly placees: EtiquettePlacee[] = [];
  n = 0;
  /** Last frame's labels and what their placement depended on. */
  private posees: Posee[] = [];
  private sig: number[] = [];
  private sigLibre: number[] = [];
  // The placement under way: its frame, fonts and sizes, and the labels placed so far.
  private trame!: TrameOrbite;
  private vue!: VueScene;
  private g!: Geo;
  private memoire = false;
  private fTitre = '';
  private fLegende = '';
  private hTitre = 0;
  private hLegende = 0;
  private padH = 0;
  private padV = 0;
  private largeurMax = 0;
  private marge = 0;
  private budget = 0;
  private place: Rect[] = [];
  // Records kept from frame to frame for the placement, which runs again at every frame while nodes drift.
  private reservePosees: Posee[] = [];
  private reservePlace: Rect[] = [];
  // The caption's lines the last choice kept.
  private lignesChoisies: readonly string[] = AUCUNE_LIGNE;

  /** Forgets last frame's placement. */
  oublier(): void {
    this.sig.length = 0;
  }

  _drawLabels(trame: TrameOrbite, vue: VueScene, pinceau: Pinceau, g: Geo): void {
    const fondu = trame.fondu;
    if (fondu <= 0.01) return;
    const memoire = !vue.frozen && !vue.reduced;
    if (!memoire) vue._lblMem.clear();
    // A scene that has not moved since the last frame keeps its labels where they were.
    if (this.inchangee(trame, vue, g, fondu, memoire)) {
      for (let iE = 0; iE < this.posees.length; iE++) {
        const e = this.posees[iE];
        this.poser(pinceau, e, fondu);
      }
      return;
    }
    vider(this.posees);
    this.commencer(trame, vue, pinceau, g, memoire);
    choisirCandidats(trame, g);
    for (let iIt = 0; iIt < candidats.length; iIt++) {
      const it = candidats[iIt];
      this.poser(pinceau, this.placer(it, pinceau), fondu);
    }
  }

  /** Whether everything the placement depends on is as it was last frame. */
  private inchangee(trame: TrameOrbite, vue: VueScene, g: Geo, fondu: number, memoire: boolean): boolean {
    const s = this.sigLibre;
    vider(s);
    s.push(
      vue.rev,
      g.W,
      g.H,
      g.ts,
      g.sf,
      fondu,
      memoire ? 1 : 0,
      g.mode === 'all' ? 1 : 0,
      vue.dpr,
      trame.nObs,
      trame.n,
    );
    for (let k = 0; k < trame.nObs; k++) {
      const o = trame.obstacles[k];
      s.push(o.x0, o.y0, o.x1, o.y1, o.w);
    }
    for (let i = 0; i < trame.n; i++) {
      const it = trame.items[i];
      s.push(it.x, it.y, it.r, it.alpha, it.labelA, it.depth);
    }
    const precedente = this.sig;
    let pareil = precedente.length === s.length;
    for (let i = 0; pareil && i < s.length; i++) if (precedente[i] !== s[i]) pareil = false;
    this.sig = s;
    this.sigLibre = precedente;
    return pareil;
  }

  private commencer(trame: TrameOrbite, vue: VueScene, pinceau: Pinceau, g: Geo, memoire: boolean): void {
    const variante = g.V;
    const ts = g.ts;
    this.trame = trame;
    this.vue = vue;
    this.g = g;
    this.memoire = memoire;
    this.fTitre = police(600, variante.title * ts, pinceau.C.fontUI);
    this.fLegende = police(500, variante.cap * ts, pinceau.C.fontUI);
    this.hTitre = Math.round(1.25 * variante.title * ts);
    this.hLegende = Math.round(1.3 * variante.cap * ts);
    this.padH = 7 * ts;
    this.padV = 3.5 * ts;
    this.largeurMax = variante.maxLabel * ts;
    this.marge = 6 * ts;
    this.budget = variante.maxCaptions ?? 99;
    vider(this.place);
  }

  /** Chooses the place and the lines of one label, and notes it. */
  private placer(it: Item, pinceau: Pinceau): Posee {
    const vous = it.kind === 'you';
    const montre = this.montrerLegende(it, vous);
    const titre = this.vue.mesureur.raccourcir(this.fTitre, it.label, this.largeurMax);
    const choix = this.choisir(it, vous, titre, montre);
    this.reserver(it, choix);
    return this.noter(it, pinceau, titre, this.lignesChoisies, choix);
  }

  /** Whether the label shows its caption. Captions are few: the budget goes to the most important nodes first. */
  private montrerLegende(it: Item, vous: boolean): boolean {
    const variante = this.g.V;
    const agentRelais = it.kind === 'agent' && it.look === 'handoff' && aUnHumain(this.vue.nodes, it.id);
    const qualifie = it.caption !== '' && it.look !== 'idle' && it.look !== 'ready' && this.budget > 0 && !agentRelais;
    if (variante.caption && qualifie) this.budget--;
    return vous ? variante.caption && it.caption !== '' : variante.caption && qualifie;
  }

  /**
   * The best place among the anchors, with the caption's lines as measured, on two lines, or left out when it
   * costs too much (its budget then given back); the lines kept are in `lignesChoisies`.
   */
  private choisir(it: Item, vous: boolean, titre: string, montre: boolean): Recherche {
    const { mesureur } = this.vue;
    const sf = this.g.sf;
    let lignes = montre ? mesureur.envelopper(this.fLegende, it.caption, this.largeurMax, 2) : AUCUNE_LIGNE;
    const E = vous ? 2 * sf : it.look === 'waiting' || it.look === 'acting' ? 5 * sf : it.kind === 'human' ? 3 * sf : 0;
    this.ordonnerAncres(it, vous);
    let choix = this.evaluer(it, lignes, ancres, E, titre, avecLignes);
    if (lignes.length > 0 && choix.cout > 220) {
      if (lignes.length === 1) {
        const deux = mesureur.couperEnDeux(this.fLegende, it.caption);
        if (deux) {
          const autre = this.evaluer(it, deux, ancres, E, titre, enDeux);
          if (autre.cout + 30 < choix.cout) {
            choix = autre;
            lignes = deux;
          }
        }
      }
      const sans = this.evaluer(it, AUCUNE_LIGNE, ancres, E, titre, sansLignes);
      if (sans.cout + 160 < choix.cout) {
        choix = sans;
        lignes = AUCUNE_LIGNE;
        if (!vous) this.budget++;
      }
    }
    this.lignesChoisies = lignes;
    return choix;
  }

  /** Takes the label's place from the next ones, and remembers it beside its node for the frames to come. */
  private reserver(it: Item, choix: Recherche): void {
    let rect = this.reservePlace[this.place.length];
    if (!rect) this.reservePlace[this.place.length] = rect = { x: 0, y: 0, w: 0, h: 0 };
    rect.x = choix.x;
    rect.y = choix.y;
    rect.w = choix.w;
    rect.h = choix.h;
    this.place.push(rect);
    if (!this.memoire) return;
    const mem = this.vue._lblMem.get(it.id);
    if (mem) {
      mem.dx = choix.x - it.x;
      mem.dy = choix.y - it.y;
    } else this.vue._lblMem.set(it.id, { dx: choix.x - it.x, dy: choix.y - it.y });
  }

  /** The label as it is drawn, in last frame's record when there is one. */
  private noter(it: Item, pinceau: Pinceau, titre: string, lignes: readonly string[], choix: Recherche): Posee {
    const couleur = lignes.length > 0 ? rgba(_captionColor(it, pinceau.C), 1) : '';
    let posee = this.reservePosees[this.posees.length];
    if (!posee) {
      posee = {
        cle: '',
        it,
        titre: '',
        lignes: AUCUNE_LIGNE,
        couleur: '',
        x: 0,
        y: 0,
        w: 0,
        h: 0,
        fTitre: '',
        fLegende: '',
        hTitre: 0,
        hLegende: 0,
        padV: 0,
        ts: 0,
        dpr: 0,
      };
      this.reservePosees[this.posees.length] = posee;
    }
    // The picture's name is built again only when what shapes the picture changed.
    if (
      posee.titre !== titre ||
      !memesLignes(posee.lignes, lignes) ||
      posee.couleur !== couleur ||
      posee.w !== choix.w ||
      posee.h !== choix.h ||
      posee.fTitre !== this.fTitre ||
      posee.fLegende !== this.fLegende ||
      posee.dpr !== pinceau.dpr
    ) {
      posee.cle = '';
    }
    posee.it = it;
    posee.titre = titre;
    posee.lignes = lignes;
    posee.couleur = couleur;
    // Whole device pixels keep the text sharp when the pill is copied.
    posee.x = Math.round(choix.x * pinceau.dpr) / pinceau.dpr;
    posee.y = Math.round(choix.y * pinceau.dpr) / pinceau.dpr;
    posee.w = choix.w;
    posee.h = choix.h;
    posee.fTitre = this.fTitre;
    posee.fLegende = this.fLegende;
    posee.hTitre = this.hTitre;
    posee.hLegende = this.hLegende;
    posee.padV = this.padV;
    posee.ts = this.g.ts;
    posee.dpr = pinceau.dpr;
    this.posees.push(posee);
    return posee;
  }

  /** The anchors to try, in order: away from the orbit's centre (or the agent of a human) first. */
  private ordonnerAncres(it: Item, vous: boolean): void {
    const sf = this.g.sf;
    const parent = it.parent;
    const dessus = parent ? parent.y > it.y + 2 * sf : it.y < this.trame.camera.cy - 2 * sf;
    const dehors: Ancre = it.x > this.g.W / 2 ? 'right' : 'left';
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
  }

  /** The cheapest place of a label with these lines, trying the anchors in order. */
  private evaluer(
    it: Item,
    lignes: readonly string[],
    ordre: readonly Ancre[],
    E: number,
    titre: string,
    sortie: Recherche,
  ): Recherche {
    const mesureur = this.vue.mesureur;
    let w = mesureur.largeur(this.fTitre, titre);
    for (let iL = 0; iL < lignes.length; iL++) {
      const l = lignes[iL];
      w = Math.max(w, mesureur.largeur(this.fLegende, l));
    }
    w = Math.ceil(w + 2 * this.padH);
    const h = Math.ceil(this.hTitre + lignes.length * this.hLegende + 2 * this.padV);
    const dist = 5 * this.g.ts + E;
    const mem = this.memoire ? this.vue._lblMem.get(it.id) : undefined;
    this.retenirProches(it, w, h, dist, E);
    meilleure.cout = Infinity;
    meilleure.w = w;
    meilleure.h = h;
    for (let rang = 0; rang < ordre.length; rang++) {
      this.essayerAncre(it, rang, ordre[rang], w, h, dist, E, mem);
      if (meilleure.cout < 40 * (rang + 1)) break;
    }
    sortie.cout = meilleure.cout;
    sortie.x = meilleure.x;
    sortie.y = meilleure.y;
    sortie.w = w;
    sortie.h = h;
    return sortie;
  }

  /** Keeps the obstacles and placed labels that lie where this label can go: only they are worth weighing. */
  private retenirProches(it: Item, w: number, h: number, dist: number, E: number): void {
    const { trame, g, marge } = this;
    const ts = g.ts;
    const xMin = clamp(it.x - it.r - 6 * ts - E - w - 40 * ts, g.left + marge, g.right - marge - w);
    const xMax = clamp(it.x + it.r + 6 * ts + E + 40 * ts, g.left + marge, g.right - marge - w) + w;
    const yMin = it.y - it.r - dist - h - 6 * ts;
    const yMax = it.y + it.r + dist + h + 6 * ts;
    vider(proches);
    for (let k = 0; k < trame.nObs; k++) {
      const o = trame.obstacles[k];
      if (o.id !== it.id && o.x1 > xMin && o.x0 < xMax && o.y1 > yMin && o.y0 < yMax) proches.push(k);
    }
    vider(prochesPlaces);
    const place = this.place;
    for (let k = 0; k < place.length; k++) {
      const p = place[k];
      if (p.x + p.w > xMin && p.x < xMax && p.y + p.h > yMin && p.y < yMax) prochesPlaces.push(k);
    }
  }

  /** Tries the shifted places around one anchor and keeps the best in `meilleure`. */
  private essayerAncre(
    it: Item,
    rang: number,
    ancre: Ancre,
    w: number,
    h: number,
    dist: number,
    E: number,
    mem: { dx: number; dy: number } | undefined,
  ): void {
    const { g, marge } = this;
    const ts = g.ts;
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
      cout = this.ajouterRecouvrements(cout, x, y, w, h);
      if (cout < meilleure.cout) {
        meilleure.cout = cout;
        meilleure.x = x;
        meilleure.y = y;
      }
    }
  }

  /** `cout` plus what covering the nearby obstacles and labels costs. */
  private ajouterRecouvrements(cout: number, x: number, y: number, w: number, h: number): number {
    const obstacles = this.trame.obstacles;
    for (let k = 0; k < proches.length; k++) {
      const o = obstacles[proches[k]];
      const a = recouvrement(x, y, w, h, o.x0, o.y0, o.x1, o.y1);
      if (a > 0) cout += a * o.w;
    }
    for (let k = 0; k < prochesPlaces.length; k++) {
      const p = this.place[prochesPlaces[k]];
      const a = recouvrement(x, y, w, h, p.x, p.y, p.x + p.w, p.y + p.h);
      if (a > 0) cout += a * 8;
    }
    return cout;
  }

  /** Draws a placed label (kept as a picture) and makes it a hit target. */
  private poser(pinceau: Pinceau, e: Posee, fondu: number): void {
    const { ctx, C: palette } = pinceau;
    const it = e.it;
    const alpha = it.alpha * it.labelA * (0.84 + 0.16 * it.depth) * fondu * (it.look === 'idle' ? 0.8 : 1);
    if (alpha > 0.002) {
      const a0 = ctx.globalAlpha;
      ctx.globalAlpha = a0 * Math.min(1, alpha);
      const dpr = pinceau.dpr;
      if (e.cle === '')
        e.cle = `l${e.titre}\n${e.lignes.join('\n')}\n${e.couleur}|${e.w}|${e.h}|${e.fTitre}|${e.fLegende}|${dpr}`;
      // The drawing is only built when the picture is missing: a copied label allocates nothing.
      const image = pinceau.images
        ? (pinceau.images.trouver(e.cle) ?? garderPilule(pinceau.images, palette, e, dpr))
        : null;
      if (image) ctx.drawImage(image, e.x - 1, e.y - 1, image.width / dpr, image.height / dpr);
      else dessinerPilule(ctx, palette, e, e.x, e.y);
      ctx.globalAlpha = a0;
    }
    let cible = this.placees[this.n];
    if (!cible) {
      cible = { x: 0, y: 0, w: 0, h: 0, id: '' };
      this.placees[this.n] = cible;
    }
    cible.x = e.x;
    cible.y = e.y;
    cible.w = e.w;
    cible.h = e.h;
    cible.id = it.id;
    this.n++;
  }
}

/** A label's kept picture, drawn when missing (apart: a function making closures gets a scope at every call). */
function garderPilule(images: CacheImages, palette: Palette, e: Posee, dpr: number): HTMLCanvasElement | null {
  return images.obtenir(e.cle, Math.ceil((e.w + 2) * dpr), Math.ceil((e.h + 2) * dpr), (c) => {
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    dessinerPilule(c, palette, e, 1, 1);
  });
}

function dessinerPilule(c: CanvasRenderingContext2D, palette: Palette, e: Posee, x0: number, y0: number): void {
  _drawPill(
    c,
    palette,
    x0,
    y0,
    e.w,
    e.h,
    e.titre,
    e.lignes,
    e.couleur,
    e.fTitre,
    e.fLegende,
    e.hTitre,
    e.hLegende,
    e.padV,
    e.ts,
  );
}

function _drawPill(
  ctx: CanvasRenderingContext2D,
  palette: Palette,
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
  ctx.fillStyle = rgbaMix(palette.night, NOIR, 0.3, 0.8);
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

function rectangleArrondiPilule(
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

interface Disque {
  x: number;
  y: number;
  r: number;
  id: string | null;
}

interface Choix {
  off: number;
  haut: number;
  dist: number;
  x: number;
  y: number;
  c: number;
  lx: number;
  ly: number;
}

const pc = point();

/** Whether the node's label has a caption line. */
function avecLegende(variante: TailleVariante, n: { caption: string; state: string }): boolean {
  return variante.caption && n.caption !== '' && n.state !== 'idle';
}
/** The best place of a human's label for the place being tried. */
const etiquetteHumain = { x: 0, y: 0 };

function distanceSegment(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const l2 = dx * dx + dy * dy;
  const u = l2 === 0 ? 0 : clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0, 1);
  return Math.hypot(px - (ax + u * dx), py - (ay + u * dy));
}

/** Places the human nodes around their agents, clear of the other nodes, links and labels. */
export class PlaceurHumains {
  /** What the last placement depended on. */
  private empreinte = new Empreinte();
  // The placement under way.
  private cam!: Camera;
  private g!: Geo;
  private variante!: TailleVariante;
  private M!: Mesureur;
  private fTitre = '';
  private fLegende = '';
  private m = 0;
  /** What a human and its label should not cover. */
  private boites: Boite[] = [];
  /** What a human's link should not cross. */
  private disques: Disque[] = [];
  private positions = new Map<string, { x: number; y: number }>();

  oublier(): void {
    this.empreinte.oublier();
  }

  /** Writes each human's place into its record (see `_hOff`). */
  _placeHumans(trame: TrameOrbite, vue: VueScene, g: Geo): void {
    let aucun = true;
    for (let iN = 0; iN < vue.nodes.length; iN++) {
      const n = vue.nodes[iN];
      if (n.kind === 'human' && n.dying === null) aucun = false;
    }
    if (aucun) return;
    const cam = trame.cameraFinale;
    const actifs = vue.actifs();
    // The placement is redone only when the layout it depends on changes.
    if (this.inchangee(vue, g, cam, actifs)) return;
    const humains = vue.nodes.filter((n) => n.kind === 'human' && n.dying === null);
    this.commencer(vue, g, cam);
    this.entourerFixes(actifs);
    for (const h of humains) this.placerUn(h, actifs);
  }

  private inchangee(vue: VueScene, g: Geo, cam: Camera, actifs: readonly Noeud[]): boolean {
    const variante = g.V;
    const e = this.empreinte.commencer();
    e.textes.push(vue.opts.variant);
    e.nombres.push(g.W, g.H, g.top, Math.round(cam.scale * 10), Math.round(cam.cy * 10), Math.round(cam.p * 1000));
    for (let iA = 0; iA < actifs.length; iA++) {
      const a = actifs[iA];
      e.textes.push(a.id);
      e.nombres.push(Math.round((a.targetAngle ?? 0) * 1000), avecLegende(variante, a) ? 1 : 0);
    }
    e.nombres.push(-1);
    for (let iH = 0; iH < vue.nodes.length; iH++) {
      const h = vue.nodes[iH];
      if (h.kind !== 'human' || h.dying !== null) continue;
      e.textes.push(h.id, h.parent ?? '');
      e.nombres.push(h.state === 'off' ? 1 : 0);
    }
    return e.inchangee();
  }

  private commencer(vue: VueScene, g: Geo, cam: Camera): void {
    const variante = g.V;
    this.cam = cam;
    this.g = g;
    this.variante = variante;
    this.M = vue.mesureur;
    this.fTitre = police(600, variante.title * g.ts, vue.C.fontUI);
    this.fLegende = police(500, variante.cap * g.ts, vue.C.fontUI);
    this.m = 6 * g.sf;
    vider(this.boites);
    vider(this.disques);
    this.positions.clear();
  }

  private ajouter(cx: number, cy: number, demi: number, noeud: boolean): void {
    this.boites.push({ x0: cx - demi, y0: cy - demi, x1: cx + demi, y1: cy + demi, noeud });
  }

  private tailleEtiquette(n: { label: string; caption: string; state: string }): { w: number; h: number } {
    const ts = this.g.ts;
    let l = this.M.largeur(this.fTitre, n.label);
    const cap = avecLegende(this.variante, n);
    if (cap) l = Math.max(l, this.M.largeur(this.fLegende, n.caption));
    return { w: Math.min(this.variante.maxLabel * ts, l + 16 * ts), h: cap ? 33 * ts : 20 * ts };
  }

  private dansCadre(x: number, w: number): number {
    return clamp(x, this.g.left + this.m, this.g.right - this.m - w);
  }

  /** The core, the user node and its label, the agents, their labels and their links' discs. */
  private entourerFixes(actifs: readonly Noeud[]): void {
    const { cam, variante } = this;
    const sf = this.g.sf;
    const ts = this.g.ts;
    const coeur = cam.projeter(0, 0.17, 0, point());
    this.ajouter(coeur.x, coeur.y, 1.45 * variante.coreR * sf, true);
    const you = cam.projeter(Math.cos(60 * DEG), 0, Math.sin(60 * DEG), point());
    const demiVous = (variante.youR + 10) * sf;
    this.ajouter(you.x, you.y, demiVous, true);
    const wv = 72 * ts;
    const yv = you.y + demiVous - 4 * sf;
    this.boites.push({ x0: you.x - wv / 2, y0: yv, x1: you.x + wv / 2, y1: yv + 34 * ts, noeud: false });
    this.disques.push({ x: coeur.x, y: coeur.y, r: 1.3 * variante.coreR * sf, id: null });
    for (const a of actifs) {
      const th = a.targetAngle ?? 240 * DEG;
      const p = cam.projeter(Math.cos(th), 0, Math.sin(th), point());
      this.positions.set(a.id, { x: p.x, y: p.y });
      const rn = variante.nodeR * sf * p.f;
      this.ajouter(p.x, p.y, rn + (a.state === 'acting' || a.state === 'waiting' ? 13 * sf : 9 * sf), true);
      const e = this.tailleEtiquette(a);
      const x0 = this.dansCadre(p.x - e.w / 2, e.w);
      const y0 = p.y < cam.cy ? p.y - rn - 2 * sf - e.h : p.y + rn + 2 * sf;
      this.boites.push({ x0, y0, x1: x0 + e.w, y1: y0 + e.h, noeud: false });
      this.disques.push({ x: p.x, y: p.y, r: variante.nodeR * sf * Math.pow(p.f, 1.15) + 6 * sf, id: a.id });
    }
  }

  private placerUn(h: Noeud, actifs: readonly Noeud[]): void {
    const agent = actifs.find((a) => a.id === h.parent);
    const pa = agent ? this.positions.get(agent.id) : undefined;
    if (!agent || !pa) return;
    const th = agent.targetAngle ?? 240 * DEG;
    const e = this.tailleEtiquette(h);
    const variante = this.variante;
    let meilleur = Infinity;
    let choix: Choix = {
      off: variante.humanSpread,
      haut: variante.humanLift,
      dist: variante.humanDist,
      x: 0,
      y: 0,
      c: 0,
      lx: 0,
      ly: 0,
    };
    for (const off of OFFSETS) {
      for (const haut of HAUTEURS) {
        for (const dist of DISTANCES) {
          const ang = th + off;
          const p = this.cam.projeter(Math.cos(ang) * dist, haut, Math.sin(ang) * dist, pc);
          const c = variante.humanR * this.g.sf * p.f;
          const cout = this.cout(agent.id, pa, p, c, ang, off, e);
          if (cout < meilleur) {
            meilleur = cout;
            choix = { off, haut, dist, x: p.x, y: p.y, c, lx: etiquetteHumain.x, ly: etiquetteHumain.y };
          }
        }
      }
    }
    h._hOff = choix.off;
    h._hLift = choix.haut;
    h._hDist = choix.dist;
    this.ajouter(choix.x, choix.y, choix.c + 6 * this.g.sf, true);
    this.boites.push({ x0: choix.lx, y0: choix.ly, x1: choix.lx + e.w, y1: choix.ly + e.h, noeud: false });
  }

  /** What placing a human of radius `c` at `p` costs; its label's place is left in `etiquetteHumain`. */
  private cout(
    agentId: string,
    pa: { x: number; y: number },
    p: Point,
    c: number,
    ang: number,
    off: number,
    e: { w: number; h: number },
  ): number {
    const { g, m } = this;
    const sf = g.sf;
    let cout = 0;
    if (
      p.x - c < g.left + m + 4 * sf ||
      p.x + c > g.right - m - 4 * sf ||
      p.y - c < g.top + m ||
      p.y + c > g.bottom - m
    ) {
      cout += 1e6;
    }
    if (Math.abs(wrapAngle(ang - 60 * DEG)) < 30 * DEG + 0.28) cout += 1e5;
    const demi = c + 6 * sf;
    for (const b of this.boites)
      cout += 4 * recouvrement(p.x - demi, p.y - demi, 2 * demi, 2 * demi, b.x0, b.y0, b.x1, b.y1);
    for (const d of this.disques) {
      if (d.id === agentId) continue;
      const delta = distanceSegment(d.x, d.y, pa.x, pa.y, p.x, p.y);
      if (delta < d.r) cout += 400 * (d.r - delta);
    }
    cout += this.coutEtiquette(pa, p, c, e);
    const k = Math.hypot(p.x - pa.x, p.y - pa.y);
    if (k < 62 * sf) cout += 60 * (62 * sf - k);
    cout += 1.2 * Math.abs(k - 88 * sf) + 4 * Math.abs(off);
    return cout;
  }

  /** The cost of the better of the label's two places (above, below), left in `etiquetteHumain`. */
  private coutEtiquette(pa: { x: number; y: number }, p: Point, c: number, e: { w: number; h: number }): number {
    const { g, m } = this;
    const sf = g.sf;
    let etiquette = Infinity;
    etiquetteHumain.x = 0;
    etiquetteHumain.y = 0;
    for (let dessous = 0; dessous < 2; dessous++) {
      const y0 = dessous ? p.y + c + 8 * sf : p.y - c - 8 * sf - e.h;
      const x0 = this.dansCadre(p.x - e.w / 2, e.w);
      const coteAgent = pa.y > p.y ? 1 : 0;
      let ce = dessous === coteAgent ? 30 : 0;
      if (y0 < g.top || y0 + e.h > g.bottom - m) ce += 4000;
      for (const b of this.boites) ce += (b.noeud ? 10 : 2.5) * recouvrement(x0, y0, e.w, e.h, b.x0, b.y0, b.x1, b.y1);
      for (let j = 1; j <= 5; j++) {
        const sx = pa.x + ((p.x - pa.x) * j) / 6;
        const sy = pa.y + ((p.y - pa.y) * j) / 6;
        if (sx >= x0 - 3 && sx <= x0 + e.w + 3 && sy >= y0 - 3 && sy <= y0 + e.h + 3) ce += 900;
      }
      if (ce < etiquette) {
        etiquette = ce;
        etiquetteHumain.x = x0;
        etiquetteHumain.y = y0;
      }
    }
    return etiquette;
  }
}

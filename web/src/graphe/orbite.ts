// One frame of the orbit scene (hero and compact variants): frame, camera,
// orbit ring, core, nodes, links and their particles, status line, labels.

import {
  aligner,
  cleImage,
  memoCle,
  copierCorpsNotes,
  _drawNodeLook,
  _drawHuman,
  dessinerIndicateur,
  dessinerVous,
  teintes,
  type Pinceau,
  type CorpsNote,
  type Regard,
  type TonStatut,
  type Visage,
} from './apparences';
import { Camera, point } from './camera';
import { CacheCadre, bordCadre, peindreCadre } from './cadre';
import { coeurRepos, _drawCore, type Coeur, type Projection } from './coeur';
import { BLANC, rgba, rgbaMix, type Rgb } from './couleurs';
import { PlaceurEtiquettes, PlaceurHumains, _labelsMode, type EtiquettePlacee } from './etiquettes';
import { _linkStyle, type StyleLien } from './liens';
import { CacheImages, Couche } from './images';
import { energiePhase, phaseDeTravail, tailleVariante, type Marges, type Noeud, type TailleVariante } from './modele';
import {
  Aleatoire,
  DEG,
  TAU,
  clamp,
  clamp01,
  easeInCubic,
  easeOutBack,
  easeOutCubic,
  fract,
  lerp,
  smoothstep,
  wrapAngle,
  vider,
} from './nombres';
import type { Palette } from './palette';
import { Forme, SANS_TIRETS, degradeEntre, degradeRond, degradeUnite, lueur, tracerLe } from './sprites';
import { police, _statusText } from './textes';
import { Item, type Geo, type Obstacle, type TrameOrbite } from './trame';
import type { EtatVous, Fermeture, VueScene } from './vue';

/** Numbers describing one stroke of a link. */
const TRAIT = 17;
const DEBUT_ARC = 90 * DEG;
const N_SEGMENTS = 150;

// Orbit ring angles: segment k ends at 90° + 2°·k; its middle is 1° earlier.
const ANNEAU_COS = new Float64Array(N_SEGMENTS + 1);
const ANNEAU_SIN = new Float64Array(N_SEGMENTS + 1);
const MILIEU_SIN = new Float64Array(N_SEGMENTS + 1);
const MILIEU_ANGLE = new Float64Array(N_SEGMENTS + 1);
for (let k = 0; k <= N_SEGMENTS; k++) {
  const a = DEBUT_ARC + 2 * k * DEG;
  ANNEAU_COS[k] = Math.cos(a);
  ANNEAU_SIN[k] = Math.sin(a);
  MILIEU_ANGLE[k] = a - DEG;
  MILIEU_SIN[k] = Math.sin(a - DEG);
}

function tilt(variante: TailleVariante, phase: string, E: number): number {
  return phaseDeTravail(phase) ? Math.min(1.15, variante.pitchWork + 0.3 * E) : variante.pitch + 0.5 * E;
}

export function bezier(p0: number, p1: number, p2: number, s: number): number {
  const u = 1 - s;
  return u * u * p0 + 2 * u * s * p1 + s * s * p2;
}

const alea = new Aleatoire();
const tete = point();
const pq = point();
const pm = point();

const ecoute = (p: string) => p === 'listening' || p === 'understanding';

/** How much of the node is left: it fades out when dropped or switched off. */
function vie(r: Noeud, t: number): number {
  let l = 1;
  if (r.dying !== null) l *= 1 - clamp01((t - r.dying) / 0.35);
  if (r.state === 'off') {
    const age = t - r.since;
    l *= r.prev !== null && r.prev !== 'off' && age >= 0 ? 1 - clamp01(age / 0.35) : 0;
  }
  return l;
}

/** How far a new node has come in, 0 to 1. */
function entree(r: Noeud, t: number, red: boolean): number {
  const age = t - r.born;
  if (r.born <= -50 || age < 0) return 1;
  return red ? smoothstep(age / 0.2) : easeOutCubic(age / 0.65);
}

/** The agent a human belongs to. */
function agentDe(nodes: readonly Noeud[], h: Noeud): Noeud | undefined {
  if (h.parent === null) return undefined;
  for (let iX = 0; iX < nodes.length; iX++) {
    const x = nodes[iX];
    if (x.id === h.parent && x.kind === 'agent') return x;
  }
  return undefined;
}

/** The frame's corner radius: the option, the host's, the lens's (hero only), or the variant's. */
function rayonCadre(vue: VueScene, variante: TailleVariante): number {
  return typeof vue.opts.radius === 'number'
    ? vue.opts.radius
    : vue.rayonHote > 0
      ? vue.rayonHote
      : vue.opts.variant === 'hero' && vue.rayonLentille !== null
        ? vue.rayonLentille
        : variante.radius;
}

const SANS_MARGES: Marges = {};

/** The status line's kept picture, drawn when missing (apart: see `garderCorps`). */
function garderStatut(
  images: CacheImages,
  cle: string,
  largeur: number,
  h: number,
  dpr: number,
  f: string,
  court: string,
): HTMLCanvasElement | null {
  return images.obtenir(cle, Math.ceil((largeur + 4) * dpr), Math.ceil(h * dpr), (c) => {
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    c.font = f;
    c.textAlign = 'left';
    c.textBaseline = 'middle';
    c.fillStyle = rgba(BLANC, 0.92);
    c.fillText(court, 2, h / 2);
  });
}

export function _statusTone(vue: VueScene): TonStatut {
  const agents = vue.actifs();
  // Counted in one loop: called at every frame, where closures would each be a new object.
  let attente = false;
  let occupe = false;
  let erreur = false;
  let finis = 0;
  for (let i = 0; i < agents.length; i++) {
    const e = agents[i].state;
    if (e === 'waiting') attente = true;
    else if (e === 'thinking' || e === 'acting') occupe = true;
    else if (e === 'error') erreur = true;
    else if (e === 'done') finis++;
  }
  if (vue.phase === 'done' || (vue.validant() && !attente)) return 'done';
  if (vue.phase === 'rest' && attente) return 'waiting';
  if (vue.phase === 'executing') {
    if (attente) return 'waiting';
    if (erreur && !occupe) return 'error';
    if (agents.length > 0 && finis === agents.length) return 'done';
  }
  return vue.phase === 'rest' ? 'rest' : 'active';
}

export class RenduOrbite implements TrameOrbite {
  items: Item[] = [];
  n = 0;
  /** Items in drawing order (farthest first). */
  ordre: Item[] = [];
  obstacles: Obstacle[] = [];
  nObs = 0;
  camera = new Camera();
  cameraFinale = new Camera();
  geo: Geo = {
    V: tailleVariante('hero'),
    W: 0,
    H: 0,
    sf: 1,
    ts: 1,
    left: 0,
    top: 0,
    right: 0,
    bottom: 0,
    statut: false,
    mode: 'active',
    etiquettes: true,
    legendes: true,
    boite: { left: 0, top: 0, w: 0, h: 0, padTop: 0, padBottom: 0, padSide: 0 },
    E: 0,
  };
  coeur = point();
  /** Per-frame values the helpers share. */
  energie = 0;
  dim = 1;
  fondu = 1;
  budget = 120;
  fermeture: Fermeture | null = null;
  vous: Item | null = null;
  private deriveK = 0;
  private deriveAmplitude = 0;
  /** Pictures of node bodies, labels and the core, kept between frames. */
  images = new CacheImages();
  cadre = new CacheCadre();
  private etiquettes = new PlaceurEtiquettes();
  private humains = new PlaceurHumains();
  private anneau = new Float64Array((N_SEGMENTS + 1) * 2);
  private anneauE = 1;
  private anneauC = 0;
  private glintK = 0;
  private glintPos = 0;
  /** Link strokes of the current pass, TRAIT numbers each. */
  private traits: number[] = [];
  // What each frame hands to the core and to the still layers, made once: a frame allocates nothing.
  private etatCoeur: Coeur = coeurRepos(false);
  private projeterCamera: Projection = (x, y, z, o) => this.camera.projeter(x, y, z, o);
  private memoStatut = memoCle();
  private trame: { I: VueScene; P: Pinceau; g: Geo; peint: boolean; rayon: number } | null = null;
  private peindreArriere = (c: CanvasRenderingContext2D): void => {
    const { I: vue, P: pinceau, g, peint, rayon } = this.trame as NonNullable<typeof this.trame>;
    const coeur = this.coeur;
    if (peint) peindreCadre(vue, this.cadre, c, pinceau.C, rayon, coeur.x, coeur.y);
    this._drawOrbitRing(c, pinceau, g, false);
    this.dessinerOmbre(c, pinceau.C, g.V.coreR * g.sf);
    this.tracerTraits(c, pinceau, g);
    copierCorpsNotes(c, this.corpsArriere, pinceau.flou);
  };
  private peindreAvant = (c: CanvasRenderingContext2D): void => {
    const { P: pinceau, g } = this.trame as NonNullable<typeof this.trame>;
    this._drawOrbitRing(c, pinceau, g, true);
    this.tracerTraits(c, pinceau, g);
    copierCorpsNotes(c, this.corpsAvant, pinceau.flou);
  };
  private coucheArriere = new Couche();
  private coucheAvant = new Couche();
  private corpsArriere: CorpsNote[] = [];
  private corpsAvant: CorpsNote[] = [];

  /** Forgets everything kept from earlier frames (palette, fonts or options changed). */
  oublier(): void {
    this.images.vider();
    this.coucheArriere.oublier();
    this.coucheAvant.oublier();
    this.etiquettes.oublier();
    this.cadre.oublier();
    this.humains.oublier();
  }

  /** This frame's placed labels (as many as `etiquettes.n`). */
  get etiquettesPlacees(): readonly EtiquettePlacee[] {
    return this.etiquettes.placees;
  }

  private tiretsLien: number[] = [0, 0];
  private tiretsHumain: number[] = [0, 0];
  private tiretsVous: number[] = [0, 0];
  private style: StyleLien = { fin: BLANC, debut: BLANC, a: 0, w: 0, tirets: 0 };
  private pinceau: Pinceau | null = null;
  private regard: Regard = {
    x: 0,
    y: 0,
    h: 0,
    depth: 1,
    sf: 1,
    alpha: 1,
    look: 'idle',
    phi: 0,
    icon: null,
    age: 0,
    sortant: false,
  };
  private visage: Visage = { x: 0, y: 0, h: 0, depth: 1, sf: 1, alpha: 1, state: 'idle', initial: '', phi: 0 };
  private pts: number[] = [];

  obstacle(x0: number, y0: number, x1: number, y1: number, w: number, id: string | null): void {
    let o = this.obstacles[this.nObs];
    if (!o) {
      o = { x0, y0, x1, y1, w, id };
      this.obstacles[this.nObs] = o;
    } else {
      o.x0 = x0;
      o.y0 = y0;
      o.x1 = x1;
      o.y1 = y1;
      o.w = w;
      o.id = id;
    }
    this.nObs++;
  }

  private item(): Item {
    let it = this.items[this.n];
    if (!it) {
      it = new Item();
      this.items[this.n] = it;
    }
    this.n++;
    it.parent = null;
    it.you = null;
    it.n = null;
    return it;
  }

  pinceauPour(vue: VueScene, ctx: CanvasRenderingContext2D): Pinceau {
    let pinceau = this.pinceau;
    if (!pinceau || pinceau.ctx !== ctx) {
      pinceau = {
        ctx,
        C: vue.C,
        T: teintes(vue.C),
        t: 0,
        reduced: false,
        flou: false,
        youNode: true,
        images: this.images,
        dpr: 1,
        passe: 0,
        corps: [],
        reserve: [],
        nReserve: 0,
      };
      this.pinceau = pinceau;
    }
    pinceau.C = vue.C;
    pinceau.T = teintes(vue.C);
    pinceau.t = vue.clock;
    pinceau.reduced = vue.reduced;
    pinceau.flou = !vue.opts.noBlur && 'filter' in ctx;
    pinceau.youNode = vue.opts.youNode !== false;
    pinceau.dpr = vue.dpr;
    pinceau.passe = 0;
    this.images.nouvelleTrame(vue.dpr);
    pinceau.nReserve = 0;
    return pinceau;
  }

  /** Frame box, scales and camera box for the current size and options. */
  calculerGeo(vue: VueScene): Geo {
    const g = this.geo;
    const o = vue.opts;
    const variante = tailleVariante(o.variant);
    const ins = o.inset ?? {};
    const il = ins.left ?? 0;
    const ir = ins.right ?? 0;
    const it = ins.top ?? 0;
    const ib = ins.bottom ?? 0;
    const W = vue.W;
    const H = vue.H;
    const Wu = Math.max(1, W - il - ir);
    const Hu = Math.max(1, H - it - ib);
    const sf = clamp(Math.min(Wu / variante.w, Hu / variante.h), 0.7, 2.4);
    const ts = clamp(sf, 1, 1.5);
    const statut =
      o.statusText !== false && (typeof o.status === 'boolean' ? o.status : vue.cadrePeint() && o.variant === 'hero');
    g.V = variante;
    g.W = W;
    g.H = H;
    g.sf = sf;
    g.ts = ts;
    g.statut = statut;
    g.top = it + (statut ? 34 * ts : 0);
    g.bottom = H - ib;
    g.left = il;
    g.right = W - ir;
    g.mode = _labelsMode(vue);
    g.etiquettes = g.mode !== 'none';
    g.legendes = g.etiquettes && variante.caption;
    const b = g.boite;
    b.left = il;
    b.top = it + (statut ? 30 * ts : 0);
    b.w = Wu;
    b.h = Math.max(1, H - ib - b.top);
    b.padTop = 0.8 * variante.nodeR * sf + (g.etiquettes ? 15 * ts : 6 * sf);
    b.padBottom = variante.nodeR * sf + (g.legendes ? 20 * ts : g.etiquettes ? 16 * ts : 6 * sf);
    b.padSide = variante.nodeR * sf + 8 * sf;
    g.E = clamp((Hu / Wu - variante.h / variante.w) * 0.55, 0, 0.32);
    return g;
  }

  /** Sets the camera of the current instant, and the one of the phase's final tilt. */
  calculerCameras(vue: VueScene, g: Geo): void {
    const variante = g.V;
    const a = vue.clock - vue.phaseSince;
    const avant = tilt(variante, vue.prevPhase, g.E);
    const apres = tilt(variante, vue.phase, g.E);
    let k = 1;
    if (!(vue.reduced || a < 0 || phaseDeTravail(vue.prevPhase) === phaseDeTravail(vue.phase))) {
      k = vue.phase === 'planning' ? smoothstep((a - 0.2) / 1.7) : smoothstep(a / 1.2);
    }
    this.camera.ajuster(
      lerp(avant, apres, k),
      variante.roll,
      variante.D,
      variante.S,
      variante.w,
      variante.h,
      g.sf,
      g.boite,
    );
    this.cameraFinale.ajuster(apres, variante.roll, variante.D, variante.S, variante.w, variante.h, g.sf, g.boite);
  }

  dessiner(vue: VueScene): void {
    const ctx = vue.ctx;
    if (!ctx) return;
    const pinceau = this.pinceauPour(vue, ctx);
    const g = this.calculerGeo(vue);
    this.calculerCameras(vue, g);
    this.nObs = 0;
    this.etiquettes.n = 0;
    this.budget = 120;
    this.calculerAmbiance(vue);

    this.humains._placeHumans(this, vue, g);
    this.construireItems(vue, pinceau, g);

    const peint = vue.cadrePeint();
    const rayon = peint ? rayonCadre(vue, g.V) : 0;
    const ordre = this.ordonner();
    this.preparerAnneau(vue);
    this.dessinerArriere(vue, pinceau, g, ordre, peint, rayon);
    const coeur = this.coeur;
    const etatCoeur = this.etatCoeur;
    etatCoeur.x = coeur.x;
    etatCoeur.y = coeur.y;
    etatCoeur.R0 = g.V.coreR * g.sf;
    etatCoeur.sf = g.sf;
    etatCoeur.energy = this.energie;
    etatCoeur.phase = vue.phase;
    etatCoeur.age = vue.clock - vue.phaseSince;
    etatCoeur.level = vue.level;
    etatCoeur.seed = vue.opts.seed;
    etatCoeur.glyph = vue.opts.coreGlyph;
    _drawCore(pinceau, etatCoeur, this.projeterCamera);
    this.dessinerAvant(vue, pinceau, g, ordre);

    this.noterObstacles(g);
    if (g.statut) this._drawStatus(vue, pinceau, g);
    if (g.etiquettes) this.etiquettes._drawLabels(this, vue, pinceau, g);
    if (peint) bordCadre(vue, pinceau, rayon);
    this.noterCibles(vue, g, ordre);
  }

  /** The phase's energy, the dimming while the core listens, and the closing of the orbit. */
  private calculerAmbiance(vue: VueScene): void {
    const a = vue.clock - vue.phaseSince;
    const k = a < 0 ? 1 : smoothstep(a / (vue.reduced ? 0.25 : 0.8));
    this.energie = lerp(energiePhase(vue.prevPhase), energiePhase(vue.phase), k);
    if (ecoute(vue.phase)) {
      const R = ecoute(vue.prevPhase) || a < 0 ? 1 : smoothstep(a / 0.5);
      this.dim = lerp(1, 0.32, R);
      this.fondu = 1 - R;
    } else {
      this.dim = 1;
      this.fondu = 1;
    }
    this.fermeture = vue.fermeture(vue.clock);
  }

  /**
   * Behind the core: the orbit's back half, the core's shadow and the links of
   * the farther nodes. The bodies of still nodes go into the layer too; what
   * moves around them is drawn after it.
   */
  private dessinerArriere(
    vue: VueScene,
    pinceau: Pinceau,
    g: Geo,
    ordre: readonly Item[],
    peint: boolean,
    rayon: number,
  ): void {
    const ctx = pinceau.ctx;
    const coeur = this.coeur;
    vider(this.traits);
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere) this.decrireLien(vue, pinceau, g, it);
    }
    const arriere = this.coucheArriere.signature();
    this.noterCorps(vue, pinceau, g, ordre, true, arriere, this.coucheArriere.clesSignature());
    this.signatureAnneau(arriere, g, vue.dpr);
    arriere.push(peint ? 1 : 0, rayon, coeur.x, coeur.y, vue.themeSombre() ? 1 : 0);
    for (let iV = 0; iV < this.traits.length; iV++) {
      const v = this.traits[iV];
      arriere.push(v);
    }
    this.preparerTrame(vue, pinceau, g, peint, rayon);
    this.coucheArriere.dessiner(ctx, vue.W, vue.H, vue.dpr, !vue.frozen, this.peindreArriere);
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere) this.dessinerFlux(vue, pinceau, g, it, vue.clock - (it.n as Noeud).since);
    }
    pinceau.passe = pinceau.images ? 2 : 0;
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere) this.dessinerItem(vue, pinceau, g, it);
    }
    pinceau.passe = 0;
  }

  private preparerTrame(vue: VueScene, pinceau: Pinceau, g: Geo, peint: boolean, rayon: number): void {
    if (!this.trame) this.trame = { I: vue, P: pinceau, g, peint, rayon };
    const t = this.trame;
    t.I = vue;
    t.P = pinceau;
    t.g = g;
    t.peint = peint;
    t.rayon = rayon;
  }

  /** In front of the core: the orbit's front half, the nearer links, the user node's links and the nearer nodes. */
  private dessinerAvant(vue: VueScene, pinceau: Pinceau, g: Geo, ordre: readonly Item[]): void {
    vider(this.traits);
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (!it.derriere && it.kind !== 'you') this.decrireLien(vue, pinceau, g, it);
    }
    const avant = this.coucheAvant.signature();
    this.noterCorps(vue, pinceau, g, ordre, false, avant, this.coucheAvant.clesSignature());
    this.signatureAnneau(avant, g, vue.dpr);
    for (let iV = 0; iV < this.traits.length; iV++) {
      const v = this.traits[iV];
      avant.push(v);
    }
    this.preparerTrame(vue, pinceau, g, false, 0);
    this.coucheAvant.dessiner(pinceau.ctx, vue.W, vue.H, vue.dpr, !vue.frozen, this.peindreAvant);
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (!it.derriere && it.kind !== 'you') this.dessinerFlux(vue, pinceau, g, it, vue.clock - (it.n as Noeud).since);
    }
    if (this.vous) this._drawYouLinks(vue, pinceau, g, this.vous);
    pinceau.passe = pinceau.images ? 2 : 0;
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (!it.derriere) this.dessinerItem(vue, pinceau, g, it);
    }
    pinceau.passe = 0;
  }

  /** What the labels avoid: the core, the nodes and the links of the humans. */
  private noterObstacles(g: Geo): void {
    const sf = g.sf;
    const coeur = this.coeur;
    const demi = 1.3 * (g.V.coreR * sf) + 2;
    this.obstacle(coeur.x - demi, coeur.y - demi, coeur.x + demi, coeur.y + demi, 20, null);
    for (let i = 0; i < this.n; i++) {
      const it = this.items[i];
      const m = it.r + (it.kind === 'you' || it.look === 'waiting' || it.look === 'acting' ? 6 * sf : 2);
      this.obstacle(it.x - m, it.y - m, it.x + m, it.y + m, 12, it.id);
      if (it.kind === 'human' && it.parent) {
        const p = it.parent;
        const d = 3.5 * sf;
        for (let j = 1; j <= 5; j++) {
          const x = lerp(p.x, it.x, j / 6);
          const y = lerp(p.y, it.y, j / 6);
          this.obstacle(x - d, y - d, x + d, y + d, 10, null);
        }
      }
    }
  }

  /** The hit targets, in the order the hit test weighs them: core, labels, visible nodes. */
  private noterCibles(vue: VueScene, g: Geo, ordre: readonly Item[]): void {
    const coeur = this.coeur;
    if (vue.coreData) vue.cible(String(vue.coreData.id), coeur.x, coeur.y, g.V.coreR * g.sf);
    for (let i = 0; i < this.etiquettes.n; i++) {
      const e = this.etiquettes.placees[i];
      vue.cible(e.id, 0, 0, 0, e);
    }
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.alpha > 0.3) vue.cible(it.id, it.x, it.y, it.r);
    }
  }

  /** Farthest first; insertion sort on a reused array. */
  private ordonner(): Item[] {
    const o = this.ordre;
    vider(o);
    for (let i = 0; i < this.n; i++) {
      const it = this.items[i];
      let j = o.length;
      o.push(it);
      while (j > 0 && o[j - 1].z > it.z) {
        o[j] = o[j - 1];
        j--;
      }
      o[j] = it;
    }
    return o;
  }

  /** This frame's drawn nodes: the agents, then their humans, then the user node. */
  private construireItems(vue: VueScene, pinceau: Pinceau, g: Geo): void {
    const t = vue.clock;
    const actifs = vue.actifs();
    this.n = 0;
    this.vous = null;
    this.preparerDerive(vue, actifs.length);
    this.camera.projeter(0, 0.17, 0, this.coeur);
    for (let pass = 0; pass < 2; pass++) {
      for (let iR = 0; iR < vue.nodes.length; iR++) {
        const r = vue.nodes[iR];
        const humain = r.kind === 'human';
        if (humain !== (pass === 1)) continue;
        const life = vie(r, t);
        if (life <= 0.001) continue;
        let agent: Noeud | undefined;
        let parentItem: Item | undefined;
        if (humain) {
          agent = agentDe(vue.nodes, r);
          if (!agent || agent.state === 'off') continue;
          parentItem = this.itemAgent(agent.id);
          if (!parentItem) continue;
        }
        const s = entree(r, t, vue.reduced);
        const it = this.item();
        this.placerItem(vue, g, it, r, s, agent, parentItem);
        this.reveler(vue, g, it, r, life, s, Math.max(0, actifs.indexOf(humain ? (agent as Noeud) : r)));
        this.lierItem(pinceau, g, it, parentItem ?? null);
      }
    }
    const you = vue._youState(t);
    if (you) this.construireVous(g, you);
  }

  /**
   * This frame's item of an agent. A scan of the few items rather than a map filled at every frame: the engine
   * allocates an entry for each key set in a map.
   */
  private itemAgent(id: string): Item | undefined {
    for (let i = 0; i < this.n; i++) {
      const it = this.items[i];
      if (it.kind === 'agent' && it.id === id) return it;
    }
    return undefined;
  }

  /** The rest phase's slow sway of the agents, faded in and out with the phase. */
  private preparerDerive(vue: VueScene, n: number): void {
    const a = vue.clock - vue.phaseSince;
    let K = 0;
    if (!vue.reduced) {
      if (vue.phase === 'rest') K = vue.prevPhase === 'rest' || a < 0 ? 1 : smoothstep(a / 1.6);
      else if (vue.prevPhase === 'rest') K = 1 - smoothstep(a / 0.9);
    }
    this.deriveK = K;
    this.deriveAmplitude = clamp((300 * DEG) / (2 * Math.max(1, n)) - 0.26, 0, 0.16);
  }

  private derive(r: Noeud, t: number, seed: number): number {
    const K = this.deriveK;
    if (K === 0) return 0;
    return (
      this.deriveAmplitude * (0.82 + 0.18 * r.phi) * Math.sin((TAU * t) / 56 + (r.phi - 0.5) * 0.5 + 1.3 * seed) * K
    );
  }

  /**
   * Copies the node's texts and places it: an agent on the orbit, a human
   * beside its agent (`s`: how far it has come in).
   */
  private placerItem(vue: VueScene, g: Geo, it: Item, r: Noeud, s: number, agent?: Noeud, parentItem?: Item): void {
    const variante = g.V;
    const humain = r.kind === 'human';
    it.n = r;
    it.id = r.id;
    it.kind = humain ? 'human' : 'agent';
    it.state = r.state;
    it.label = r.label;
    it.caption = r.caption;
    it.icon = r.icon;
    it.initial = r.initial;
    it.phi = r.phi;
    let x: number;
    let y: number;
    let z: number;
    if (!humain) {
      it.drift = this.derive(r, vue.clock, vue.opts.seed);
      it.wang = (r.angle ?? 240 * DEG) + it.drift;
      x = Math.cos(it.wang);
      y = 0;
      z = Math.sin(it.wang);
    } else {
      const ag = agent as Noeud;
      const off = r._hOff ?? variante.humanSpread;
      const dist = r._hDist ?? variante.humanDist;
      const lift = r._hLift ?? variante.humanLift;
      it.drift = (parentItem as Item).drift;
      it.wang = (ag.angle ?? 90 * DEG) + it.drift + off * s;
      const d = lerp(1, dist, s);
      x = Math.cos(it.wang) * d;
      y = lift * s;
      z = Math.sin(it.wang) * d;
      it.parent = parentItem as Item;
    }
    const p = this.camera.projeter(x, y, z, pq);
    it.x = p.x;
    it.y = p.y;
    it.f = p.f;
    it.z = p.z;
    it.depth = p.d;
  }

  /**
   * How far the planning phase has revealed the node (the `idx`-th active
   * agent, or its human) and its link, and what follows: opacity, size, look.
   */
  private reveler(vue: VueScene, g: Geo, it: Item, r: Noeud, life: number, s: number, idx: number): void {
    const variante = g.V;
    const a = vue.clock - vue.phaseSince;
    const red = vue.reduced;
    const planif = vue.phase === 'planning';
    const humain = it.kind === 'human';
    let rev = 1;
    let lien = 1;
    if (planif && a >= 0) {
      if (red) rev = smoothstep((a - 0.1) / 0.25);
      else {
        const m = 0.1 + 0.34 * idx;
        lien = easeOutCubic((a - m) / 0.55);
        rev = easeOutBack((a - m - 0.3) / 0.5);
        if (humain) rev = clamp01(rev);
      }
    }
    it.reveal = rev;
    it.linkProg = lien;
    const v = planif && !humain && a >= 0 ? lerp(0.5, 1, clamp01(rev)) : clamp01(rev);
    it.alpha = life * clamp01(1.4 * s) * v * this.dim;
    it.r =
      (humain ? variante.humanR : variante.nodeR) *
      g.sf *
      Math.pow(it.f, 1.15) *
      lerp(0.82, 1, clamp01(rev)) *
      lerp(0.6, 1, s);
    if (humain) it.look = 'human';
    else if (r.state === 'idle' && planif) it.look = rev < 0.4 ? 'idle' : 'ready';
    else it.look = r.state;
    it.labelA = planif ? smoothstep((rev - 0.45) / 0.4) : 1;
  }

  /** The node's link: from the core, or from its agent (`depuis`) for a human. */
  private lierItem(pinceau: Pinceau, g: Geo, it: Item, depuis: Item | null): void {
    const cam = this.camera;
    const sf = g.sf;
    const humain = it.kind === 'human';
    const x0 = depuis ? depuis.x : this.coeur.x;
    const y0 = depuis ? depuis.y : this.coeur.y;
    const r0 = depuis ? depuis.r : g.V.coreR * sf;
    it.p0x = x0;
    it.p0y = y0;
    it.p2x = it.x;
    it.p2y = it.y;
    it.p1x = (x0 + it.x) / 2;
    it.p1y = (y0 + it.y) / 2 - (humain ? 0.07 * cam.scale * 0.8 : 0.12 * cam.scale);
    const c = Math.hypot(it.x - x0, it.y - y0) || 1;
    const ecart = it.look === 'acting' || (it.look === 'waiting' && !pinceau.youNode) ? 4 * sf : 0;
    it.t0 = clamp((r0 + 2 * sf) / c, 0, 0.45);
    it.t1 = 1 - clamp((it.r + 3 * sf + ecart) / c, 0, 0.45);
    it.ldepth = Math.min(it.depth, depuis ? depuis.depth : 0.5);
    it.derriere = it.z < 0 && (!depuis || depuis.z < 0);
  }

  /** The user node, in the orbit's opening. */
  private construireVous(g: Geo, you: EtatVous): void {
    const rr = lerp(1.34, 1, you.arrive);
    const p = this.camera.projeter(Math.cos(60 * DEG) * rr, 0, Math.sin(60 * DEG) * rr, pq);
    const it = this.item();
    const approuve = you.fermeture && this.fermeture !== null;
    it.id = 'you';
    it.kind = 'you';
    it.state = approuve ? 'done' : 'waiting';
    it.look = 'you';
    it.label = 'Vous';
    it.caption = approuve ? 'accord donné' : 'votre accord';
    it.icon = null;
    it.initial = '';
    it.phi = 0;
    it.x = p.x;
    it.y = p.y;
    it.f = p.f;
    it.z = p.z;
    it.depth = p.d;
    it.r = g.V.youR * g.sf * Math.pow(p.f, 1.15) * lerp(0.7, 1, you.arrive);
    it.alpha = you.alpha * this.dim;
    it.reveal = 1;
    it.linkProg = 1;
    it.labelA = smoothstep((you.arrive - 0.45) / 0.45);
    it.wang = 60 * DEG;
    it.drift = 0;
    it.derriere = false;
    it.you = you;
    this.vous = it;
  }

  /** Describes one stroke of a link (see tracerTraits) into `traits`. */
  private decrireTrait(vue: VueScene, g: Geo, it: Item, s: StyleLien, o: number): void {
    if (o * s.a <= 0.002) return;
    const te = it.t0 + (it.t1 - it.t0) * it.linkProg;
    if (te - it.t0 < 1e-4) return;
    // The drawn stretch of a quadratic curve is itself a quadratic curve: one
    // segment strokes faster than a polyline and follows the curve exactly.
    const a = it.t0;
    const k0 = (1 - a) * (1 - te);
    const k1 = (1 - a) * te + a * (1 - te);
    const k2 = a * te;
    const x2 = bezier(it.p0x, it.p1x, it.p2x, te);
    const y2 = bezier(it.p0y, it.p1y, it.p2y, te);
    const lueurA = it.linkProg < 1 && !vue.reduced ? 0.9 * o : 0;
    this.traits.push(
      bezier(it.p0x, it.p1x, it.p2x, a),
      bezier(it.p0y, it.p1y, it.p2y, a),
      k0 * it.p0x + k1 * it.p1x + k2 * it.p2x,
      k0 * it.p0y + k1 * it.p1y + k2 * it.p2y,
      x2,
      y2,
      s.debut[0],
      s.debut[1],
      s.debut[2],
      it.kind === 'human' ? Forme.lienHumain : Forme.lienAgent,
      s.fin[0],
      s.fin[1],
      s.fin[2],
      s.a * o,
      s.w * g.sf,
      s.tirets,
      lueurA,
    );
  }

  /**
   * Strokes the described links: a kept gradient along the stretch at the link's opacity, round caps, dashes.
   */
  private tracerTraits(ctx: CanvasRenderingContext2D, pinceau: Pinceau, g: Geo): void {
    const t = this.traits;
    const sf = g.sf;
    const avant = ctx.globalAlpha;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    for (let i = 0; i < t.length; i += TRAIT) {
      const degrade = degradeUnite(
        ctx,
        t[i + 9] as Forme,
        t[i + 6],
        t[i + 7],
        t[i + 8],
        t[i + 10],
        t[i + 11],
        t[i + 12],
      );
      if (!degrade) continue;
      ctx.strokeStyle = degrade;
      ctx.globalAlpha = avant * t[i + 13];
      const tirets = t[i + 15];
      let motif: number[] | null = null;
      if (tirets === 1) {
        this.tiretsLien[0] = 2.5 * sf;
        this.tiretsLien[1] = 3.6 * sf;
        motif = this.tiretsLien;
      } else if (tirets === 2) {
        this.tiretsHumain[0] = 2.5 * sf;
        this.tiretsHumain[1] = 3.5 * sf;
        motif = this.tiretsHumain;
      }
      ctx.beginPath();
      ctx.moveTo(t[i], t[i + 1]);
      ctx.quadraticCurveTo(t[i + 2], t[i + 3], t[i + 4], t[i + 5]);
      tracerLe(ctx, pinceau.dpr, t[i], t[i + 1], t[i + 4], t[i + 5], t[i + 14], motif);
      ctx.globalAlpha = avant;
      if (t[i + 16] > 0) lueur(ctx, pinceau.C.glow, t[i + 4], t[i + 5], 9 * sf, t[i + 16]);
    }
    ctx.lineCap = 'butt';
  }

  private decrireLien(vue: VueScene, pinceau: Pinceau, g: Geo, it: Item): void {
    const r = it.n;
    if (!r) return;
    const humain = it.kind === 'human';
    const planif = vue.phase === 'planning';
    let o = planif ? Math.max(clamp01(3 * it.linkProg), it.alpha) : it.alpha;
    o *= 0.6 + 0.4 * it.ldepth;
    const age = vue.clock - r.since;
    const duree = vue.reduced ? 0.2 : 0.45;
    const cle = humain ? r.state : it.look;
    if (r.prev !== null && r.prev !== 'off' && age >= 0 && age < duree) {
      const k = smoothstep(age / duree);
      const avant = humain ? r.prev : r.prev === 'idle' && planif ? 'ready' : r.prev;
      this.decrireTrait(
        vue,
        g,
        it,
        _linkStyle(this.style, humain, avant, age, vue.reduced, pinceau.youNode, pinceau.C),
        o * (1 - k),
      );
      this.decrireTrait(
        vue,
        g,
        it,
        _linkStyle(this.style, humain, cle, age, vue.reduced, pinceau.youNode, pinceau.C),
        o * k,
      );
    } else {
      this.decrireTrait(
        vue,
        g,
        it,
        _linkStyle(this.style, humain, cle, age, vue.reduced, pinceau.youNode, pinceau.C),
        o,
      );
    }
  }

  private point(it: Item, u: number, o: { x: number; y: number }): void {
    const s = it.t0 + (it.t1 - it.t0) * u;
    o.x = bezier(it.p0x, it.p1x, it.p2x, s);
    o.y = bezier(it.p0y, it.p1y, it.p2y, s);
  }

  private dessinerFlux(vue: VueScene, pinceau: Pinceau, g: Geo, it: Item, age: number): void {
    if (it.kind === 'you') return;
    if (vue.reduced || it.linkProg < 1 || it.alpha < 0.05 || !it.n) return;
    const { ctx, C: palette } = pinceau;
    const sf = g.sf;
    const t = vue.clock;
    let max = 0;
    let vitesse = 0;
    let couleur: Rgb = palette.glow;
    let taille = 0;
    let agit = false;
    if (it.kind === 'human') {
      if (it.state === 'acting' || it.state === 'thinking') {
        max = 4;
        vitesse = 0.42;
        couleur = palette.apricot;
        taille = 2.2;
        agit = it.state === 'acting';
      }
    } else if (it.look === 'thinking') {
      max = 4;
      vitesse = 0.3;
      couleur = palette.glow;
      taille = 2.1;
    } else if (it.look === 'acting') {
      max = 6;
      vitesse = 0.52;
      couleur = palette.ice;
      taille = 2.3;
      agit = true;
    }
    ctx.globalCompositeOperation = 'lighter';
    if (max > 0 && this.budget > 0) {
      const L = Math.hypot(it.p2x - it.p0x, it.p2y - it.p0y) * (it.t1 - it.t0);
      const nombre = clamp(Math.round(agit ? L / 30 : L / 42), 2, max);
      alea.semer(vue.opts.seed, it.n.graineFlux);
      const largeur = 0.75 * taille * sf;
      const degrade = degradeEntre(ctx, Forme.trainee, couleur, couleur);
      const avant = ctx.globalAlpha;
      ctx.lineCap = 'round';
      for (let j = 0; j < nombre && this.budget > 0; j++) {
        const v = 0.18 * alea.suivant();
        const r2 = alea.suivant();
        const u = fract(t * vitesse * (0.85 + 0.3 * r2) + j / nombre + v);
        const b = Math.pow(Math.sin(Math.PI * u), 0.9) * it.alpha * (0.55 + 0.45 * it.ldepth);
        const u0 = Math.max(0, u - 0.09);
        this.point(it, u0, pq);
        this.point(it, (u0 + u) / 2, pm);
        this.point(it, u, tete);
        if (degrade && b > 0) {
          ctx.strokeStyle = degrade;
          ctx.globalAlpha = avant * Math.min(1, 0.55 * b);
          ctx.beginPath();
          ctx.moveTo(pq.x, pq.y);
          ctx.quadraticCurveTo(2 * pm.x - (pq.x + tete.x) / 2, 2 * pm.y - (pq.y + tete.y) / 2, tete.x, tete.y);
          tracerLe(ctx, pinceau.dpr, pq.x, pq.y, tete.x, tete.y, largeur);
          ctx.globalAlpha = avant;
        }
        lueur(ctx, couleur, tete.x, tete.y, 2.4 * taille * sf, clamp01(b));
        this.budget--;
      }
      ctx.lineCap = 'butt';
    }
    if (it.kind === 'agent' && it.look === 'done' && age >= 0 && age < 1.1) {
      this.point(it, 1 - 0.999 * easeInCubic(age / 1.1), tete);
      lueur(ctx, palette.mint, tete.x, tete.y, 7.8 * sf, Math.sin((Math.PI * age) / 1.1) * it.alpha);
    }
    ctx.globalCompositeOperation = 'source-over';
  }

  private _drawYouLinks(vue: VueScene, pinceau: Pinceau, g: Geo, vous: Item): void {
    const you = vous.you;
    if (!you) return;
    const { ctx, C: palette } = pinceau;
    const sf = g.sf;
    const ferme = you.fermeture && this.fermeture ? this.fermeture : null;
    const E = ferme ? clamp01(1.6 * ferme.sweep) : 0;
    if (E >= 1) return;
    const rr = lerp(1.34, 1, you.arrive);
    const cam = this.camera;
    const pts = this.pts;
    for (let iId = 0; iId < you.ids.length; iId++) {
      const id = you.ids[iId];
      const ag = this.itemAgent(id);
      if (!ag) continue;
      const m = ag.wang;
      const delta = wrapAngle(60 * DEG - m);
      const bombe = 0.08 + (0.07 * Math.abs(delta)) / Math.PI;
      const N = Math.max(14, Math.round(Math.abs(delta) / 0.045));
      vider(pts);
      for (let i = 0; i <= N; i++) {
        const ang = m + (delta * i) / N;
        const rad = lerp(1, rr, i / N) + bombe * Math.sin((Math.PI * i) / N);
        const p = cam.projeter(rad * Math.cos(ang), 0, rad * Math.sin(ang), pq);
        if (Math.hypot(p.x - ag.x, p.y - ag.y) < ag.r + 3 * sf) continue;
        if (Math.hypot(p.x - vous.x, p.y - vous.y) < vous.r + 4 * sf) continue;
        pts.push(p.x, p.y);
      }
      const nb = pts.length / 2;
      if (nb < 2) continue;
      const garde = Math.max(2, Math.round(nb * you.lien));
      const alpha = 0.9 * Math.min(ag.alpha, vous.alpha) * (1 - E);
      if (alpha > 0.002) {
        ctx.strokeStyle = rgba(palette.apricot, alpha);
        ctx.lineWidth = 1.35 * sf;
        ctx.lineCap = 'round';
        ctx.lineJoin = 'round';
        this.tiretsVous[0] = 2.4 * sf;
        this.tiretsVous[1] = 3.6 * sf;
        ctx.setLineDash(this.tiretsVous);
        ctx.lineDashOffset = vue.reduced ? 0 : -5 * sf * vue.clock;
        ctx.beginPath();
        ctx.moveTo(pts[0], pts[1]);
        for (let i = 1; i < garde; i++) ctx.lineTo(pts[2 * i], pts[2 * i + 1]);
        ctx.stroke();
        ctx.setLineDash(SANS_TIRETS);
        ctx.lineDashOffset = 0;
        ctx.lineCap = 'butt';
      }
      if (E < 0.5) {
        const d = 3.5 * sf;
        for (let i = 0; i < nb; i += 3) {
          const x = pts[2 * i];
          const y = pts[2 * i + 1];
          this.obstacle(x - d, y - d, x + d, y + d, 10, null);
        }
      }
    }
  }

  /**
   * Notes the kept bodies of one depth group (and puts what they depend on
   * into the layer's signature). Without kept pictures nothing is noted and
   * the nodes are drawn whole after the layer.
   */
  private noterCorps(
    vue: VueScene,
    pinceau: Pinceau,
    g: Geo,
    ordre: readonly Item[],
    derriere: boolean,
    sig: number[],
    cles: string[],
  ): void {
    const liste = derriere ? this.corpsArriere : this.corpsAvant;
    vider(liste);
    if (!pinceau.images) return;
    pinceau.passe = 1;
    pinceau.corps = liste;
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere === derriere && it.kind !== 'you') this.dessinerItem(vue, pinceau, g, it);
    }
    pinceau.passe = 0;
    for (let iC = 0; iC < liste.length; iC++) {
      const c = liste[iC];
      sig.push(c.x, c.y, c.cote, c.alpha);
      cles.push(c.cle, c.filtre);
    }
  }

  private dessinerItem(vue: VueScene, pinceau: Pinceau, g: Geo, it: Item): void {
    const sf = g.sf;
    if (it.kind === 'you') {
      if (pinceau.passe === 1) return;
      const ferme = it.you?.fermeture && this.fermeture ? this.fermeture : null;
      const sweep = ferme ? ferme.sweep : 0;
      dessinerVous(pinceau, it.x, it.y, it.r, sf, it.alpha, sweep, ferme ? ferme.sweep * ferme.I : 0);
      return;
    }
    const r = it.n as Noeud;
    if (it.kind === 'human') {
      const visage = this.visage;
      visage.x = it.x;
      visage.y = it.y;
      visage.h = it.r;
      visage.depth = it.depth;
      visage.sf = sf;
      visage.alpha = it.alpha;
      visage.state = it.state;
      visage.initial = it.initial;
      visage.phi = it.phi;
      visage.memo = it.memo;
      _drawHuman(pinceau, visage);
      return;
    }
    const regard = this.regard;
    regard.x = it.x;
    regard.y = it.y;
    regard.h = it.r;
    regard.depth = it.depth;
    regard.sf = sf;
    regard.phi = it.phi;
    regard.icon = it.icon;
    regard.age = vue.clock - r.since;
    const duree = vue.reduced ? 0.2 : 0.45;
    if (r.prev !== null && r.prev !== 'off' && regard.age >= 0 && regard.age < duree) {
      const k = smoothstep(regard.age / duree);
      regard.look = r.prev === 'idle' && vue.phase === 'planning' ? 'ready' : r.prev;
      regard.alpha = it.alpha * (1 - k);
      regard.sortant = true;
      regard.memo = it.memoSortant;
      _drawNodeLook(pinceau, regard);
      regard.alpha = it.alpha * k;
    } else regard.alpha = it.alpha;
    regard.look = it.look;
    regard.sortant = false;
    regard.memo = it.memo;
    _drawNodeLook(pinceau, regard);
  }

  /** Projects the orbit and computes its brightness, closing and glint for this frame. */
  private preparerAnneau(vue: VueScene): void {
    const cam = this.camera;
    const pts = this.anneau;
    for (let k = 0; k <= N_SEGMENTS; k++) {
      cam.projeter(ANNEAU_COS[k], 0, ANNEAU_SIN[k], pq);
      pts[2 * k] = pq.x;
      pts[2 * k + 1] = pq.y;
    }
    this.anneauE = lerp(0.9, 1.08, this.energie) * lerp(0.75, 1, this.dim);
    const fermeture = this.fermeture;
    this.anneauC = fermeture ? fermeture.I * (0.35 + 0.65 * fermeture.sweep) : 0;
    this.glintK = 0;
    this.glintPos = 0;
    if (vue.phase === 'rest' && !vue.reduced) {
      const a = vue.clock - vue.phaseSince;
      const K = vue.prevPhase === 'rest' || a < 0 ? 1 : smoothstep(a / 1.6);
      const s = ((((vue.clock + 3.7 * vue.opts.seed) % 15) + 15) % 15) / 6.5;
      if (s < 1) {
        this.glintK = 0.26 * Math.sin(Math.PI * s) * K;
        this.glintPos = lerp(390 * DEG, 90 * DEG, smoothstep(s));
      }
    }
  }

  /** What the orbit's drawing and the core's shadow depend on. */
  private signatureAnneau(s: number[], g: Geo, dpr: number): void {
    const cam = this.camera;
    const fermeture = this.fermeture;
    s.push(dpr, g.W, g.H, g.sf, cam.scale, cam.cx, cam.cy, cam.p, cam.r, cam.D, this.energie, this.anneauE);
    s.push(this.anneauC, fermeture ? fermeture.sweep : 0, this.glintK, this.glintPos);
  }

  private dessinerOmbre(ctx: CanvasRenderingContext2D, palette: Palette, R0: number): void {
    const cam = this.camera;
    const ombre = cam.projeter(0, 0, 0, pq);
    const ro = 2.1 * R0;
    const degrade = degradeRond(ctx, palette.glow);
    if (!degrade || ro <= 0) return;
    ctx.save();
    ctx.translate(ombre.x, ombre.y);
    ctx.scale(ro, ro * Math.max(0.3, Math.sin(cam.p)));
    ctx.globalAlpha *= 0.07 + 0.06 * this.energie;
    ctx.fillStyle = degrade;
    ctx.beginPath();
    ctx.arc(0, 0, 1, 0, TAU);
    ctx.fill();
    ctx.restore();
  }

  private _drawOrbitRing(ctx: CanvasRenderingContext2D, pinceau: Pinceau, g: Geo, devant: boolean): void {
    const { C: palette } = pinceau;
    const cam = this.camera;
    const sf = g.sf;
    const pts = this.anneau;
    const e = this.anneauE;
    const fermeture = this.fermeture;
    const c = this.anneauC;
    const kg = this.glintK;
    const posGlint = this.glintPos;
    ctx.strokeStyle = rgbaMix(palette.ring, palette.mint, 0.72 * c, 1);
    ctx.lineCap = 'butt';
    ctx.lineJoin = 'round';
    const a0 = ctx.globalAlpha;
    let courantA = -1;
    let courantW = -1;
    let ouvert = false;
    let dernier = -2;
    for (let k = 1; k <= N_SEGMENTS; k++) {
      if (MILIEU_SIN[k] < 0 === devant) continue;
      const w = 0.5 + 0.5 * MILIEU_SIN[k];
      let glint = 0;
      if (kg > 0) {
        const d = wrapAngle(MILIEU_ANGLE[k] - posGlint);
        glint = kg * Math.exp((-d * d) / 0.05);
      }
      const op = Math.round(((0.14 + 0.26 * w) * e + 0.24 * c + glint) * 60) / 60;
      const lw = Math.round((0.75 + 0.9 * w) * sf * 8) / 8;
      if (ouvert && op === courantA && lw === courantW && dernier === k - 1) {
        ctx.lineTo(pts[2 * k], pts[2 * k + 1]);
      } else {
        if (ouvert) {
          ctx.globalAlpha = a0 * courantA;
          ctx.lineWidth = courantW;
          ctx.stroke();
        }
        courantA = op;
        courantW = lw;
        ctx.beginPath();
        ctx.moveTo(pts[2 * k - 2], pts[2 * k - 1]);
        ctx.lineTo(pts[2 * k], pts[2 * k + 1]);
        ouvert = true;
      }
      dernier = k;
    }
    if (ouvert) {
      ctx.globalAlpha = a0 * courantA;
      ctx.lineWidth = courantW;
      ctx.stroke();
    }
    ctx.globalAlpha = a0;
    if (devant && fermeture && c > 0.002 && fermeture.sweep > 0.001) {
      ctx.strokeStyle = rgba(palette.mint, 0.92 * c);
      ctx.lineWidth = 1.7 * sf;
      ctx.lineCap = 'round';
      for (let bord = 0; bord < 2; bord++) {
        const depart = bord === 0 ? 90 : 30;
        const sens = bord === 0 ? -1 : 1;
        ctx.beginPath();
        for (let i = 0; i <= 16; i++) {
          const ang = (depart + (sens * fermeture.sweep * 30 * i) / 16) * DEG;
          cam.projeter(Math.cos(ang), 0, Math.sin(ang), pq);
          if (i === 0) ctx.moveTo(pq.x, pq.y);
          else ctx.lineTo(pq.x, pq.y);
        }
        ctx.stroke();
      }
      ctx.lineCap = 'butt';
    }
  }

  private statutCache = { rev: -1, valide: false, texte: '' };

  private _drawStatus(vue: VueScene, pinceau: Pinceau, g: Geo): void {
    const cache = this.statutCache;
    const valide = vue.validant();
    if (cache.rev !== vue.rev || cache.valide !== valide) {
      cache.rev = vue.rev;
      cache.valide = valide;
      cache.texte = _statusText(vue);
    }
    const texte = cache.texte;
    if (texte === '') return;
    const { ctx } = pinceau;
    const ts = g.ts;
    const ins = vue.opts.inset ?? SANS_MARGES;
    const il = ins.left ?? 0;
    const it = ins.top ?? 0;
    dessinerIndicateur(pinceau, _statusTone(vue), il + 21 * ts, it + 22 * ts, ts);
    const f = police(500, 12.5 * ts, pinceau.C.fontUI);
    const court = vue.mesureur.raccourcir(f, texte, vue.W - il - 58 * ts);
    const x = il + 32 * ts;
    const largeur = vue.mesureur.largeur(f, court);
    const y = it + 22 * ts + 0.5;
    // The line is kept as a picture on whole device pixels.
    const dpr = pinceau.dpr;
    const h = Math.ceil(2 * 12.5 * ts);
    const cle = cleImage(this.memoStatut, 's', court, f, dpr, 0, 0, 0, 0);
    const image = pinceau.images
      ? (pinceau.images.trouver(cle) ?? garderStatut(pinceau.images, cle, largeur, h, dpr, f, court))
      : null;
    if (image) {
      ctx.drawImage(image, aligner(x - 2, dpr), aligner(y - h / 2, dpr), image.width / dpr, image.height / dpr);
    } else {
      ctx.font = f;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = rgba(BLANC, 0.92);
      ctx.fillText(court, x, y);
    }
    const fin = x + largeur + 8;
    this.obstacle(0, 0, fin, it + 34 * ts, 3, null);
  }
}

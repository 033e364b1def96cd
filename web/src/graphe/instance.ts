// One live picture: the node model, its clock and its animation loop. The
// drawing itself is in orbite.ts and barre.ts, which see the picture only
// through its view (vue.ts).

import { _renderBar } from './barre';
import {
  BARRE,
  OPTIONS_PAR_DEFAUT,
  agentActif,
  estEtat,
  estPhase,
  tailleVariante,
  type EntreeNoeud,
  type Etat,
  type Genre,
  type Noeud,
  type Options,
  type Phase,
} from './modele';
import { DEG, clamp01, hashId, phaseIndividuelle, smoothstep } from './nombres';
import { liberer } from './images';
import { RenduOrbite } from './orbite';
import { fondPermetCadre, lirePalette, rayonCoin, rayonLentille, type Palette } from './palette';
import { Mesureur, decrire } from './textes';
import type { EtatVous, Fermeture, Rect, VueScene } from './vue';
import { saisieRecente } from '../saisie';

export type Ecouteur = (e: { id: string; node: unknown; event: Event }) => void;

export interface Cible {
  id: string;
  x: number;
  y: number;
  r: number;
  rect: Rect | null;
}

// A picture at rest only breathes, by less than a pixel a second, between the glints that cross its ring: drawn this
// often then, it looks the same as at the screen's pace, for a fifth of the work of a window left open. Below the
// 0.1 s a frame's time step is capped at, so that the rest's time stays true.
const REPOS_MS = 80;
// The glint's round on the ring of the orbit's variants at rest (anneau.ts): it crosses for `DUREE_REFLET` of
// every `PERIODE_REFLET` seconds.
const PERIODE_REFLET = 15;
const DUREE_REFLET = 6.5;
// A frame that comes this long after the last one: the page's thread was busy.
const IMAGE_EN_RETARD_MS = 25;

const ARC_DEBUT = 90 * DEG;
const ARC_FIN = 390 * DEG;
const MARGE_ARC = 0.2;

/** Clamps an explicit angle into the agents' arc, in arc coordinates (90° to 390°). */
export function angleSurArc(a: number): number {
  const tour = 2 * Math.PI;
  let u = ((a % tour) + tour) % tour;
  if (u < ARC_DEBUT) u += tour;
  if (u >= ARC_FIN) {
    // In the opening: the nearer end of the arc, a little inside.
    u = u < ARC_FIN + 30 * DEG ? ARC_FIN - MARGE_ARC : ARC_DEBUT + MARGE_ARC;
  }
  return u;
}

function nombre(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

function texte(v: unknown): string {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

let requeteFrame: (f: FrameRequestCallback) => number = (f) =>
  typeof requestAnimationFrame === 'function'
    ? requestAnimationFrame(f)
    : (setTimeout(() => f(performance.now()), 16) as unknown as number);
let annulerFrame: (id: number) => void = (id) =>
  typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id);

/** Test seam: replaces the animation-frame functions. */
export function definirHorloge(req: typeof requeteFrame, ann: typeof annulerFrame): void {
  requeteFrame = req;
  annulerFrame = ann;
}

export const instances: InstanceGraphe[] = [];

export class InstanceGraphe implements VueScene {
  opts: Options;
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D | null;
  host: Element;
  W = 0;
  H = 0;
  dpr = 1;
  clock = 0;
  frozen = false;
  playing = true;
  reduced = false;
  level: number | null = null;
  phase: Phase = 'rest';
  prevPhase: Phase = 'rest';
  phaseSince = 0;
  nodes: Noeud[] = [];
  coreData: EntreeNoeud | null = null;
  _youOn = false;
  _youSince = -100;
  _youOff: number | null = null;
  _youIds: string[] = [];
  _closeSince: number | null = null;
  _validSince: number | null = null;
  _validId: string | null = null;
  C: Palette;
  _hits: Cible[] = [];
  _nHits = 0;
  _raf = 0;
  // The wait before the next frame of a picture at rest, and whether the last frame was followed by one.
  _attente: ReturnType<typeof setTimeout> | null = null;
  _repos = false;
  _lastTs = 0;
  // Whether the last frame went without drawing.
  _cede = false;
  _visible = true;
  _animUntil = 0;
  _destroyed = false;
  rev = 0;
  private _actifsListe: Noeud[] | null = null;
  private _etatFermeture: Fermeture = { sweep: 0, I: 0 };
  private _etatVous: EtatVous = { alpha: 0, arrive: 1, lien: 1, fermeture: false, ids: [] };
  _listeners = new Map<string, Ecouteur[]>();
  _lblMem = new Map<string, { dx: number; dy: number }>();
  mesureur: Mesureur;
  _rendu: RenduOrbite;
  /** Whether "auto" paints the frame, and the frame's corner radius from the host; read with the palette. */
  _cadreAuto = true;
  rayonHote = 0;
  rayonLentille: number | null = null;
  /** Settles once the interface fonts are loaded and the picture drawn with them. */
  polices: Promise<unknown> = Promise.resolve();

  private _cree: boolean;
  private _creation = false;
  private _explicite: boolean;
  private _mqReduit: MediaQueryList | null = null;
  private _mqSombre: MediaQueryList | null = null;
  private _io: IntersectionObserver | null = null;
  private _ro: ResizeObserver | null = null;
  private _dernierLabel: string | null = null;
  private _curseur = '';
  private _surFrame = (ts: number) => this._frame(ts);
  // A hidden page shows nothing: the kept pictures and layers give their pixels back until it shows again.
  private _surVisibilite = () => {
    if (typeof document !== 'undefined' && document.hidden) this._rendu.oublier();
    this._kick();
  };
  private _surReduit = () => {
    if (this._explicite || !this._mqReduit) return;
    this._changerReduit(this._mqReduit.matches);
  };
  private _surSombre = () => {
    if (this.opts.theme !== 'auto') return;
    this._readTheme();
    this.dessiner();
  };
  private _surClic = (e: MouseEvent) => this._clic(e);
  private _surMouvement = (e: PointerEvent) => this._mouvement(e);

  constructor(el: Element | string | null | undefined, options?: Partial<Options>) {
    const cible = typeof el === 'string' ? document.querySelector(el) : (el ?? null);
    const o: Partial<Options> = options ?? {};
    this.opts = { ...OPTIONS_PAR_DEFAUT };
    for (const k of Object.keys(o)) {
      const v = (o as Record<string, unknown>)[k];
      if (v !== undefined) (this.opts as Record<string, unknown>)[k] = v;
    }
    if (typeof matchMedia === 'function') {
      try {
        this._mqReduit = matchMedia('(prefers-reduced-motion: reduce)');
        this._mqSombre = matchMedia('(prefers-color-scheme: dark)');
      } catch {
        this._mqReduit = this._mqSombre = null;
      }
    }
    this._explicite = typeof o.reducedMotion === 'boolean';
    this.reduced = this._explicite ? (o.reducedMotion as boolean) : !!this._mqReduit?.matches;
    if (typeof HTMLCanvasElement !== 'undefined' && cible instanceof HTMLCanvasElement) {
      this.canvas = cible;
      this.host = cible;
      this._cree = false;
    } else {
      this.canvas = document.createElement('canvas');
      this.canvas.style.display = 'block';
      this.canvas.style.width = '100%';
      this.canvas.style.height = '100%';
      this.host = cible ?? document.body;
      this.host.appendChild(this.canvas);
      this._cree = true;
    }
    this.canvas.setAttribute('role', 'img');
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = this.canvas.getContext('2d');
    } catch {
      ctx = null;
    }
    this.ctx = ctx;
    this.mesureur = new Mesureur(ctx);
    this._rendu = new RenduOrbite();
    const t0 = nombre(o.time);
    this.frozen = t0 !== null;
    this.clock = t0 ?? 0;
    this.level = nombre(o.level);
    this.phase = estPhase(this.opts.phase) ? this.opts.phase : 'rest';
    this.opts.phase = this.phase;
    this.prevPhase = this.phase;
    this._closeSince = this.phase === 'done' ? 0 : null;
    this.C = lirePalette(null);
    this._creation = true;
    this.setNodes(Array.isArray(this.opts.nodes) ? this.opts.nodes : []);
    this._creation = false;
    this._readTheme();
    this._resize();
    this._lier();
    this._chargerPolices();
    instances.push(this);
    this._majLabel();
    this.dessiner();
    this._kick();
  }

  // -------------------------------------------------------------------------
  // Model

  setNodes(liste: readonly EntreeNoeud[]): this {
    if (this._destroyed) return this;
    const creation = this._creation;
    const t = creation ? 0 : this.clock;
    const anciens = new Map<string, Noeud>();
    for (const n of this.nodes) anciens.set(n.id, n);
    const vus = new Set<string>();
    const liste2: Noeud[] = [];
    let valide: string | null = null;
    let coeur: EntreeNoeud | null = null;
    for (const e of Array.isArray(liste) ? liste : []) {
      if (!e || typeof e !== 'object' || e.id == null || e.id === '') continue;
      const id = String(e.id);
      if (e.kind === 'core') {
        coeur = e;
        continue;
      }
      if (vus.has(id)) continue;
      vus.add(id);
      const etat: Etat = estEtat(e.state) ? e.state : 'idle';
      const genre: Genre = e.kind === 'human' ? 'human' : 'agent';
      let r = anciens.get(id);
      if (r) {
        if (r.state !== etat) {
          r.prev = r.state;
          r.since = t;
          if (r.prev === 'off') r.born = t;
          if (genre === 'agent' && r.prev === 'waiting' && etat === 'done') valide = id;
          r.state = etat;
        }
      } else {
        r = {
          id,
          kind: genre,
          state: etat,
          prev: null,
          since: nombre(e.since) ?? t,
          born: creation ? -100 : t,
          dying: null,
          angle: null,
          targetAngle: null,
          label: '',
          icon: null,
          initial: '',
          parent: null,
          caption: '',
          subject: '',
          orbitAngle: null,
          data: e,
          phi: phaseIndividuelle(id),
          graineFlux: 0,
        };
      }
      r.kind = genre;
      r.label = texte(e.label);
      r.icon = typeof e.icon === 'string' && e.icon !== '' ? e.icon : null;
      r.initial = texte(e.initial);
      r.parent = e.parent == null || e.parent === '' ? null : String(e.parent);
      r.caption = texte(e.caption);
      r.subject = texte(e.subject);
      r.orbitAngle = nombre(e.orbitAngle);
      r.data = e;
      r.dying = null;
      r.graineFlux = hashId(id + (genre === 'human' ? ':h' : ':c'));
      liste2.push(r);
    }
    for (const n of this.nodes) {
      if (vus.has(n.id)) continue;
      if (n.dying === null) {
        n.dying = t;
        liste2.push(n);
      } else if (t - n.dying < 0.5) liste2.push(n);
    }
    this.nodes = liste2;
    this._actifsListe = null;
    this.coreData = coeur;
    this._layout(creation);
    this._majVous(creation, valide);
    if (!creation) this._touch(valide ? 2.8 : 1.2);
    return this;
  }

  setState(id: string, state: string, caption?: unknown): this {
    if (this._destroyed) return this;
    const r = this.nodes.find((n) => n.id === id);
    if (!r || !estEtat(state)) return this;
    let valide: string | null = null;
    if (r.state !== state) {
      const avant = r.state;
      r.prev = avant;
      r.since = this.clock;
      if (avant === 'off') r.born = this.clock;
      if (r.kind === 'agent' && avant === 'waiting' && state === 'done') valide = id;
      r.state = state;
      this._actifsListe = null;
      if (r.kind === 'agent' && (avant === 'off') !== (state === 'off')) this._layout(false);
    }
    if (arguments.length >= 3) {
      r.caption = caption ? String(caption) : '';
      r.data.caption = r.caption;
    }
    r.data.state = state;
    this._majVous(false, valide);
    this._touch(valide ? 2.8 : 1.2);
    return this;
  }

  setPhase(p: string): this {
    if (this._destroyed || !estPhase(p) || p === this.phase) return this;
    this.prevPhase = this.phase;
    this.phase = p;
    this.opts.phase = p;
    this.phaseSince = this.clock;
    if (p === 'done') this._closeSince = this.clock;
    this._touch(p === 'planning' ? 3 : p === 'done' ? 2.8 : 1.4);
    return this;
  }

  /** The nodes `agentActif` accepts, in their order. */
  actifs(): Noeud[] {
    // Read several times per frame; forgotten at every change of nodes or states.
    if (this._actifsListe === null) {
      this._actifsListe = this.nodes.filter(agentActif);
    }
    return this._actifsListe;
  }

  _layout(saut: boolean): void {
    const actifs = this.actifs();
    const n = actifs.length;
    const immediat = saut || this.frozen || this.reduced;
    actifs.forEach((a, i) => {
      a.targetAngle = a.orbitAngle !== null ? angleSurArc(a.orbitAngle) : (90 + (300 * (i + 0.5)) / n) * DEG;
      if (a.angle === null || immediat) a.angle = a.targetAngle;
    });
    for (const a of this.nodes) {
      if (a.kind === 'agent' && a.angle === null && !actifs.includes(a)) a.angle = 240 * DEG;
    }
  }

  /** Every agent jumps to its place (freezing, reduced motion). */
  _sauter(): void {
    for (const a of this.nodes) if (a.targetAngle !== null) a.angle = a.targetAngle;
  }

  _majVous(creation: boolean, valide: string | null): void {
    const attente = this.actifs().filter((a) => a.state === 'waiting');
    if (attente.length > 0) {
      this._youIds = attente.map((a) => a.id);
      if (!this._youOn) {
        this._youOn = true;
        this._youSince = creation ? -100 : this.clock;
        this._youOff = null;
      }
    } else if (this._youOn) {
      this._youOn = false;
      this._youOff = this.clock;
    }
    if (valide && !creation) {
      this._closeSince = this.clock;
      this._validSince = this.clock;
      this._validId = valide;
    }
  }

  validant(): boolean {
    if (this._validSince === null || this.phase === 'done') return false;
    const a = this.clock - this._validSince;
    return a >= 0 && a < 2.4;
  }

  fermeture(t: number): Fermeture | null {
    if (this._closeSince === null) return null;
    const b = t - this._closeSince;
    if (b < 0) return null;
    let sweep: number;
    let intensite: number;
    if (this.reduced) {
      sweep = 1;
      intensite = smoothstep(b / 0.2) * (1 - smoothstep((b - 1.6) / 0.4));
    } else {
      sweep = smoothstep(b / 0.8);
      intensite = smoothstep(b / 0.3) * (1 - smoothstep((b - 1.6) / 1));
    }
    if (intensite <= 0.002) return null;
    this._etatFermeture.sweep = sweep;
    this._etatFermeture.I = intensite;
    return this._etatFermeture;
  }

  _youState(t: number): EtatVous | null {
    if (this.opts.youNode === false) return null;
    const red = this.reduced;
    let alpha: number;
    let arrive = 1;
    let lien = 1;
    let fermeture: boolean;
    if (this._youOn) {
      const s = t - this._youSince;
      const present = this._youSince <= -50 || s < 0;
      alpha = present ? 1 : smoothstep(s / (red ? 0.2 : 0.5));
      if (!present && !red) {
        arrive = 1 - Math.pow(1 - clamp01(s / 0.9), 3);
        lien = smoothstep((s - 0.45) / 0.6);
      }
      fermeture = this._closeSince !== null && this._closeSince >= this._youSince;
    } else {
      if (this._youOff === null) return null;
      const l = t - this._youOff;
      if (l < 0) return null;
      fermeture = this._closeSince === this._youOff;
      alpha = fermeture ? 1 - smoothstep((l - 1.5) / (red ? 0.4 : 0.8)) : 1 - smoothstep(l / (red ? 0.2 : 0.45));
    }
    if (alpha <= 0.003) return null;
    const v = this._etatVous;
    v.alpha = alpha;
    v.arrive = arrive;
    v.lien = lien;
    v.fermeture = fermeture;
    v.ids = this._youIds;
    return v;
  }

  describe(): string {
    return decrire(this);
  }

  // -------------------------------------------------------------------------
  // Time and loop

  setTime(t: unknown): this {
    if (this._destroyed) return this;
    this.frozen = true;
    this.clock = nombre(t) ?? 0;
    this._annulerFrame();
    this._sauter();
    this._lblMem.clear();
    this.dessiner();
    return this;
  }

  play(): this {
    if (this._destroyed) return this;
    this.frozen = false;
    this.playing = true;
    this._kick();
    return this;
  }

  pause(): this {
    this.playing = false;
    return this;
  }

  setLevel(v: unknown): this {
    const n = nombre(v);
    this.level = n === null ? null : clamp01(n);
    return this;
  }

  _canRun(): boolean {
    return !this._destroyed && this._visible && !(typeof document !== 'undefined' && document.hidden);
  }

  _needsFrames(): boolean {
    return this.playing && !this.frozen && (!this.reduced || this.clock < this._animUntil);
  }

  _annulerFrame(): void {
    if (this._raf) annulerFrame(this._raf);
    this._raf = 0;
    if (this._attente !== null) clearTimeout(this._attente);
    this._attente = null;
  }

  // How long the next frame may wait, in ms: 0 (the next screen frame) unless nothing in the picture moves but the
  // core's breathing: the rest phase, every change settled, no node that thinks, acts or comes and goes, the user
  // node away, and no glint on the ring (which the bar has not) until then.
  _attenteRepos(): number {
    if (!this._auRepos()) return 0;
    if (this.opts.variant === 'bar') return REPOS_MS;
    const cycle = (((this.clock + 3.7 * this.opts.seed) % PERIODE_REFLET) + PERIODE_REFLET) % PERIODE_REFLET;
    if (cycle < DUREE_REFLET) return 0;
    return Math.min(REPOS_MS, (PERIODE_REFLET - cycle) * 1000);
  }

  _auRepos(): boolean {
    if (this.phase !== 'rest' || this.clock < this._animUntil) return false;
    if (this.clock - this.phaseSince < 1 || this._youOn || this._youOff !== null || this._closeSince !== null)
      return false;
    return this.nodes.every(
      (n) =>
        (n.state === 'idle' || n.state === 'off') &&
        n.dying === null &&
        this.clock - Math.max(n.since, n.born) > 1 &&
        (n.angle === null || n.targetAngle === null || Math.abs(n.targetAngle - n.angle) < 1e-3),
    );
  }

  _kick(): void {
    if (this._attente !== null) {
      // Something changed during a bar's rest: its next frame comes at once.
      clearTimeout(this._attente);
      this._attente = null;
    }
    if (this._raf === 0 && this._canRun() && this._needsFrames()) {
      this._lastTs = 0;
      this._raf = requeteFrame(this._surFrame) || -1;
    }
  }

  _frame(ts: number): void {
    this._raf = 0;
    if (this._destroyed) return;
    const ecart = this._lastTs ? ts - this._lastTs : 0;
    const apresRepos = this._repos;
    this._repos = false;
    const dt = this._lastTs ? Math.max(0, Math.min(0.1, ecart / 1000)) : 1 / 60;
    this._lastTs = ts;
    if (this.playing && !this.frozen) this.clock += dt;
    const k = 1 - Math.exp(-5 * dt);
    for (let iA = 0; iA < this.nodes.length; iA++) {
      const a = this.nodes[iA];
      if (a.angle !== null && a.targetAngle !== null) a.angle += (a.targetAngle - a.angle) * k;
    }
    // The picture yields its frame to what the user types, and one frame in two when the page's thread is late (a
    // frame after a rest's wait is not): the time goes on, the next frame drawn shows where the animation is then.
    const cede = saisieRecente(ts) || (ecart > IMAGE_EN_RETARD_MS && !apresRepos && !this._cede);
    this._cede = cede;
    if (!cede) this.dessiner();
    if (!this._canRun() || !this._needsFrames()) return;
    const attente = this._attenteRepos();
    this._repos = attente > 0;
    if (attente > 0)
      this._attente = setTimeout(() => {
        this._attente = null;
        if (this._raf === 0 && this._canRun() && this._needsFrames()) this._raf = requeteFrame(this._surFrame) || -1;
      }, attente);
    else this._raf = requeteFrame(this._surFrame) || -1;
  }

  _touch(d = 0.7): void {
    this.rev++;
    this._animUntil = Math.max(this._animUntil, this.clock + d);
    this._majLabel();
    this.dessiner();
    this._kick();
  }

  // -------------------------------------------------------------------------
  // Options

  setVariant(v: string): this {
    if (v !== 'hero' && v !== 'compact' && v !== 'bar') return this;
    this.opts.variant = v;
    this._resize();
    this.dessiner();
    return this;
  }

  setTheme(t: string): this {
    this.opts.theme = t;
    this._readTheme();
    this.dessiner();
    return this;
  }

  setReducedMotion(v?: boolean | null): this {
    if (typeof v === 'boolean') {
      this._explicite = true;
      this.opts.reducedMotion = v;
      this._changerReduit(v);
    } else {
      this._explicite = false;
      this.opts.reducedMotion = null;
      this._changerReduit(!!this._mqReduit?.matches);
    }
    return this;
  }

  private _changerReduit(v: boolean): void {
    this.reduced = v;
    this._sauter();
    this._lblMem.clear();
    this.dessiner();
    this._kick();
  }

  setOptions(o: Partial<Options>): this {
    if (!o || typeof o !== 'object') return this;
    for (const k of Object.keys(o)) {
      const v = (o as Record<string, unknown>)[k];
      if (k === 'reducedMotion') this.setReducedMotion(v as boolean | null);
      else if (k === 'nodes') this.setNodes(v as EntreeNoeud[]);
      else if (k === 'phase') this.setPhase(v as string);
      else if (k === 'time') this.setTime(v);
      else if (k === 'level') this.setLevel(v);
      else (this.opts as Record<string, unknown>)[k] = v;
    }
    this.rev++;
    this._readTheme();
    this._resize();
    this._oublier();
    this.dessiner();
    this._kick();
    return this;
  }

  refresh(): this {
    this._readTheme();
    this._oublier();
    this.dessiner();
    return this;
  }

  themeSombre(): boolean {
    const t = this.opts.theme;
    return t === 'dark' || (t === 'auto' && !!this._mqSombre?.matches);
  }

  /** Forgets measured widths and kept pictures (fonts, palette or options changed). */
  _oublier(): void {
    this.mesureur.oublier();
    this._rendu.oublier();
  }

  _readTheme(): void {
    this._rendu.oublier();
    this.C = lirePalette(this.host);
    const derriere = this._cree ? this.host : this.canvas.parentElement;
    this._cadreAuto = fondPermetCadre(derriere);
    this.rayonHote = rayonCoin(this.host);
    this.rayonLentille = rayonLentille(this.host);
  }

  _resize(): void {
    const o = this.opts;
    const variante = o.variant === 'bar' ? BARRE : tailleVariante(o.variant);
    const ow = nombre(o.width);
    const oh = nombre(o.height);
    let W: number;
    let H: number;
    if (ow !== null && oh !== null) {
      W = ow;
      H = oh;
      this.canvas.style.width = `${W}px`;
      this.canvas.style.height = `${H}px`;
    } else {
      const dim = (affiche: number, opt: number | null, hote: number, ref: number, prop: 'width' | 'height') => {
        if (affiche > 0) return affiche;
        const v = opt ?? (hote > 0 ? hote : ref);
        this.canvas.style[prop] = `${v}px`;
        return v;
      };
      const hoteW = this._cree ? (this.host as HTMLElement).clientWidth || 0 : 0;
      const hoteH = this._cree ? (this.host as HTMLElement).clientHeight || 0 : 0;
      W = dim(this.canvas.clientWidth || 0, ow, hoteW, variante.w, 'width');
      H = dim(this.canvas.clientHeight || 0, oh, hoteH, variante.h, 'height');
    }
    this._dimensionner(W, H);
  }

  _dimensionner(W: number, H: number): void {
    this.W = W;
    this.H = H;
    const brut = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
    this.dpr = Math.min(3, Math.max(1, brut));
    const bw = Math.round(W * this.dpr);
    const bh = Math.round(H * this.dpr);
    if (this.canvas.width !== bw) this.canvas.width = bw;
    if (this.canvas.height !== bh) this.canvas.height = bh;
  }

  // -------------------------------------------------------------------------
  // Drawing

  dessiner(): void {
    const ctx = this.ctx;
    if (this._destroyed || !ctx || this.W <= 0 || this.H <= 0) return;
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    ctx.clearRect(0, 0, this.W, this.H);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    this._nHits = 0;
    const t = this.clock;
    if (this._aRetirer(t)) this.nodes = this.nodes.filter((n) => n.dying === null || t - n.dying <= 0.5);
    if (this.opts.variant === 'bar') _renderBar(this, this._rendu.pinceauPour(this, ctx), this._rendu.cadre);
    else this._rendu.dessiner(this);
  }

  /** Whether a record has been leaving for more than 0.5 s (a loop: this runs at every frame). */
  private _aRetirer(t: number): boolean {
    for (let i = 0; i < this.nodes.length; i++) {
      const d = this.nodes[i].dying;
      if (d !== null && t - d > 0.5) return true;
    }
    return false;
  }

  /** Whether the module paints its own frame. */
  cadrePeint(): boolean {
    const b = this.opts.background;
    return b === true || (b !== false && this._cadreAuto);
  }

  cible(id: string, x: number, y: number, r: number, rect: Rect | null = null): void {
    let c = this._hits[this._nHits];
    if (!c) {
      c = { id, x, y, r, rect };
      this._hits[this._nHits] = c;
    } else {
      c.id = id;
      c.x = x;
      c.y = y;
      c.r = r;
      c.rect = rect;
    }
    this._nHits++;
  }

  hitTest(x: number, y: number): string | null {
    let meilleur: string | null = null;
    let distance = Infinity;
    for (let i = this._nHits - 1; i >= 0; i--) {
      const c = this._hits[i];
      if (c.rect) {
        const r = c.rect;
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) return c.id;
        continue;
      }
      const d = Math.hypot(x - c.x, y - c.y);
      if (d <= c.r + 6 && d < distance) {
        distance = d;
        meilleur = c.id;
      }
    }
    return meilleur;
  }

  // -------------------------------------------------------------------------
  // Events, observers, lifecycle

  on(evenement: string, fn: Ecouteur): () => void {
    let l = this._listeners.get(evenement);
    if (!l) {
      l = [];
      this._listeners.set(evenement, l);
    }
    l.push(fn);
    return () => {
      const liste = this._listeners.get(evenement);
      if (!liste) return;
      const i = liste.indexOf(fn);
      if (i >= 0) liste.splice(i, 1);
    };
  }

  _emettre(evenement: string, donnee: { id: string; node: unknown; event: Event }): void {
    const l = this._listeners.get(evenement);
    if (!l) return;
    for (const fn of l.slice()) fn(donnee);
  }

  private _point(e: MouseEvent): [number, number] {
    const r = this.canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  private _clic(e: MouseEvent): void {
    const [x, y] = this._point(e);
    const id = this.hitTest(x, y);
    if (id === null) return;
    let node: unknown;
    if (id === 'you') node = { id: 'you', kind: 'you', label: 'Vous' };
    else if (this.coreData && id === String(this.coreData.id)) node = undefined;
    else node = this.nodes.find((n) => n.id === id)?.data;
    this._emettre('nodeclick', { id, node, event: e });
  }

  private _mouvement(e: PointerEvent): void {
    const l = this._listeners.get('nodeclick');
    if (!l || l.length === 0) return;
    const [x, y] = this._point(e);
    const curseur = this.hitTest(x, y) !== null ? 'pointer' : '';
    if (curseur !== this._curseur) {
      this._curseur = curseur;
      this.canvas.style.cursor = curseur;
    }
  }

  private _lier(): void {
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this._surVisibilite);
    this._mqReduit?.addEventListener?.('change', this._surReduit);
    this._mqSombre?.addEventListener?.('change', this._surSombre);
    if (typeof IntersectionObserver === 'function') {
      this._io = new IntersectionObserver((entrees) => {
        const e = entrees[entrees.length - 1];
        if (!e) return;
        this._visible = e.isIntersecting;
        this._kick();
      });
      this._io.observe(this.canvas);
    }
    const fixe = nombre(this.opts.width) !== null && nombre(this.opts.height) !== null;
    if (!fixe && typeof ResizeObserver === 'function') {
      this._ro = new ResizeObserver((entrees) => {
        const e = entrees[entrees.length - 1];
        if (!e || this._destroyed) return;
        if (nombre(this.opts.width) !== null && nombre(this.opts.height) !== null) return;
        const w = e.contentRect.width;
        const h = e.contentRect.height;
        if (w > 0 && h > 0 && (Math.abs(w - this.W) > 0.5 || Math.abs(h - this.H) > 0.5)) {
          this._dimensionner(w, h);
          this.dessiner();
        }
      });
      this._ro.observe(this.canvas);
    }
    this.canvas.addEventListener('click', this._surClic);
    this.canvas.addEventListener('pointermove', this._surMouvement);
  }

  private _chargerPolices(): void {
    const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
    if (!fonts || typeof fonts.load !== 'function') return;
    const famille = this.C.fontUI;
    const polices = [500, 600, 700].map((p) => `${p} 11px ${famille}`);
    // Fonts the page already holds (a graph made again on another screen) drew the first frame right: forgetting
    // its pictures then would only draw every one of them a second time, in one long frame.
    let pretes = false;
    try {
      pretes = typeof fonts.check === 'function' && polices.every((p) => fonts.check(p, 'Aé'));
    } catch {
      pretes = false;
    }
    this.polices = Promise.allSettled(
      polices.map((p) => {
        try {
          return fonts.load(p, 'Aé');
        } catch (e) {
          return Promise.reject(e);
        }
      }),
    ).then(() => {
      if (pretes || this._destroyed) return;
      this._oublier();
      this.dessiner();
    });
  }

  _majLabel(): void {
    const d = this.describe();
    if (d !== this._dernierLabel) {
      this._dernierLabel = d;
      this.canvas.setAttribute('aria-label', d);
    }
  }

  destroy(): void {
    if (this._destroyed) return;
    this._destroyed = true;
    this._annulerFrame();
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this._surVisibilite);
    this._mqReduit?.removeEventListener?.('change', this._surReduit);
    this._mqSombre?.removeEventListener?.('change', this._surSombre);
    this._io?.disconnect();
    this._ro?.disconnect();
    this.canvas.removeEventListener('click', this._surClic);
    this.canvas.removeEventListener('pointermove', this._surMouvement);
    if (this._cree) {
      this.canvas.remove();
      liberer(this.canvas);
    }
    this._rendu.oublier();
    const i = instances.indexOf(this);
    if (i >= 0) instances.splice(i, 1);
    this._listeners.clear();
  }

  // -------------------------------------------------------------------------
  // The names these members had before they became the renderers' view: the
  // tests still inspect the scene through them.

  get _rev(): number {
    return this.rev;
  }

  _validant(): boolean {
    return this.validant();
  }

  _fermeture(t: number): Fermeture | null {
    return this.fermeture(t);
  }

  _draw(): void {
    this.dessiner();
  }
}

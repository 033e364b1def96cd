// One frame of the orbit scene (hero and compact variants): the frame, the camera and the order of the layers,
// each drawn by its own renderer: the ring (anneau.ts), the links (liensOrbite.ts), the nodes (noeuds.ts) placed
// by placement.ts, the core (coeur.ts), the status line (statut.ts) and the labels (etiquettes.ts).

import { copierCorpsNotes, teintes, type Pinceau } from './apparences';
import { RenduAnneau } from './anneau';
import { Camera, point } from './camera';
import { CacheCadre, bordCadre, peindreCadre } from './cadre';
import { coeurRepos, _drawCore, type Coeur, type Projection } from './coeur';
import { PlaceurEtiquettes, PlaceurHumains, _labelsMode, type EtiquettePlacee } from './etiquettes';
import { CacheImages, Couche } from './images';
import { RenduLiens } from './liensOrbite';
import { energiePhase, phaseDeTravail, tailleVariante, type Noeud, type TailleVariante } from './modele';
import { RenduNoeuds } from './noeuds';
import { clamp, lerp, smoothstep, vider } from './nombres';
import { PlacementOrbite } from './placement';
import { RenduStatut } from './statut';
import { Item, type Geo, type Obstacle, type SceneOrbite } from './trame';
import type { Fermeture, VueScene } from './vue';

function tilt(variante: TailleVariante, phase: string, E: number): number {
  return phaseDeTravail(phase) ? Math.min(1.15, variante.pitchWork + 0.3 * E) : variante.pitch + 0.5 * E;
}

const ecoute = (p: string) => p === 'listening' || p === 'understanding';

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

export class RenduOrbite implements SceneOrbite {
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
  /** Pictures of node bodies, labels and the core, kept between frames. */
  images = new CacheImages();
  cadre = new CacheCadre();
  private etiquettes = new PlaceurEtiquettes();
  private humains = new PlaceurHumains();
  private anneau = new RenduAnneau();
  private liens = new RenduLiens();
  private noeuds = new RenduNoeuds();
  private placement = new PlacementOrbite();
  private statut = new RenduStatut();
  // What each frame hands to the core and to the still layers, made once: a frame allocates nothing.
  private etatCoeur: Coeur = coeurRepos(false);
  private projeterCamera: Projection = (x, y, z, o) => this.camera.projeter(x, y, z, o);
  private trame: { vue: VueScene; pinceau: Pinceau; g: Geo; peint: boolean; rayon: number } | null = null;
  private peindreArriere = (c: CanvasRenderingContext2D): void => {
    const { vue, pinceau, g, peint, rayon } = this.trame as NonNullable<typeof this.trame>;
    const coeur = this.coeur;
    if (peint) peindreCadre(vue, this.cadre, c, pinceau.C, rayon, coeur.x, coeur.y);
    this.anneau._drawOrbitRing(c, pinceau, g, false, this);
    this.anneau.dessinerOmbre(c, pinceau.C, g.V.coreR * g.sf, this);
    this.liens.tracer(c, pinceau, g);
    copierCorpsNotes(c, this.noeuds.corpsArriere, pinceau.flou);
  };
  private coucheArriere = new Couche();
  private coucheAvant = new Couche();
  private peindreAvant = (c: CanvasRenderingContext2D): void => {
    const { pinceau, g } = this.trame as NonNullable<typeof this.trame>;
    this.anneau._drawOrbitRing(c, pinceau, g, true, this);
    this.liens.tracer(c, pinceau, g);
    copierCorpsNotes(c, this.noeuds.corpsAvant, pinceau.flou);
  };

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

  private pinceau: Pinceau | null = null;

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

  item(): Item {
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
    this.placement.construire(vue, pinceau, g, this);

    const peint = vue.cadrePeint();
    const rayon = peint ? rayonCadre(vue, g.V) : 0;
    const ordre = this.ordonner();
    this.anneau.preparer(vue, this);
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
    if (g.statut) this.statut._drawStatus(vue, pinceau, g, this);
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
    this.liens.vider();
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere) this.liens.decrire(vue, pinceau, g, it);
    }
    const arriere = this.coucheArriere.signature();
    this.noeuds.noterCorps(vue, pinceau, g, ordre, true, arriere, this.coucheArriere.clesSignature(), this);
    this.anneau.signature(arriere, g, vue.dpr, this);
    arriere.push(peint ? 1 : 0, rayon, coeur.x, coeur.y, vue.themeSombre() ? 1 : 0);
    for (let iV = 0; iV < this.liens.traits.length; iV++) {
      const v = this.liens.traits[iV];
      arriere.push(v);
    }
    this.preparerTrame(vue, pinceau, g, peint, rayon);
    this.coucheArriere.dessiner(ctx, vue.W, vue.H, vue.dpr, !vue.frozen, this.peindreArriere);
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere) this.liens.dessinerFlux(vue, pinceau, g, it, vue.clock - (it.n as Noeud).since, this);
    }
    pinceau.passe = pinceau.images ? 2 : 0;
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere) this.noeuds.dessiner(vue, pinceau, g, it, this);
    }
    pinceau.passe = 0;
  }

  private preparerTrame(vue: VueScene, pinceau: Pinceau, g: Geo, peint: boolean, rayon: number): void {
    if (!this.trame) this.trame = { vue, pinceau, g, peint, rayon };
    const t = this.trame;
    t.vue = vue;
    t.pinceau = pinceau;
    t.g = g;
    t.peint = peint;
    t.rayon = rayon;
  }

  /** In front of the core: the orbit's front half, the nearer links, the user node's links and the nearer nodes. */
  private dessinerAvant(vue: VueScene, pinceau: Pinceau, g: Geo, ordre: readonly Item[]): void {
    this.liens.vider();
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (!it.derriere && it.kind !== 'you') this.liens.decrire(vue, pinceau, g, it);
    }
    const avant = this.coucheAvant.signature();
    this.noeuds.noterCorps(vue, pinceau, g, ordre, false, avant, this.coucheAvant.clesSignature(), this);
    this.anneau.signature(avant, g, vue.dpr, this);
    for (let iV = 0; iV < this.liens.traits.length; iV++) {
      const v = this.liens.traits[iV];
      avant.push(v);
    }
    this.preparerTrame(vue, pinceau, g, false, 0);
    this.coucheAvant.dessiner(pinceau.ctx, vue.W, vue.H, vue.dpr, !vue.frozen, this.peindreAvant);
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (!it.derriere && it.kind !== 'you')
        this.liens.dessinerFlux(vue, pinceau, g, it, vue.clock - (it.n as Noeud).since, this);
    }
    if (this.vous) this.liens._drawYouLinks(vue, pinceau, g, this.vous, this);
    pinceau.passe = pinceau.images ? 2 : 0;
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (!it.derriere) this.noeuds.dessiner(vue, pinceau, g, it, this);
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

  /**
   * This frame's item of an agent. A scan of the few items rather than a map filled at every frame: the engine
   * allocates an entry for each key set in a map.
   */
  itemAgent(id: string): Item | undefined {
    for (let i = 0; i < this.n; i++) {
      const it = this.items[i];
      if (it.kind === 'agent' && it.id === id) return it;
    }
    return undefined;
  }
}

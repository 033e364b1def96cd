// Where the nodes of the orbit scene stand in this frame: the agents on the orbit, each human beside its agent,
// the user node in the orbit's opening, with how far the planning phase revealed each and the link it hangs on.
import type { Pinceau } from './apparences';
import { point, type Point } from './camera';
import type { Noeud } from './modele';
import { DEG, TAU, clamp, clamp01, easeOutBack, easeOutCubic, lerp, smoothstep } from './nombres';
import type { Geo, Item, SceneOrbite } from './trame';
import type { EtatVous, VueScene } from './vue';

/** What placing writes into the frame: its items, the user node and the core's place. */
export interface SceneAPlacer extends SceneOrbite {
  readonly coeur: Point;
  n: number;
  vous: Item | null;
  item(): Item;
}

const pq = point();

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

export class PlacementOrbite {
  private deriveK = 0;
  private deriveAmplitude = 0;

  /** This frame's drawn nodes: the agents, then their humans, then the user node. */
  construire(vue: VueScene, pinceau: Pinceau, g: Geo, scene: SceneAPlacer): void {
    const t = vue.clock;
    const actifs = vue.actifs();
    scene.n = 0;
    scene.vous = null;
    this.preparerDerive(vue, actifs.length);
    scene.camera.projeter(0, 0.17, 0, scene.coeur);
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
          parentItem = scene.itemAgent(agent.id);
          if (!parentItem) continue;
        }
        const s = entree(r, t, vue.reduced);
        const it = scene.item();
        this.placerItem(vue, g, it, r, s, scene, agent, parentItem);
        this.reveler(vue, g, it, r, life, s, scene, Math.max(0, actifs.indexOf(humain ? (agent as Noeud) : r)));
        this.lierItem(pinceau, g, it, parentItem ?? null, scene);
      }
    }
    const you = vue._youState(t);
    if (you) this.construireVous(g, you, scene);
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
  private placerItem(
    vue: VueScene,
    g: Geo,
    it: Item,
    r: Noeud,
    s: number,
    scene: SceneAPlacer,
    agent?: Noeud,
    parentItem?: Item,
  ): void {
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
    const p = scene.camera.projeter(x, y, z, pq);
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
  private reveler(
    vue: VueScene,
    g: Geo,
    it: Item,
    r: Noeud,
    life: number,
    s: number,
    scene: SceneAPlacer,
    idx: number,
  ): void {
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
    it.alpha = life * clamp01(1.4 * s) * v * scene.dim;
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
  private lierItem(pinceau: Pinceau, g: Geo, it: Item, depuis: Item | null, scene: SceneAPlacer): void {
    const cam = scene.camera;
    const sf = g.sf;
    const humain = it.kind === 'human';
    const x0 = depuis ? depuis.x : scene.coeur.x;
    const y0 = depuis ? depuis.y : scene.coeur.y;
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
  private construireVous(g: Geo, you: EtatVous, scene: SceneAPlacer): void {
    const rr = lerp(1.34, 1, you.arrive);
    const p = scene.camera.projeter(Math.cos(60 * DEG) * rr, 0, Math.sin(60 * DEG) * rr, pq);
    const it = scene.item();
    const approuve = you.fermeture && scene.fermeture !== null;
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
    it.alpha = you.alpha * scene.dim;
    it.reveal = 1;
    it.linkProg = 1;
    it.labelA = smoothstep((you.arrive - 0.45) / 0.45);
    it.wang = 60 * DEG;
    it.drift = 0;
    it.derriere = false;
    it.you = you;
    scene.vous = it;
  }
}

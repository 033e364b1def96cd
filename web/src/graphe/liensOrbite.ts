// The links of the orbit scene: the strokes from the core to the agents and from the agents to their humans,
// described once and stroked in the kept layer they belong to, the particles running along the busy ones, and
// the user node's dashed arcs.
import type { Pinceau } from './apparences';
import { point } from './camera';
import { BLANC, rgba, type Rgb } from './couleurs';
import { _linkStyle, type StyleLien } from './liens';
import { Aleatoire, DEG, clamp, clamp01, easeInCubic, fract, lerp, smoothstep, vider, wrapAngle } from './nombres';
import { Forme, SANS_TIRETS, degradeEntre, degradeUnite, lueur, tracerLe } from './sprites';
import type { Geo, Item, SceneOrbite } from './trame';
import type { VueScene } from './vue';

/** Numbers describing one stroke of a link. */
const TRAIT = 17;

export function bezier(p0: number, p1: number, p2: number, s: number): number {
  const u = 1 - s;
  return u * u * p0 + 2 * u * s * p1 + s * s * p2;
}

const alea = new Aleatoire();
const tete = point();
const pq = point();
const pm = point();

export class RenduLiens {
  /** Link strokes of the current pass, TRAIT numbers each. */
  readonly traits: number[] = [];
  private tiretsLien: number[] = [0, 0];
  private tiretsHumain: number[] = [0, 0];
  private tiretsVous: number[] = [0, 0];
  private style: StyleLien = { fin: BLANC, debut: BLANC, a: 0, w: 0, tirets: 0 };
  private pts: number[] = [];

  vider(): void {
    vider(this.traits);
  }

  /** Describes the link of one node, fading from its previous look's style to its new one. */
  decrire(vue: VueScene, pinceau: Pinceau, g: Geo, it: Item): void {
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
  tracer(ctx: CanvasRenderingContext2D, pinceau: Pinceau, g: Geo): void {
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

  private point(it: Item, u: number, o: { x: number; y: number }): void {
    const s = it.t0 + (it.t1 - it.t0) * u;
    o.x = bezier(it.p0x, it.p1x, it.p2x, s);
    o.y = bezier(it.p0y, it.p1y, it.p2y, s);
  }

  /** The particles running along a busy node's link, and the spark that runs back when an agent is done. */
  dessinerFlux(vue: VueScene, pinceau: Pinceau, g: Geo, it: Item, age: number, scene: SceneOrbite): void {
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
    if (max > 0 && scene.budget > 0) {
      const L = Math.hypot(it.p2x - it.p0x, it.p2y - it.p0y) * (it.t1 - it.t0);
      const nombre = clamp(Math.round(agit ? L / 30 : L / 42), 2, max);
      alea.semer(vue.opts.seed, it.n.graineFlux);
      const largeur = 0.75 * taille * sf;
      const degrade = degradeEntre(ctx, Forme.trainee, couleur, couleur);
      const avant = ctx.globalAlpha;
      ctx.lineCap = 'round';
      for (let j = 0; j < nombre && scene.budget > 0; j++) {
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
        scene.budget--;
      }
      ctx.lineCap = 'butt';
    }
    if (it.kind === 'agent' && it.look === 'done' && age >= 0 && age < 1.1) {
      this.point(it, 1 - 0.999 * easeInCubic(age / 1.1), tete);
      lueur(ctx, palette.mint, tete.x, tete.y, 7.8 * sf, Math.sin((Math.PI * age) / 1.1) * it.alpha);
    }
    ctx.globalCompositeOperation = 'source-over';
  }

  /** The dashed arcs from the agents waiting for the user to the user node; the labels avoid them. */
  _drawYouLinks(vue: VueScene, pinceau: Pinceau, g: Geo, vous: Item, scene: SceneOrbite): void {
    const you = vous.you;
    if (!you) return;
    const { ctx, C: palette } = pinceau;
    const sf = g.sf;
    const ferme = you.fermeture && scene.fermeture ? scene.fermeture : null;
    const E = ferme ? clamp01(1.6 * ferme.sweep) : 0;
    if (E >= 1) return;
    const rr = lerp(1.34, 1, you.arrive);
    const cam = scene.camera;
    const pts = this.pts;
    for (let iId = 0; iId < you.ids.length; iId++) {
      const id = you.ids[iId];
      const ag = scene.itemAgent(id);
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
          scene.obstacle(x - d, y - d, x + d, y + d, 10, null);
        }
      }
    }
  }
}

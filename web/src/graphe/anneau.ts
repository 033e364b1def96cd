// The orbit ring of the orbit scene: its back half behind the core, its front half before it, the closing arcs
// when the user's approval closes the orbit, and the core's shadow on the orbit's plane.
import { point } from './camera';
import { rgba, rgbaMix } from './couleurs';
import type { Geo, SceneOrbite } from './trame';
import { DEG, TAU, lerp, smoothstep, wrapAngle } from './nombres';
import type { Palette } from './palette';
import { degradeRond } from './sprites';
import type { Pinceau } from './apparences';
import type { VueScene } from './vue';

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

const pq = point();

export class RenduAnneau {
  private pts = new Float64Array((N_SEGMENTS + 1) * 2);
  private eclat = 1;
  private cloture = 0;
  private glintK = 0;
  private glintPos = 0;

  /** Projects the orbit and computes its brightness, closing and glint for this frame. */
  preparer(vue: VueScene, scene: SceneOrbite): void {
    const cam = scene.camera;
    const pts = this.pts;
    for (let k = 0; k <= N_SEGMENTS; k++) {
      cam.projeter(ANNEAU_COS[k], 0, ANNEAU_SIN[k], pq);
      pts[2 * k] = pq.x;
      pts[2 * k + 1] = pq.y;
    }
    this.eclat = lerp(0.9, 1.08, scene.energie) * lerp(0.75, 1, scene.dim);
    const fermeture = scene.fermeture;
    this.cloture = fermeture ? fermeture.I * (0.35 + 0.65 * fermeture.sweep) : 0;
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
  signature(s: number[], g: Geo, dpr: number, scene: SceneOrbite): void {
    const cam = scene.camera;
    const fermeture = scene.fermeture;
    s.push(dpr, g.W, g.H, g.sf, cam.scale, cam.cx, cam.cy, cam.p, cam.r, cam.D, scene.energie, this.eclat);
    s.push(this.cloture, fermeture ? fermeture.sweep : 0, this.glintK, this.glintPos);
  }

  dessinerOmbre(ctx: CanvasRenderingContext2D, palette: Palette, R0: number, scene: SceneOrbite): void {
    const cam = scene.camera;
    const ombre = cam.projeter(0, 0, 0, pq);
    const ro = 2.1 * R0;
    const degrade = degradeRond(ctx, palette.glow);
    if (!degrade || ro <= 0) return;
    ctx.save();
    ctx.translate(ombre.x, ombre.y);
    ctx.scale(ro, ro * Math.max(0.3, Math.sin(cam.p)));
    ctx.globalAlpha *= 0.07 + 0.06 * scene.energie;
    ctx.fillStyle = degrade;
    ctx.beginPath();
    ctx.arc(0, 0, 1, 0, TAU);
    ctx.fill();
    ctx.restore();
  }

  /** One half of the ring (`devant`: the front one), stroked in runs of equal opacity and width. */
  _drawOrbitRing(ctx: CanvasRenderingContext2D, pinceau: Pinceau, g: Geo, devant: boolean, scene: SceneOrbite): void {
    const { C: palette } = pinceau;
    const sf = g.sf;
    const pts = this.pts;
    const e = this.eclat;
    const c = this.cloture;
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
    if (devant) this.dessinerCloture(ctx, palette, sf, scene);
  }

  /** The two arcs that close the orbit's opening once the user approved. */
  private dessinerCloture(ctx: CanvasRenderingContext2D, palette: Palette, sf: number, scene: SceneOrbite): void {
    const fermeture = scene.fermeture;
    const c = this.cloture;
    if (!fermeture || c <= 0.002 || fermeture.sweep <= 0.001) return;
    ctx.strokeStyle = rgba(palette.mint, 0.92 * c);
    ctx.lineWidth = 1.7 * sf;
    ctx.lineCap = 'round';
    for (let bord = 0; bord < 2; bord++) {
      const depart = bord === 0 ? 90 : 30;
      const sens = bord === 0 ? -1 : 1;
      ctx.beginPath();
      for (let i = 0; i <= 16; i++) {
        const ang = (depart + (sens * fermeture.sweep * 30 * i) / 16) * DEG;
        scene.camera.projeter(Math.cos(ang), 0, Math.sin(ang), pq);
        if (i === 0) ctx.moveTo(pq.x, pq.y);
        else ctx.lineTo(pq.x, pq.y);
      }
      ctx.stroke();
    }
    ctx.lineCap = 'butt';
  }
}

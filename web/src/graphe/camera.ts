// The tilted camera of the orbit scene: projection of world points and the
// fitting of the orbit into its box.

import { clamp01 } from './nombres';

export interface Point {
  x: number;
  y: number;
  /** Perspective factor. */
  f: number;
  /** View depth: negative behind the orbit's centre. */
  z: number;
  /** Depth cue from the world z, 0 far to 1 near. */
  d: number;
}

export function point(): Point {
  return { x: 0, y: 0, f: 1, z: 0, d: 0.5 };
}

export interface Boite {
  left: number;
  top: number;
  w: number;
  h: number;
  padTop: number;
  padBottom: number;
  padSide: number;
}

const COS36 = new Float64Array(36);
const SIN36 = new Float64Array(36);
for (let k = 0; k < 36; k++) {
  COS36[k] = Math.cos((k * 10 * Math.PI) / 180);
  SIN36[k] = Math.sin((k * 10 * Math.PI) / 180);
}

export class Camera {
  p = 0;
  r = 0;
  D = 4.2;
  scale = 1;
  cx = 0;
  cy = 0;
  private cp = 1;
  private sp = 0;
  private cr = 1;
  private sr = 0;
  private cle = new Float64Array(14).fill(NaN);

  projeter(x: number, y: number, z: number, o: Point): Point {
    const y1 = y * this.cp - z * this.sp;
    const z1 = y * this.sp + z * this.cp;
    const sx = x * this.cr - y1 * this.sr;
    const sy = x * this.sr + y1 * this.cr;
    const f = this.D / (this.D - z1);
    o.x = this.cx + sx * f * this.scale;
    o.y = this.cy - sy * f * this.scale;
    o.f = f;
    o.z = z1;
    o.d = clamp01(0.5 + 0.47 * z);
    return o;
  }

  /**
   * Fits the orbit for tilt p into the box. Only the orbit is fitted: the
   * core, humans and labels live in the paddings.
   */
  ajuster(p: number, roll: number, D: number, S: number, w: number, h: number, sf: number, b: Boite): void {
    const c = this.cle;
    if (
      c[0] === p &&
      c[1] === roll &&
      c[2] === D &&
      c[3] === S &&
      c[4] === w &&
      c[5] === h &&
      c[6] === sf &&
      c[7] === b.left &&
      c[8] === b.top &&
      c[9] === b.w &&
      c[10] === b.h &&
      c[11] === b.padTop &&
      c[12] === b.padBottom &&
      c[13] === b.padSide
    ) {
      return;
    }
    c[0] = p;
    c[1] = roll;
    c[2] = D;
    c[3] = S;
    c[4] = w;
    c[5] = h;
    c[6] = sf;
    c[7] = b.left;
    c[8] = b.top;
    c[9] = b.w;
    c[10] = b.h;
    c[11] = b.padTop;
    c[12] = b.padBottom;
    c[13] = b.padSide;
    this.p = p;
    this.r = roll;
    this.D = D;
    this.cp = Math.cos(p);
    this.sp = Math.sin(p);
    this.cr = Math.cos(roll);
    this.sr = Math.sin(roll);
    let l = Infinity;
    let u = -Infinity;
    let d = Infinity;
    let f = -Infinity;
    for (let k = 0; k < 36; k++) {
      const x = COS36[k];
      const z = SIN36[k];
      const y1 = -z * this.sp;
      const z1 = z * this.cp;
      const sx = x * this.cr - y1 * this.sr;
      const sy = x * this.sr + y1 * this.cr;
      const pf = D / (D - z1);
      const X = sx * pf;
      const Y = -sy * pf;
      if (X < l) l = X;
      if (X > u) u = X;
      if (Y < d) d = Y;
      if (Y > f) f = Y;
    }
    const base = S * Math.max(sf, Math.min((1.22 * b.w) / w, b.h / (h - 30)), Math.min(0.8, 1.15 * sf));
    const fitV = (b.h - b.padTop - b.padBottom) / Math.max(0.05, f - d);
    const fitH = (b.w - 2 * b.padSide) / Math.max(0.05, u - l);
    this.scale = Math.max(0.6 * base, Math.min(base, fitV, fitH));
    this.cx = b.left + b.w / 2 - ((l + u) / 2) * this.scale;
    this.cy = (b.top + b.padTop - d * this.scale + (b.top + b.h - b.padBottom - f * this.scale)) / 2;
  }
}

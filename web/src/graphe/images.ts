// Pictures drawn once and copied at each frame: node bodies, labels, the core.
// A key names everything that shapes a picture (quantised where the drawing
// varies smoothly), so a copy gives the same pixels as drawing it afresh.

import { vider } from './nombres';

/**
 * Gives a dropped canvas's pixels back at once: its backing store would otherwise stay until the collector finds
 * the element, which for a full-size layer is megabytes.
 */
export function liberer(toile: HTMLCanvasElement): void {
  toile.width = 0;
  toile.height = 0;
}

export class CacheImages {
  private images = new Map<string, { image: HTMLCanvasElement; vu: number }>();
  private libres: HTMLCanvasElement[] = [];
  private horloge = 0;

  constructor(private readonly max = 320) {}

  /** The kept picture for `cle`, if there is one. */
  trouver(cle: string): HTMLCanvasElement | null {
    const connue = this.images.get(cle);
    if (!connue) return null;
    connue.vu = ++this.horloge;
    return connue.image;
  }

  /** The picture for `cle`, drawn by `dessiner` on a fresh w × h canvas when missing. */
  obtenir(
    cle: string,
    largeur: number,
    hauteur: number,
    dessiner: (ctx: CanvasRenderingContext2D) => void,
  ): HTMLCanvasElement | null {
    const connue = this.images.get(cle);
    if (connue) {
      connue.vu = ++this.horloge;
      return connue.image;
    }
    if (typeof document === 'undefined') return null;
    if (this.images.size >= this.max) this.retirerLaPlusAncienne();
    const toile = this.libres.pop() ?? document.createElement('canvas');
    toile.width = largeur;
    toile.height = hauteur;
    const ctx = toile.getContext('2d');
    if (!ctx) return null;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, largeur, hauteur);
    dessiner(ctx);
    this.images.set(cle, { image: toile, vu: ++this.horloge });
    return toile;
  }

  private retirerLaPlusAncienne(): void {
    let cle: string | null = null;
    let vu = Infinity;
    for (const [c, e] of this.images) {
      if (e.vu < vu) {
        vu = e.vu;
        cle = c;
      }
    }
    if (cle === null) return;
    const e = this.images.get(cle);
    this.images.delete(cle);
    if (e && this.libres.length < 16) this.libres.push(e.image);
  }

  get taille(): number {
    return this.images.size;
  }

  vider(): void {
    for (const e of this.images.values()) liberer(e.image);
    for (const t of this.libres) liberer(t);
    this.images.clear();
    this.libres.length = 0;
  }
}

/**
 * A layer of the picture that often stays the same from frame to frame (the
 * orbit and the links of a still scene). Its drawing is described by numbers;
 * when they match the previous frame's, the layer is drawn once into an image
 * of its own and then copied.
 */
export class Couche {
  private sig: number[] = [];
  private autre: number[] = [];
  private cles: string[] = [];
  private autresCles: string[] = [];
  private toile: HTMLCanvasElement | null = null;
  private pret = false;

  /** An empty signature to fill for this frame. */
  signature(): number[] {
    vider(this.autre);
    vider(this.autresCles);
    return this.autre;
  }

  /** The texts of the signature (names of kept pictures). */
  clesSignature(): string[] {
    return this.autresCles;
  }

  /**
   * Draws the layer, from its image when the signature has not changed
   * (and `permis`: a frozen picture is always drawn afresh).
   */
  dessiner(
    ctx: CanvasRenderingContext2D,
    W: number,
    H: number,
    dpr: number,
    permis: boolean,
    dessiner: (c: CanvasRenderingContext2D) => void,
  ): void {
    const s = this.autre;
    const p = this.sig;
    let pareil = permis && s.length === p.length && this.autresCles.length === this.cles.length;
    for (let i = 0; pareil && i < s.length; i++) if (s[i] !== p[i]) pareil = false;
    for (let i = 0; pareil && i < this.cles.length; i++) if (this.cles[i] !== this.autresCles[i]) pareil = false;
    this.sig = s;
    this.autre = p;
    const c = this.cles;
    this.cles = this.autresCles;
    this.autresCles = c;
    if (!pareil) {
      this.pret = false;
      dessiner(ctx);
      return;
    }
    if (!this.pret) {
      if (!this.toile && typeof document !== 'undefined') this.toile = document.createElement('canvas');
      const octx = this.toile?.getContext('2d');
      if (!this.toile || !octx) {
        dessiner(ctx);
        return;
      }
      const bw = Math.round(W * dpr);
      const bh = Math.round(H * dpr);
      if (this.toile.width !== bw) this.toile.width = bw;
      if (this.toile.height !== bh) this.toile.height = bh;
      octx.setTransform(1, 0, 0, 1, 0, 0);
      octx.clearRect(0, 0, bw, bh);
      octx.setTransform(dpr, 0, 0, dpr, 0, 0);
      dessiner(octx);
      this.pret = true;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(this.toile as HTMLCanvasElement, 0, 0);
    ctx.restore();
  }

  oublier(): void {
    this.sig.length = 0;
    this.cles.length = 0;
    this.pret = false;
    if (this.toile) liberer(this.toile);
    this.toile = null;
  }
}

/** Numbers and texts that a computation depends on, compared with the previous frame's. */
export class Empreinte {
  nombres: number[] = [];
  textes: string[] = [];
  private avantNombres: number[] = [];
  private avantTextes: string[] = [];
  private connue = false;

  /** Empties the fingerprint to fill for this frame. */
  commencer(): this {
    const n = this.avantNombres;
    const t = this.avantTextes;
    this.avantNombres = this.nombres;
    this.avantTextes = this.textes;
    this.nombres = n;
    this.textes = t;
    vider(n);
    vider(t);
    return this;
  }

  /** Whether what was filled since `commencer` equals the previous fingerprint. */
  inchangee(): boolean {
    const a = this.nombres;
    const b = this.avantNombres;
    const c = this.textes;
    const d = this.avantTextes;
    let pareil = this.connue && a.length === b.length && c.length === d.length;
    for (let i = 0; pareil && i < a.length; i++) if (a[i] !== b[i]) pareil = false;
    for (let i = 0; pareil && i < c.length; i++) if (c[i] !== d[i]) pareil = false;
    this.connue = true;
    return pareil;
  }

  oublier(): void {
    this.connue = false;
  }
}

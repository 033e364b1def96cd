// Pictures drawn once and copied at each frame: node bodies, labels, the core.
// A key names everything that shapes a picture (quantised where the drawing
// varies smoothly), so a copy gives the same pixels as drawing it afresh.

export class CacheImages {
  private images = new Map<string, HTMLCanvasElement>();
  private libres: HTMLCanvasElement[] = [];

  constructor(private readonly max = 320) {}

  /** The picture for `cle`, drawn by `dessiner` on a fresh w × h canvas when missing. */
  obtenir(
    cle: string,
    largeur: number,
    hauteur: number,
    dessiner: (ctx: CanvasRenderingContext2D) => void,
  ): HTMLCanvasElement | null {
    const connue = this.images.get(cle);
    if (connue) {
      this.images.delete(cle);
      this.images.set(cle, connue);
      return connue;
    }
    if (typeof document === 'undefined') return null;
    const toile = this.libres.pop() ?? document.createElement('canvas');
    toile.width = largeur;
    toile.height = hauteur;
    const ctx = toile.getContext('2d');
    if (!ctx) return null;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, largeur, hauteur);
    dessiner(ctx);
    this.images.set(cle, toile);
    if (this.images.size > this.max) {
      const [ancienne, image] = this.images.entries().next().value as [string, HTMLCanvasElement];
      this.images.delete(ancienne);
      if (this.libres.length < 16) this.libres.push(image);
    }
    return toile;
  }

  get taille(): number {
    return this.images.size;
  }

  vider(): void {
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
  private toile: HTMLCanvasElement | null = null;
  private pret = false;

  /** An empty signature to fill for this frame. */
  signature(): number[] {
    this.autre.length = 0;
    return this.autre;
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
    let pareil = permis && s.length === p.length;
    for (let i = 0; pareil && i < s.length; i++) if (s[i] !== p[i]) pareil = false;
    this.sig = s;
    this.autre = p;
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
    this.pret = false;
  }
}

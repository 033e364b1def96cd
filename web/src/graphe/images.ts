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

/** Bytes of kept pictures at one device pixel per CSS pixel: the welcome's lens at rest uses about 3 MB of them. */
const BUDGET_OCTETS = 4 << 20;

interface Gardee {
  image: HTMLCanvasElement;
  vu: number;
  trame: number;
  octets: number;
}

export class CacheImages {
  private images = new Map<string, Gardee>();
  private libres: HTMLCanvasElement[] = [];
  private horloge = 0;
  private trame = 0;
  private octets = 0;
  private budget = BUDGET_OCTETS;

  constructor(private readonly max = 320) {}

  /**
   * Starts a frame. Pictures drawn for an easing (a node arriving, the core's energy settling) are seldom asked for
   * again, and the memory of a canvas given back is reused for the next ones rather than returned to the system:
   * the budget bounds what the pictures ever hold, and follows the pixel ratio so that a frame's pictures fit in it.
   */
  nouvelleTrame(dpr: number): void {
    this.trame++;
    this.budget = BUDGET_OCTETS * Math.max(1, dpr * dpr);
  }

  /** The kept picture for `cle`, if there is one. */
  trouver(cle: string): HTMLCanvasElement | null {
    const connue = this.images.get(cle);
    if (!connue) return null;
    connue.vu = ++this.horloge;
    connue.trame = this.trame;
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
      connue.trame = this.trame;
      return connue.image;
    }
    if (typeof document === 'undefined') return null;
    const octets = 4 * largeur * hauteur;
    if (this.images.size >= this.max) this.retirerLaPlusAncienne();
    while (this.octets + octets > this.budget && this.retirerLaPlusAncienne()) {
      /* one more given back */
    }
    const toile = this.libres.pop() ?? document.createElement('canvas');
    toile.width = largeur;
    toile.height = hauteur;
    const ctx = toile.getContext('2d');
    if (!ctx) return null;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, largeur, hauteur);
    dessiner(ctx);
    this.images.set(cle, { image: toile, vu: ++this.horloge, trame: this.trame, octets });
    this.octets += octets;
    return toile;
  }

  /**
   * Gives back the least recently used picture not used in this frame: the frame may still copy one it used (a
   * canvas given back has no pixels left to copy), and a frame whose own pictures overflow the cache would otherwise
   * draw them again and again.
   */
  private retirerLaPlusAncienne(): boolean {
    let cle: string | null = null;
    let vu = Infinity;
    for (const [c, e] of this.images) {
      if (e.vu < vu && e.trame !== this.trame) {
        vu = e.vu;
        cle = c;
      }
    }
    if (cle === null) return false;
    const e = this.images.get(cle) as Gardee;
    this.images.delete(cle);
    this.octets -= e.octets;
    liberer(e.image);
    if (this.libres.length < 16) this.libres.push(e.image);
    return true;
  }

  get taille(): number {
    return this.images.size;
  }

  /** Bytes of pixels the kept pictures hold. */
  get poids(): number {
    return this.octets;
  }

  vider(): void {
    for (const e of this.images.values()) liberer(e.image);
    for (const t of this.libres) liberer(t);
    this.images.clear();
    this.libres.length = 0;
    this.octets = 0;
  }
}

/** Frames a layer's description must stay the same before it is kept as a picture, and change before it is not. */
const PAREILLES_AVANT_COPIE = 60;
const CHANGEES_AVANT_LIBERER = 120;

/**
 * A layer of the picture that often stays the same from frame to frame (the
 * orbit and the links of a still scene). Its drawing is described by numbers;
 * when they have matched for a few frames, the layer is drawn once into an
 * image of its own and then copied.
 */
export class Couche {
  private sig: number[] = [];
  private autre: number[] = [];
  private cles: string[] = [];
  private autresCles: string[] = [];
  private toile: HTMLCanvasElement | null = null;
  private pret = false;
  private pareilles = 0;
  private changees = 0;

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
   * Draws the layer, from its image when the signature has not changed for a
   * few frames (and `permis`: a frozen picture is always drawn afresh).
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
      this.pareilles = 0;
      // A layer of a moving scene is a full-size canvas that nothing copies.
      if (++this.changees >= CHANGEES_AVANT_LIBERER && this.toile) {
        liberer(this.toile);
        this.toile = null;
      }
      dessiner(ctx);
      return;
    }
    this.changees = 0;
    // A scene still for a moment, as an animation starts or between two steps, would pay for a full-size canvas
    // (megabytes, and the slowest frame of the first seconds) that the next change leaves unused.
    if (!this.pret && ++this.pareilles < PAREILLES_AVANT_COPIE) {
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
    this.pareilles = 0;
    this.changees = 0;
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

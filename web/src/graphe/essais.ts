// Test fixtures: a 2D context that records what is drawn and measures text
// deterministically, and a hand-driven animation-frame clock.

import { definirHorloge } from './instance';

export interface Trace {
  textes: { texte: string; x: number; y: number; police: string }[];
  appels: Map<string, number>;
}

/** Width of a text: 0.55 em a character, 0.16 em for the narrow no-break space. */
export function largeurFactice(police: string, texte: string): number {
  const m = /(\d+(?:\.\d+)?)px/.exec(police);
  const taille = m ? parseFloat(m[1]) : 10;
  let w = 0;
  for (const c of texte) w += c === '\u202F' ? 0.16 : 0.55;
  return w * taille;
}

class Degrade {
  addColorStop(): void {}
}

export function contexteFactice(canvas: HTMLCanvasElement | null = null): CanvasRenderingContext2D & { trace: Trace } {
  const trace: Trace = { textes: [], appels: new Map() };
  const compter = (nom: string) => trace.appels.set(nom, (trace.appels.get(nom) ?? 0) + 1);
  const etat: Record<string, unknown> = {
    font: '10px sans-serif',
    fillStyle: '#000000',
    strokeStyle: '#000000',
    globalAlpha: 1,
    globalCompositeOperation: 'source-over',
    lineWidth: 1,
    lineCap: 'butt',
    lineJoin: 'miter',
    lineDashOffset: 0,
    textAlign: 'start',
    textBaseline: 'alphabetic',
    filter: 'none',
  };
  const pile: Record<string, unknown>[] = [];
  const ctx: Record<string, unknown> = {
    canvas,
    trace,
    save: () => pile.push({ ...etat }),
    restore: () => {
      const e = pile.pop();
      if (e) Object.assign(etat, e);
    },
    measureText: (t: string) => ({ width: largeurFactice(String(etat.font), t) }),
    fillText: (texte: string, x: number, y: number) => {
      compter('fillText');
      trace.textes.push({ texte, x, y, police: String(etat.font) });
    },
    createLinearGradient: () => new Degrade(),
    createRadialGradient: () => new Degrade(),
    createPattern: () => ({}),
    createImageData: (w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
    getLineDash: () => [],
  };
  for (const nom of [
    'setTransform',
    'clearRect',
    'fillRect',
    'beginPath',
    'closePath',
    'moveTo',
    'lineTo',
    'arc',
    'arcTo',
    'quadraticCurveTo',
    'bezierCurveTo',
    'ellipse',
    'rect',
    'fill',
    'stroke',
    'clip',
    'translate',
    'scale',
    'rotate',
    'drawImage',
    'putImageData',
    'setLineDash',
  ]) {
    ctx[nom] = () => compter(nom);
  }
  for (const cle of Object.keys(etat)) {
    Object.defineProperty(ctx, cle, { get: () => etat[cle], set: (v) => (etat[cle] = v), enumerable: true });
  }
  return ctx as unknown as CanvasRenderingContext2D & { trace: Trace };
}

const contextes = new WeakMap<HTMLCanvasElement, CanvasRenderingContext2D & { trace: Trace }>();

/** Gives every canvas a recording context, and the page a Path2D when it has none. */
export function installerCanevasFactice(): void {
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
    let c = contextes.get(this);
    if (!c) {
      c = contexteFactice(this);
      contextes.set(this, c);
    }
    return c;
  } as unknown as HTMLCanvasElement['getContext'];
  if (typeof (globalThis as { Path2D?: unknown }).Path2D !== 'function') {
    (globalThis as { Path2D?: unknown }).Path2D = class {
      constructor(public d = '') {}
      addPath(): void {}
    };
  }
}

export function traceDe(canvas: HTMLCanvasElement): Trace {
  return (canvas.getContext('2d') as unknown as { trace: Trace }).trace;
}

/** Animation frames that run only when the test says so. */
export class HorlogeManuelle {
  demandes = new Map<number, FrameRequestCallback>();
  private prochain = 1;
  ts = 1000;

  installer(): this {
    definirHorloge(
      (f) => {
        const id = this.prochain++;
        this.demandes.set(id, f);
        return id;
      },
      (id) => {
        this.demandes.delete(id);
      },
    );
    return this;
  }

  get enAttente(): number {
    return this.demandes.size;
  }

  /** Runs the pending frames, `n` times, `pas` milliseconds apart. */
  avancer(n = 1, pas = 1000 / 60): void {
    for (let i = 0; i < n; i++) {
      this.ts += pas;
      const lot = [...this.demandes.values()];
      this.demandes.clear();
      for (const f of lot) f(this.ts);
    }
  }
}

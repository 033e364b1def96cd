// The module's window interface: the global `QelGraph`, and the two hooks
// that let a test page freeze every picture at a given time and wait until
// the pictures are ready to be photographed.

import { _drawNodeLook, _drawHuman, dessinerVous, teintes, type Pinceau } from './apparences';
import { NOMS_INTEGRES, enregistrerIcone, icone } from './icones';
import { InstanceGraphe, instances } from './instance';
import { ETATS, OUVERTURE, PHASES, VERSION, estEtat, type Options } from './modele';
import { phaseIndividuelle } from './nombres';
import { lirePalette } from './palette';

export interface OptionsNoeudSeul {
  id?: string;
  kind?: string;
  state?: string;
  icon?: string;
  initial?: string;
  x?: number;
  y?: number;
  r?: number;
  alpha?: number;
  sf?: number;
  time?: number;
  reducedMotion?: boolean;
  youNode?: boolean;
  element?: Element;
}

function nombre(v: unknown, repli: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : repli;
}

/** Draws one node once, as the scene would, on any 2D context. */
export function drawNode(ctx: CanvasRenderingContext2D, o: OptionsNoeudSeul = {}): void {
  if (!ctx) return;
  const kind = o.kind === 'human' || o.kind === 'you' ? o.kind : 'agent';
  const r = nombre(o.r, 15);
  const x = nombre(o.x, 2 * r);
  const y = nombre(o.y, 2 * r);
  const alpha = nombre(o.alpha, 1);
  const sf = nombre(o.sf, kind === 'you' ? r / 14 : r / 15);
  const etat = o.state === 'ready' || estEtat(o.state) ? o.state : 'idle';
  const palette = lirePalette(o.element ?? (ctx.canvas as Element | undefined) ?? null);
  const pinceau: Pinceau = {
    ctx,
    C: palette,
    T: teintes(palette),
    t: nombre(o.time, 0),
    reduced: o.reducedMotion !== false,
    flou: false,
    youNode: o.youNode !== false,
    images: null,
    dpr: 1,
    passe: 0,
    corps: [],
    reserve: [],
    nReserve: 0,
  };
  ctx.save();
  if (kind === 'you') {
    const approuve = etat === 'done';
    dessinerVous(pinceau, x, y, r, sf, alpha, approuve ? 1 : 0, approuve ? 1 : 0);
  } else if (kind === 'human') {
    _drawHuman(pinceau, {
      x,
      y,
      h: r,
      depth: 1,
      sf,
      alpha,
      state: etat,
      initial: o.initial ?? '',
      phi: phaseIndividuelle(o.id ?? 'n'),
    });
  } else {
    _drawNodeLook(pinceau, {
      x,
      y,
      h: r,
      depth: 1,
      sf,
      alpha,
      look: etat,
      phi: phaseIndividuelle(o.id ?? 'n'),
      icon: o.icon ?? null,
      age: Infinity,
      sortant: false,
    });
  }
  ctx.restore();
}

export interface QelGraphApi {
  version: string;
  create(el: Element | string | null | undefined, opts?: Partial<Options>): InstanceGraphe;
  drawNode: typeof drawNode;
  phases: string[];
  states: string[];
  icons: string[];
  getIcon(nom: string): Path2D | null;
  registerIcon(nom: string, chemins: readonly string[]): void;
  instances: InstanceGraphe[];
  opening: { center: number; width: number };
}

export const QelGraph: QelGraphApi = {
  version: VERSION,
  create: (el, opts) => new InstanceGraphe(el, opts),
  drawNode,
  phases: [...PHASES],
  states: [...ETATS],
  icons: [...NOMS_INTEGRES],
  getIcon: (nom) => icone(nom),
  registerIcon: (nom, chemins) => enregistrerIcone(nom, chemins),
  instances,
  opening: { ...OUVERTURE },
};

type FenetreGraphe = Window & {
  QelGraph?: QelGraphApi;
  __qelSetTime?: (t: number) => void;
  __qelReady?: Promise<unknown>;
};

function deuxFrames(): Promise<void> {
  return new Promise((fin) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(fin, 32);
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(() => fin()));
  });
}

async function preparer(): Promise<void> {
  try {
    await document.fonts?.ready;
  } catch {
    // A font that fails to load still leaves the fallback to draw with.
  }
  await Promise.allSettled(instances.map((i) => i.polices));
  for (const i of instances.slice()) i.dessiner();
  await deuxFrames();
}

/** Installs the global and the hooks once per window. */
export function installerQelGraph(): void {
  if (typeof window === 'undefined') return;
  const w = window as FenetreGraphe;
  if (w.QelGraph === QelGraph) return;
  w.QelGraph = QelGraph;
  w.__qelSetTime = (t: number) => {
    for (const i of instances.slice()) i.setTime(t);
  };
  const pret = new Promise<void>((fin) => {
    const lancer = () => setTimeout(() => void preparer().then(fin, fin), 0);
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', lancer, { once: true });
    else lancer();
  });
  const avant = w.__qelReady;
  w.__qelReady = avant ? Promise.all([avant, pret]).then(() => undefined) : pret;
}

installerQelGraph();

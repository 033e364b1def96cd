// The scene's vocabulary: phases, node states and looks, the variant table and
// the shapes of node entries, node records and options.

export const VERSION = '1.0.0';

export const PHASES = ['rest', 'listening', 'understanding', 'planning', 'executing', 'done'] as const;
export type Phase = (typeof PHASES)[number];

export const ETATS = ['off', 'idle', 'thinking', 'acting', 'waiting', 'done', 'error', 'handoff'] as const;
export type Etat = (typeof ETATS)[number];

/** What a node is drawn as: its state, or one of these. */
export type Apparence = Etat | 'ready' | 'human' | 'you';

export const OUVERTURE = { center: 60, width: 60 } as const;

const PRIORITES: Record<string, number> = {
  waiting: 7,
  error: 6,
  handoff: 5,
  acting: 4,
  thinking: 3,
  done: 2,
  ready: 1,
  idle: 0,
  off: -1,
};

export function priorite(apparence: string): number {
  return PRIORITES[apparence] ?? 0;
}

const ENERGIES: Record<string, number> = {
  rest: 0.18,
  listening: 0.85,
  understanding: 0.95,
  planning: 1,
  executing: 1,
  done: 0.78,
};

export function energiePhase(p: string): number {
  return ENERGIES[p] ?? 0.2;
}

export function estPhase(p: unknown): p is Phase {
  return typeof p === 'string' && (PHASES as readonly string[]).includes(p);
}

export function estEtat(e: unknown): e is Etat {
  return typeof e === 'string' && (ETATS as readonly string[]).includes(e);
}

export function phaseDeTravail(p: string): boolean {
  return p === 'planning' || p === 'executing' || p === 'done';
}

export interface TailleVariante {
  w: number;
  h: number;
  S: number;
  pitch: number;
  pitchWork: number;
  roll: number;
  D: number;
  coreR: number;
  nodeR: number;
  humanR: number;
  youR: number;
  humanDist: number;
  humanLift: number;
  humanSpread: number;
  radius: number;
  caption: boolean;
  maxCaptions: number;
  title: number;
  cap: number;
  maxLabel: number;
}

export const VARIANTES: Record<'hero' | 'compact', TailleVariante> = {
  hero: {
    w: 358,
    h: 300,
    S: 114,
    pitch: 0.597,
    pitchWork: 0.995,
    roll: -0.05,
    D: 4.2,
    coreR: 22,
    nodeR: 15.5,
    humanR: 13,
    youR: 14,
    humanDist: 1.3,
    humanLift: 0.34,
    humanSpread: 1.12,
    radius: 28,
    caption: true,
    maxCaptions: 3,
    title: 11,
    cap: 10,
    maxLabel: 156,
  },
  compact: {
    w: 358,
    h: 168,
    S: 116,
    pitch: 0.36,
    pitchWork: 0.5,
    roll: -0.04,
    D: 4.6,
    coreR: 16,
    nodeR: 11.5,
    humanR: 10,
    youR: 10.5,
    humanDist: 1.3,
    humanLift: 0.22,
    humanSpread: 1,
    radius: 24,
    caption: false,
    maxCaptions: 0,
    title: 10.5,
    cap: 9.5,
    maxLabel: 120,
  },
};

export const BARRE = { w: 358, h: 56, radius: 18 } as const;

export function tailleVariante(v: string): TailleVariante {
  return v === 'compact' ? VARIANTES.compact : VARIANTES.hero;
}

/** What callers pass for a node; every field but `id` is optional. */
export interface EntreeNoeud {
  id?: string;
  kind?: string;
  state?: string;
  label?: string;
  icon?: string;
  caption?: string;
  subject?: string;
  initial?: string;
  parent?: string;
  orbitAngle?: number;
  since?: number;
  [autre: string]: unknown;
}

export type Genre = 'agent' | 'human';

export interface Noeud {
  id: string;
  kind: Genre;
  state: Etat;
  prev: Etat | null;
  since: number;
  born: number;
  dying: number | null;
  angle: number | null;
  targetAngle: number | null;
  label: string;
  icon: string | null;
  initial: string;
  parent: string | null;
  caption: string;
  subject: string;
  orbitAngle: number | null;
  data: EntreeNoeud;
  /** Where the orbit's human placer put a human around its agent (angle, height, distance). */
  _hOff?: number;
  _hLift?: number;
  _hDist?: number;
  /** Personal phase and the hash of the particle stream, computed once. */
  phi: number;
  graineFlux: number;
}

/** An agent on the orbit: counted in the texts, able to call the user node. */
export function agentActif(n: Noeud): boolean {
  return n.kind === 'agent' && n.state !== 'off' && n.dying === null;
}

export interface Marges {
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
}

export type Dessinateur = (
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  R: number,
  info: { energy: number; phase: Phase; time: number; colors: Record<string, unknown> },
) => void;

export interface Options {
  variant: string;
  theme: string;
  labels: string | false;
  youNode: boolean;
  background: 'auto' | boolean;
  radius?: number;
  status?: boolean;
  statusText?: string | false;
  /** The bar's second line in the neutral tone, instead of the one the picture would write. */
  statusDetail?: string;
  coreGlyph?: Dessinateur | Path2D;
  chevron: boolean;
  inset?: Marges;
  seed: number;
  width?: number;
  height?: number;
  reducedMotion?: boolean | null;
  time?: number;
  level?: number | null;
  phase: string;
  nodes: EntreeNoeud[];
  noBlur: boolean;
  [autre: string]: unknown;
}

export const OPTIONS_PAR_DEFAUT: Options = {
  variant: 'hero',
  theme: 'lens',
  labels: 'auto',
  youNode: true,
  background: 'auto',
  chevron: true,
  seed: 1,
  phase: 'rest',
  nodes: [],
  noBlur: false,
};

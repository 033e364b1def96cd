// What the renderers see of a live picture. The instance implements it and
// hands itself down as this view, so that the drawing modules never depend
// on the instance's module nor on its inner state.

import type { EntreeNoeud, Noeud, Options, Phase } from './modele';
import type { Palette } from './palette';
import type { Mesureur, SceneTextes } from './textes';

/** The user node of this instant (one record, refilled at each call). */
export interface EtatVous {
  alpha: number;
  arrive: number;
  lien: number;
  /** Shows the closing of the orbit (the approval that ended or eased the wait). */
  fermeture: boolean;
  ids: readonly string[];
}

/** The closing of the orbit of this instant (one record, refilled at each call). */
export interface Fermeture {
  sweep: number;
  I: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface VueScene extends SceneTextes {
  readonly ctx: CanvasRenderingContext2D | null;
  readonly opts: Options;
  readonly C: Palette;
  readonly W: number;
  readonly H: number;
  readonly dpr: number;
  readonly clock: number;
  readonly frozen: boolean;
  readonly reduced: boolean;
  readonly level: number | null;
  readonly phase: Phase;
  readonly prevPhase: Phase;
  readonly phaseSince: number;
  /** The records of the nodes; the human placer writes its choice into them. */
  readonly nodes: Noeud[];
  readonly coreData: EntreeNoeud | null;
  /** Bumped at every change of the model or options; caches of texts key on it. */
  readonly rev: number;
  readonly mesureur: Mesureur;
  /** The host's corner radius (0 when it has none) and the lens radius from the stylesheet. */
  readonly rayonHote: number;
  readonly rayonLentille: number | null;
  /** Where each label sat relative to its node, so that a moving scene's labels do not jump. */
  readonly _lblMem: Map<string, { dx: number; dy: number }>;
  /** Whether the picture paints its own frame. */
  cadrePeint(): boolean;
  themeSombre(): boolean;
  fermeture(t: number): Fermeture | null;
  _youState(t: number): EtatVous | null;
  /** Adds a hit target: a circle, or a rectangle when `rect` is given. */
  cible(id: string, x: number, y: number, r: number, rect?: Rect | null): void;
}

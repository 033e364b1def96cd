// What one frame of the orbit scene computed: its drawn nodes, the places the
// labels must avoid and its geometry. The orbit renderer fills it; the label
// and human placers read it.

import { memoCle } from './apparences';
import type { Boite, Camera } from './camera';
import type { Etat, Noeud, TailleVariante } from './modele';
import type { EtatVous, Fermeture } from './vue';

export type GenreItem = 'agent' | 'human' | 'you';

/** One drawn node of a frame, reused from frame to frame. */
export class Item {
  n: Noeud | null = null;
  id = '';
  kind: GenreItem = 'agent';
  state: Etat = 'idle';
  look = 'idle';
  label = '';
  caption = '';
  icon: string | null = null;
  initial = '';
  phi = 0;
  x = 0;
  y = 0;
  f = 1;
  z = 0;
  depth = 0.5;
  r = 0;
  alpha = 0;
  reveal = 1;
  linkProg = 1;
  labelA = 1;
  wang = 0;
  drift = 0;
  parent: Item | null = null;
  you: EtatVous | null = null;
  derriere = false;
  /** Names of its kept pictures (its look, and the outgoing one of a cross-fade). */
  memo = memoCle();
  memoSortant = memoCle();
  // Its link (from the core, or from its agent for a human).
  p0x = 0;
  p0y = 0;
  p1x = 0;
  p1y = 0;
  p2x = 0;
  p2y = 0;
  t0 = 0;
  t1 = 1;
  ldepth = 0.5;
}

/** A rectangle the labels should not cover, weighed by `w`; the label of node `id` ignores it. */
export interface Obstacle {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  w: number;
  id: string | null;
}

export type ModeEtiquettes = 'none' | 'all' | 'active';

/** The frame box, scales and label options of the current size and options. */
export interface Geo {
  V: TailleVariante;
  W: number;
  H: number;
  sf: number;
  ts: number;
  left: number;
  top: number;
  right: number;
  bottom: number;
  statut: boolean;
  mode: ModeEtiquettes;
  etiquettes: boolean;
  legendes: boolean;
  boite: Boite;
  E: number;
}

/** What the placers read of the frame being drawn. */
export interface TrameOrbite {
  /** The drawn nodes, `n` of them. */
  readonly items: readonly Item[];
  readonly n: number;
  /** What the labels avoid, `nObs` of them. */
  readonly obstacles: readonly Obstacle[];
  readonly nObs: number;
  /** The camera of this instant, and the one of the phase's final tilt. */
  readonly camera: Camera;
  readonly cameraFinale: Camera;
  /** How much the labels show (they fade out while the core listens). */
  readonly fondu: number;
}

/** What the orbit's layer renderers read of the frame being drawn, and what they note into it. */
export interface SceneOrbite extends TrameOrbite {
  /** The core's centre on screen. */
  readonly coeur: { readonly x: number; readonly y: number };
  /** The phase's energy, the dimming while the core listens, and the closing of the orbit. */
  readonly energie: number;
  readonly dim: number;
  readonly fermeture: Fermeture | null;
  /** Particles left to draw in this frame. */
  budget: number;
  obstacle(x0: number, y0: number, x1: number, y1: number, w: number, id: string | null): void;
  /** This frame's item of an agent. */
  itemAgent(id: string): Item | undefined;
}

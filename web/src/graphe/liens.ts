// How a link is stroked, by the kind of node at its end and that node's
// state: a table, and the one style that brightens for a while.

import type { Rgb } from './couleurs';
import { lerp, smoothstep } from './nombres';
import type { Palette } from './palette';

/** One link stroke: a gradient from `debut` to `fin`, its opacity, width and dash pattern (0 none, 1 agent, 2 human). */
export interface StyleLien {
  fin: Rgb;
  debut: Rgb;
  a: number;
  w: number;
  tirets: 0 | 1 | 2;
}

type Teinte = 'apricot' | 'glow' | 'ice' | 'mint' | 'coral';

interface ModeleLien {
  fin: Teinte;
  a: number;
  w: number;
  tirets: 0 | 1 | 2;
  /** Opacity and width right after the state began, easing to `a` and `w` (a finished agent's flash). */
  eclat?: { a: number; w: number };
}

const occupe: ModeleLien = { fin: 'apricot', a: 0.5, w: 1.1, tirets: 0 };

/** A human's link, from its agent, by the human's state. */
const HUMAIN = new Map<string, ModeleLien>([
  ['acting', occupe],
  ['thinking', occupe],
  ['handoff', { fin: 'apricot', a: 0.92, w: 1.7, tirets: 0 }],
  ['waiting', { fin: 'apricot', a: 0.7, w: 1.2, tirets: 2 }],
  ['done', { fin: 'mint', a: 0.7, w: 1.3, tirets: 0 }],
  ['error', { fin: 'coral', a: 0.75, w: 1.2, tirets: 2 }],
]);
const HUMAIN_AUTRE: ModeleLien = { fin: 'apricot', a: 0.3, w: 1, tirets: 0 };

/** An agent's link, from the core, by the agent's look. */
const AGENT = new Map<string, ModeleLien>([
  ['idle', { fin: 'glow', a: 0.18, w: 0.9, tirets: 0 }],
  ['ready', { fin: 'glow', a: 0.42, w: 1, tirets: 0 }],
  ['thinking', { fin: 'glow', a: 0.5, w: 1.15, tirets: 0 }],
  ['acting', { fin: 'ice', a: 0.62, w: 1.35, tirets: 0 }],
  // The user node's own link carries the call; this one stays quiet.
  ['waiting', { fin: 'glow', a: 0.3, w: 1, tirets: 0 }],
  ['done', { fin: 'mint', a: 0.3, w: 1, tirets: 0, eclat: { a: 0.9, w: 1.6 } }],
  ['error', { fin: 'coral', a: 0.85, w: 1.3, tirets: 1 }],
  ['handoff', { fin: 'apricot', a: 0.45, w: 1.1, tirets: 0 }],
]);
const AGENT_AUTRE: ModeleLien = { fin: 'glow', a: 0.2, w: 0.9, tirets: 0 };
/** Without the user node, a waiting agent's own link calls. */
const AGENT_ATTENTE_SANS_VOUS: ModeleLien = { fin: 'apricot', a: 0.85, w: 1.3, tirets: 1 };

/**
 * Fills `s` with the style of a link whose node is in `cle` since `age`
 * seconds, and returns it.
 */
export function _linkStyle(
  s: StyleLien,
  humain: boolean,
  cle: string,
  age: number,
  red: boolean,
  youNode: boolean,
  palette: Palette,
): StyleLien {
  const m = humain
    ? (HUMAIN.get(cle) ?? HUMAIN_AUTRE)
    : cle === 'waiting' && !youNode
      ? AGENT_ATTENTE_SANS_VOUS
      : (AGENT.get(cle) ?? AGENT_AUTRE);
  s.debut = humain ? palette.apricot : palette.glow;
  s.fin = palette[m.fin];
  s.tirets = m.tirets;
  if (m.eclat) {
    const q = red || age < 0 ? 1 : 1 - smoothstep((age - 2.2) / 1.6);
    s.a = lerp(m.a, m.eclat.a, q);
    s.w = lerp(m.w, m.eclat.w, q);
  } else {
    s.a = m.a;
    s.w = m.w;
  }
  return s;
}

// Test-only bench page: a busy scene (12 agents, 4 human nodes, the user
// node) whose drawing time per frame `__banc` measures.

import '../src/styles/polices.css';
import '../src/styles/jetons.css';
import { QelGraph, type EntreeNoeud, type InstanceGraphe } from '../src/graphe';
import { enregistrerIconesGraphe } from '../src/icones';

enregistrerIconesGraphe();

const params = new URLSearchParams(location.search);
const W = Number(params.get('w') ?? '358') || 358;
const H = Number(params.get('h') ?? '300') || 300;
const variante = params.get('variante') ?? 'hero';

const etats = [
  'acting',
  'thinking',
  'acting',
  'waiting',
  'done',
  'thinking',
  'error',
  'handoff',
  'acting',
  'idle',
  'done',
  'thinking',
];
const icones = [
  'square-terminal',
  'globe',
  'file-text',
  'mail',
  'database',
  'calendar-clock',
  'wrench',
  'headset',
  'code',
  'folder',
  'search',
  'monitor',
];
const nodes: EntreeNoeud[] = [{ id: 'qel', kind: 'core' }];
etats.forEach((state, i) =>
  nodes.push({
    id: `a${i}`,
    label: `Agent ${i + 1}`,
    icon: icones[i],
    state,
    caption: state === 'idle' ? '' : `étape ${i + 1}`,
  }),
);
nodes.push(
  { id: 'h1', kind: 'human', parent: 'a0', label: 'Paul', initial: 'P', state: 'acting' },
  { id: 'h2', kind: 'human', parent: 'a7', label: 'Marie, conseillère', initial: 'M', state: 'handoff' },
  { id: 'h3', kind: 'human', parent: 'a4', label: 'Léa', initial: 'L', state: 'done' },
  { id: 'h4', kind: 'human', parent: 'a5', label: 'Hugo', state: 'thinking' },
);

const g: InstanceGraphe = QelGraph.create(document.getElementById('hote'), {
  width: W,
  height: H,
  variant: variante,
  nodes,
  phase: 'executing',
  background: true,
  time: 0,
});

function stats(d: number[]) {
  const s = [...d].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * (s.length - 1) + 0.5))];
  return {
    n: s.length,
    mediane: q(0.5),
    p90: q(0.9),
    p95: q(0.95),
    p99: q(0.99),
    auDessusDe6: s.filter((v) => v > 6).length,
    moyenne: s.reduce((a, b) => a + b, 0) / s.length,
    max: s[s.length - 1],
  };
}

function resolution(): number {
  let min = Infinity;
  let a = performance.now();
  for (let i = 0; i < 200000 && min > 0.0005; i++) {
    const b = performance.now();
    if (b > a) {
      min = Math.min(min, b - a);
      a = b;
    }
  }
  return min;
}

declare global {
  interface Window {
    __banc(n: number): Promise<unknown>;
  }
}

// Served cross-origin isolated, the page's clock counts in tens of microseconds: each frame is timed
// alone, as the animation loop runs it (clock step, agents' moves, drawing).
window.__banc = async (n = 600) => {
  const ctx = g.ctx as CanvasRenderingContext2D;
  const dessin: number[] = [];
  const rendu: number[] = [];
  g.frozen = false;
  g.playing = true;
  let ts = 1000;
  // Five seconds of animation first: the script engine has compiled the drawing by then.
  for (let i = 0; i < 300; i++) g._frame((ts += 1000 / 60));
  for (let i = 0; i < n; i++) {
    const a = performance.now();
    g._frame((ts += 1000 / 60));
    const b = performance.now();
    // Reading one pixel makes the canvas finish what it was asked to draw.
    ctx.getImageData(0, 0, 1, 1);
    const c = performance.now();
    dessin.push(b - a);
    rendu.push(c - a);
    // Let the page breathe between frames, as the animation loop would.
    if (i % 30 === 29) await new Promise((r) => setTimeout(r, 0));
  }
  g.setTime(0);
  return {
    taille: `${W}x${H}`,
    variante,
    noeuds: { agents: 12, humains: 4, vous: g._youOn },
    isole: crossOriginIsolated,
    resolution: resolution(),
    dessin: stats(dessin),
    dessinEtRendu: stats(rendu),
  };
};

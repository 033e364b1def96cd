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

const etats = ['acting', 'thinking', 'acting', 'waiting', 'done', 'thinking', 'error', 'handoff', 'acting', 'idle', 'done', 'thinking'];
const icones = ['square-terminal', 'globe', 'file-text', 'mail', 'database', 'calendar-clock', 'wrench', 'headset', 'code', 'folder', 'search', 'monitor'];
const nodes: EntreeNoeud[] = [{ id: 'qel', kind: 'core' }];
etats.forEach((state, i) =>
  nodes.push({ id: `a${i}`, label: `Agent ${i + 1}`, icon: icones[i], state, caption: state === 'idle' ? '' : `étape ${i + 1}` }),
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
    p99: q(0.99),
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
    __banc(n: number, repetitions: number): Promise<unknown>;
  }
}

// The page's clock counts whole milliseconds: each sample is the mean of `repetitions` drawings of one
// frame, and frames follow each other 1/60 s apart in instance time.
window.__banc = async (n = 300, repetitions = 10) => {
  const ctx = g.ctx as CanvasRenderingContext2D;
  const dessin: number[] = [];
  const rendu: number[] = [];
  g.frozen = false;
  g.playing = true;
  let ts = 1000;
  for (let i = 0; i < 120; i++) g._frame((ts += 1000 / 60));
  for (let i = 0; i < n; i++) {
    g._frame((ts += 1000 / 60));
    let a = performance.now();
    for (let k = 0; k < repetitions; k++) g._draw();
    let b = performance.now();
    dessin.push((b - a) / repetitions);
    a = performance.now();
    for (let k = 0; k < repetitions; k++) {
      g._draw();
      // Reading one pixel makes the canvas finish what it was asked to draw.
      ctx.getImageData(0, 0, 1, 1);
    }
    b = performance.now();
    rendu.push((b - a) / repetitions);
  }
  g.setTime(0);
  return {
    taille: `${W}x${H}`,
    variante,
    noeuds: { agents: 12, humains: 4, vous: g._youOn },
    resolution: resolution(),
    dessin: stats(dessin),
    dessinEtRendu: stats(rendu),
  };
};

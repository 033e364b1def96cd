// Test-only bench page: a busy scene (12 agents, 4 human nodes, the user
// node) whose drawing time per frame `__banc` measures.

import '../src/styles/polices.css';
import '../src/styles/jetons.css';
import { QelGraph, equipeInitiale, type EntreeNoeud, type InstanceGraphe } from '../src/graphe';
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

// Not made when the page measures a graph's first frames, which must find nothing drawn before them.
const g: InstanceGraphe | null = params.has('premieres')
  ? null
  : QelGraph.create(document.getElementById('hote'), {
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
  if (!g) throw new Error('page ouverte pour les premières images');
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

declare global {
  interface Window {
    __premieres(variante: string): Promise<unknown>;
  }
}

// The team the app shows before any task has run, as the app has it.
const equipe = [...equipeInitiale];

// The first two seconds of a graph as the app opens one (the welcome's hero, or the main window's folded bar,
// at rest with the six agents): the time its creation takes, then each frame's interval and the graph's own part
// of it, in the page's real animation loop.
window.__premieres = async (quoi = 'hero') => {
  const hote = document.createElement('div');
  const barre = quoi === 'bar';
  hote.style.width = barre ? '700px' : '960px';
  hote.style.height = barre ? '56px' : '640px';
  document.body.append(hote);
  const t0 = performance.now();
  const lentille = QelGraph.create(hote, {
    variant: barre ? 'bar' : 'hero',
    nodes: equipe,
    phase: 'rest',
    background: false,
    status: false,
    labels: 'all',
    chevron: barre,
    inset: barre ? undefined : { top: 20, bottom: 250, left: 40, right: 40 },
  }) as InstanceGraphe;
  const creation = performance.now() - t0;
  const dessins: number[] = [];
  const frame = lentille._frame.bind(lentille);
  lentille._frame = (ts: number) => {
    const a = performance.now();
    frame(ts);
    dessins.push(performance.now() - a);
  };
  const intervalles: number[] = [];
  await new Promise<void>((fini) => {
    let avant = performance.now();
    const fin = avant + 2000;
    const pas = (t: number) => {
      intervalles.push(t - avant);
      avant = t;
      if (t < fin) requestAnimationFrame(pas);
      else fini();
    };
    requestAnimationFrame(pas);
  });
  lentille.destroy();
  hote.remove();
  return { variante: quoi, creation, intervalles: stats(intervalles), dessins: stats(dessins) };
};

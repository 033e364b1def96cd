// Runs the lens graph's busy scene in the shell, and the two screens the app opens on (the welcome's graph and the
// main window's folded bar, the six idle agents at rest, whose drift redraws the kept layers at every frame):
// `-- <scene> <images>` draws that many more frames of one scene after a warm-up of all of them;
// bench/allocations_graphe.py compares two runs' peak memory.
import { creations } from './page';
import { InstanceGraphe } from '../../web/src/graphe/instance';

const coquille = globalThis as { arguments?: string[]; print?: (t: string) => void; heapCapacity?: () => number };
const args = coquille.arguments ?? [];
const etats = ['acting', 'thinking', 'acting', 'waiting', 'done', 'thinking', 'error', 'handoff', 'acting', 'idle', 'done', 'thinking'];
const nodes: Record<string, unknown>[] = [{ id: 'qel', kind: 'core' }];
etats.forEach((state, i) =>
  nodes.push({ id: `a${i}`, label: `Agent ${i + 1}`, icon: 'globe', state, caption: state === 'idle' ? '' : `étape ${i + 1}` }),
);
nodes.push(
  { id: 'h1', kind: 'human', parent: 'a0', label: 'Paul', initial: 'P', state: 'acting' },
  { id: 'h2', kind: 'human', parent: 'a7', label: 'Marie', initial: 'M', state: 'handoff' },
);
const equipe = ['terminal', 'web', 'fichiers', 'memoire', 'planning', 'messages'].map((id) => ({ id, kind: 'agent', state: 'idle', label: id, icon: 'globe' }));
const repos = [{ id: 'qel', kind: 'core' }, ...equipe];
const scenes: Record<string, Record<string, unknown>> = {
  hero: { width: 358, height: 300, variant: 'hero', nodes, phase: 'executing', background: true },
  compact: { width: 358, height: 300, variant: 'compact', nodes, phase: 'executing', background: true },
  bar: { width: 358, height: 300, variant: 'bar', nodes, phase: 'executing', background: true },
  accueil: { width: 960, height: 640, variant: 'hero', nodes: repos, phase: 'rest', background: false, labels: 'all', inset: { top: 20, bottom: 250, left: 40, right: 40 } },
  'barre-repos': { width: 700, height: 56, variant: 'bar', nodes: repos, phase: 'rest', background: false, chevron: true },
};
for (const [variante, options] of Object.entries(scenes)) {
  const hote = { appendChild() {}, getBoundingClientRect: () => ({ width: options.width, height: options.height }) };
  const g = new InstanceGraphe(hote as never, options as never);
  g.frozen = false;
  g.playing = true;
  let ts = 1000;
  for (let i = 0; i < 600; i++) g._frame((ts += 1000 / 60));
  const n = args[0] === variante ? Number(args[1] ?? 0) : 0;
  const avant = { ...creations };
  // With the collector off, the collector's heap only grows: by what the frames allocated, to a block's size.
  const tas = coquille.heapCapacity?.() ?? 0;
  for (let i = 0; i < n; i++) g._frame((ts += 1000 / 60));
  if (n > 0) {
    coquille.print?.(`tas ${((coquille.heapCapacity?.() ?? 0) - tas) / n}`);
    coquille.print?.(
      `creations ${(creations.degrades - avant.degrades) / n} ${(creations.motifs - avant.motifs) / n} ${(creations.toiles - avant.toiles) / n}`,
    );
  }
  g.destroy();
}

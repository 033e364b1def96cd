// Runs the lens graph's busy scene in the shell: `-- <variante> <images>` draws that many more frames of one
// variant after a warm-up of all three; bench/allocations_graphe.py compares two runs' peak memory.
import './page';
import { InstanceGraphe } from '../../web/src/graphe/instance';

const args = (globalThis as { arguments?: string[] }).arguments ?? [];
const etats = ['acting', 'thinking', 'acting', 'waiting', 'done', 'thinking', 'error', 'handoff', 'acting', 'idle', 'done', 'thinking'];
const nodes: Record<string, unknown>[] = [{ id: 'qel', kind: 'core' }];
etats.forEach((state, i) =>
  nodes.push({ id: `a${i}`, label: `Agent ${i + 1}`, icon: 'globe', state, caption: state === 'idle' ? '' : `étape ${i + 1}` }),
);
nodes.push(
  { id: 'h1', kind: 'human', parent: 'a0', label: 'Paul', initial: 'P', state: 'acting' },
  { id: 'h2', kind: 'human', parent: 'a7', label: 'Marie', initial: 'M', state: 'handoff' },
);
for (const variante of ['hero', 'compact', 'bar']) {
  const hote = { appendChild() {}, getBoundingClientRect: () => ({ width: 358, height: 300 }) };
  const g = new InstanceGraphe(hote as never, { width: 358, height: 300, variant: variante, nodes, phase: 'executing', background: true } as never);
  g.frozen = false;
  g.playing = true;
  let ts = 1000;
  for (let i = 0; i < 600; i++) g._frame((ts += 1000 / 60));
  const n = args[0] === variante ? Number(args[1] ?? 0) : 0;
  for (let i = 0; i < n; i++) g._frame((ts += 1000 / 60));
  g.destroy();
}

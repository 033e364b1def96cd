import { describe, expect, it } from 'vitest';

// The drawing modules form layers: the instance drives the renderers, which
// see it only through the scene's interface. A cycle, even through a type
// import, would tie a lower module back to a higher one.
const sources = import.meta.glob<string>(['./*.ts', './*.tsx', '!./*.test.ts', '!./*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

const IMPORT = /\b(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?['"]\.\/([^'"]+)['"]/g;

function graphe(): Map<string, string[]> {
  const noms = new Set(Object.keys(sources).map((c) => c.slice(2).replace(/\.tsx?$/, '')));
  const aretes = new Map<string, string[]>();
  for (const [chemin, texte] of Object.entries(sources)) {
    const cibles: string[] = [];
    for (const m of texte.matchAll(IMPORT)) {
      const cible = m[1].replace(/\.tsx?$/, '');
      if (noms.has(cible)) cibles.push(cible);
    }
    aretes.set(chemin.slice(2).replace(/\.tsx?$/, ''), cibles);
  }
  return aretes;
}

/** The first cycle found, as the list of modules along it, or null. */
function cycle(aretes: ReadonlyMap<string, readonly string[]>): string[] | null {
  const etat = new Map<string, 'ouvert' | 'fini'>();
  const pile: string[] = [];
  const visiter = (n: string): string[] | null => {
    etat.set(n, 'ouvert');
    pile.push(n);
    for (const s of aretes.get(n) ?? []) {
      if (etat.get(s) === 'ouvert') return [...pile.slice(pile.indexOf(s)), s];
      if (!etat.has(s)) {
        const c = visiter(s);
        if (c) return c;
      }
    }
    pile.pop();
    etat.set(n, 'fini');
    return null;
  };
  for (const n of aretes.keys()) {
    if (etat.has(n)) continue;
    const c = visiter(n);
    if (c) return c;
  }
  return null;
}

describe('imports of the lens graph', () => {
  it('finds a cycle, type imports included', () => {
    const a = new Map([
      ['a', ['b']],
      ['b', ['c']],
      ['c', ['a']],
      ['d', ['a']],
    ]);
    expect(cycle(a)).toEqual(['a', 'b', 'c', 'a']);
    expect(
      cycle(
        new Map([
          ['a', ['b']],
          ['b', []],
        ]),
      ),
    ).toBeNull();
  });

  it('reads every module of the folder and has no cycle', () => {
    const g = graphe();
    // A multi-line import and a type-only import are both read.
    expect(g.get('instance')).toContain('modele');
    expect(g.get('orbite')).toContain('vue');
    expect(cycle(g)).toBeNull();
  });
});

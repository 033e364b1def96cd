// The page's folders import one another in one direction: shared pieces never reach back into the
// screens that use them. Tests sit above everything and are left out.
import { describe, expect, it } from 'vitest';

type Graphe = Map<string, Set<string>>;

const sources = import.meta.glob<string>(['./**/*.{ts,tsx}', '!./**/*.test.{ts,tsx}'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

const IMPORT = /\b(?:from|import)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g;

// What sits right under src: a folder, or a file alone.
const noeud = (chemin: string) => chemin.split('/')[1].replace(/\.(d\.ts|tsx?|css)$/, '');

function resoudre(fichier: string, importe: string): string {
  const parties = fichier.split('/').slice(0, -1);
  for (const p of importe.split('/')) {
    if (p === '..') parties.pop();
    else if (p !== '.') parties.push(p);
  }
  return parties.join('/');
}

function grapheDossiers(fichiers: Record<string, string>): Graphe {
  const graphe: Graphe = new Map();
  for (const [fichier, texte] of Object.entries(fichiers)) {
    const de = noeud(fichier);
    if (!graphe.has(de)) graphe.set(de, new Set());
    for (const [, importe] of texte.matchAll(IMPORT)) {
      const vers = noeud(resoudre(fichier, importe));
      if (vers !== de) graphe.get(de)!.add(vers);
    }
  }
  return graphe;
}

// The first circle met, as the path that closes it; null when there is none.
function cercle(graphe: Graphe): string[] | null {
  const etats = new Map<string, 'ouvert' | 'ferme'>();
  const chemin: string[] = [];
  const visiter = (n: string): string[] | null => {
    if (etats.get(n) === 'ferme') return null;
    if (etats.get(n) === 'ouvert') return [...chemin.slice(chemin.indexOf(n)), n];
    etats.set(n, 'ouvert');
    chemin.push(n);
    for (const suivant of graphe.get(n) ?? []) {
      const trouve = visiter(suivant);
      if (trouve) return trouve;
    }
    chemin.pop();
    etats.set(n, 'ferme');
    return null;
  };
  for (const n of [...graphe.keys()].sort()) {
    const trouve = visiter(n);
    if (trouve) return trouve;
  }
  return null;
}

describe('folders', () => {
  it('import one another without a circle', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(0);
    expect(cercle(grapheDossiers(sources))).toBeNull();
  });

  it('a circle is seen through multi-line, side-effect and dynamic imports', () => {
    const graphe = grapheDossiers({
      './a/x.tsx': "import {\n  y,\n} from '../b/y';\nimport './x.css';",
      './b/y.ts': "export const y = () => import('../a/x');",
      './c.ts': "import { y } from './b/y';",
    });
    expect(cercle(graphe)).toEqual(['a', 'b', 'a']);
    expect(cercle(new Map([...graphe].filter(([n]) => n !== 'b')))).toBeNull();
  });
});

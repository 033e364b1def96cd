// The page's folders import one another in one declared direction: shared pieces never reach back into the
// screens that use them, and one feature reaches another only from above it. A component never reaches the
// bridge: its feature's module calls the commands. Test files are left out.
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

// The page's layers, from the ground up: a folder (or a file alone under src) imports only from layers below its
// own, never from its own layer nor from above. A new folder takes its place here before it can be imported.
const couches: readonly (readonly string[])[] = [
  ['coquille', 'icones', 'logo', 'magasin', 'saisie', 'site', 'styles'],
  // The generated contract with the program, and the page's own types over it.
  ['commandes.gen'],
  ['types'],
  ['pont', 'reglages', 'toasts', 'typo'],
  ['composants', 'depot', 'glisser', 'graphe'],
  ['session'],
  ['commun'],
  // Features: each owns its bridge calls and its part of the store.
  ['lecture', 'modele', 'rapports'],
  ['installation'],
  ['serveur'],
  ['conversations'],
  ['majs', 'recherche'],
  ['ecrans'],
  ['taches'],
  ['racine'],
  ['main', 'test'],
];

// Each import that goes against the order, as "from -> to"; a folder left out of the order is one too.
function ecarts(graphe: Graphe, ordre: readonly (readonly string[])[]): string[] {
  const rang = new Map(ordre.flatMap((couche, i) => couche.map((n) => [n, i] as const)));
  const trouves: string[] = [];
  for (const [de, vers] of [...graphe].sort(([a], [b]) => a.localeCompare(b))) {
    if (!rang.has(de)) trouves.push(`${de} : hors de l’ordre`);
    for (const v of [...vers].sort()) {
      if (rang.has(de) && rang.has(v) && rang.get(v)! >= rang.get(de)!) trouves.push(`${de} -> ${v}`);
    }
  }
  return trouves;
}

// What gives a component the bridge: the bridge's makers and getters, its type, the store's part that holds it.
const PONT = /\b(?:usePont|pontPret|obtenirPont|creerPont|construirePont|Pont)\b|\.pont\b/g;

// Each component file that reaches the bridge, as "file: what it names".
function appelsDansComposants(fichiers: Record<string, string>): string[] {
  const trouves: string[] = [];
  for (const [fichier, texte] of Object.entries(fichiers).sort(([a], [b]) => a.localeCompare(b))) {
    if (!fichier.endsWith('.tsx')) continue;
    const sansCommentaires = texte.replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, '');
    const noms = [...new Set([...sansCommentaires.matchAll(PONT)].map((m) => m[0]))];
    if (noms.length > 0) trouves.push(`${fichier}: ${noms.join(', ')}`);
  }
  return trouves;
}

describe('folders', () => {
  it('import one another in the declared order', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(0);
    expect(ecarts(grapheDossiers(sources), couches)).toEqual([]);
  });

  it('leave the bridge to the features: no component reaches it', () => {
    expect(appelsDansComposants(sources)).toEqual([]);
  });

  it('a component that takes the bridge, its type or the store’s part holding it is seen', () => {
    const fichiers = {
      './a/Un.tsx': "import { usePont } from '../session';\nconst p = usePont();\np.ouvrir('site');",
      './a/Deux.tsx': 'const p = useDepot((e) => e.pont);\n// pontPret() in a comment is no call',
      './a/Trois.tsx': "import type { Pont } from '../pont';",
      './a/quatre.ts': "pontPret().ouvrir('site');",
      './a/Cinq.tsx': "import { ouvrirSurLeBureau } from '../session';\nouvrirSurLeBureau('site');",
    };
    expect(appelsDansComposants(fichiers)).toEqual([
      './a/Deux.tsx: .pont',
      './a/Trois.tsx: Pont',
      './a/Un.tsx: usePont',
    ]);
  });

  it('an import against the order is seen through multi-line, side-effect and dynamic imports', () => {
    const graphe = grapheDossiers({
      './a/x.tsx': "import {\n  y,\n} from '../b/y';\nimport './x.css';",
      './b/y.ts': "export const y = () => import('../a/x');",
      './c.ts': "import { y } from './b/y';",
    });
    expect(ecarts(graphe, [['b'], ['a'], ['c']])).toEqual(['b -> a']);
    expect(ecarts(graphe, [['a'], ['b'], ['c']])).toEqual(['a -> b']);
    expect(ecarts(graphe, [['a', 'b'], ['c']])).toEqual(['a -> b', 'b -> a']);
    expect(ecarts(new Map([...graphe].filter(([n]) => n !== 'b')), [['b'], ['a'], ['c']])).toEqual([]);
    expect(ecarts(graphe, [['a'], ['b']])).toEqual(['a -> b', 'c : hors de l’ordre']);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { iconesJournal } from '../ecrans/PageJournal';
import { cheminsSvg, ICONES_GRAPHE, icones } from '.';

// The names the screens give: after `<Icone … nom=`, `icone=` or `icone:`, as a quoted name or the quoted
// names an expression gives (not those it compares with).
const NOMME = /(?:<Icone\s[^>]*?\bnom=|\bicone=|\bicone:\s*)(\{[^}]*\}|"[^"]*"|'[^']*')/g;

function nomsIcones(texte: string): string[] {
  return [...texte.matchAll(NOMME)].flatMap(([, valeur]) =>
    [...valeur.matchAll(/(?<![=!]=\s*)['"]([a-z0-9-]+)['"]/g)].map((m) => m[1]),
  );
}

const sources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!../graphe/**', '!./**'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

const DESSIN = new Set(['path', 'circle', 'ellipse', 'rect', 'line', 'polyline', 'polygon']);
const GEOMETRIE = new Set([
  'd',
  'cx',
  'cy',
  'r',
  'rx',
  'ry',
  'x',
  'y',
  'width',
  'height',
  'x1',
  'y1',
  'x2',
  'y2',
  'points',
  'fill',
]);

describe('icones', () => {
  it('holds every name the screens, the journal and the graph use', () => {
    const ecrits = Object.values(sources).flatMap(nomsIcones);
    expect(ecrits.length).toBeGreaterThan(0);
    const noms = new Set([...ecrits, ...Object.values(iconesJournal), ...ICONES_GRAPHE]);
    expect([...noms].filter((n) => !Object.hasOwn(icones, n))).toEqual([]);
  });

  it('finds the names in attributes, expressions and tables, and nothing else', () => {
    const texte = `<Icone nom="plus" taille={18} /> <Icone
      taille={16} nom={etat === 'erreur' ? 'check' : "x"} /> <Engagement icone="lock" /> { icone: 'hand', texte: 'Non' }
      icone: string; <Dialogue nom="Changer de modèle" /> <Icone nom={icone} />`;
    expect(nomsIcones(texte)).toEqual(['plus', 'check', 'x', 'lock', 'hand']);
  });

  it('draws with drawing elements and their geometry only, so no icon can carry markup of its own', () => {
    for (const [nom, balisage] of Object.entries(icones)) {
      const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
      svg.innerHTML = balisage;
      const elements = [...svg.querySelectorAll('*')];
      expect(elements.length, nom).toBeGreaterThan(0);
      for (const el of elements) {
        expect(el.parentNode === svg && DESSIN.has(el.localName), `${nom} : ${el.localName}`).toBe(true);
        expect(
          [...el.attributes].map((a) => a.name).filter((a) => !GEOMETRIE.has(a)),
          nom,
        ).toEqual([]);
      }
    }
  });

  it('fills nothing but the dot of key-round', () => {
    const remplies = Object.entries(icones).filter(([, m]) => /fill=/.test(m));
    expect(remplies.map(([n]) => n)).toEqual(['key-round']);
    expect(icones['key-round']).toContain('fill="currentColor"');
  });

  it('keeps the documented drawings', () => {
    expect(icones.check).toBe('<path d="M20 6 9 17l-5-5"/>');
    expect(cheminsSvg(icones.clock)).toEqual(['M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0', 'M12 6L12 12L16 14']);
    expect(cheminsSvg(icones['square-terminal'])).toEqual([
      'm7 11 2-2-2-2',
      'M11 13h4',
      'M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1 -2 2h-14a2 2 0 0 1 -2 -2v-14a2 2 0 0 1 2 -2z',
    ]);
    expect(cheminsSvg(icones.database)).toEqual([
      'M3 5a9 3 0 1 0 18 0a9 3 0 1 0 -18 0',
      'M3 5V19A9 3 0 0 0 21 19V5',
      'M3 12A9 3 0 0 0 21 12',
    ]);
  });
});

describe('cheminsSvg', () => {
  it.each([
    [
      '<rect x="2" y="4" width="10" height="6" ry="1"/>',
      'M3 4h8a1 1 0 0 1 1 1v4a1 1 0 0 1 -1 1h-8a1 1 0 0 1 -1 -1v-4a1 1 0 0 1 1 -1z',
    ],
    [
      '<rect x="0" y="0" width="4" height="10" rx="9"/>',
      'M2 0h0a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h0a2 2 0 0 1 -2 -2v-6a2 2 0 0 1 2 -2z',
    ],
    ['<rect width="4" height="2"/>', 'M0 0h4v2h-4z'],
    ['<line x1="1.5" y1="2" x2="3" y2="4.25"/>', 'M1.5 2L3 4.25'],
    ['<polygon points="1,2 3,4 5 6"/>', 'M1 2L3 4L5 6z'],
    ['<ellipse cx="12" cy="5" rx="9" ry="3"/>', 'M3 5a9 3 0 1 0 18 0a9 3 0 1 0 -18 0'],
  ])('%s', (balisage, attendu) => {
    expect(cheminsSvg(balisage)).toEqual([attendu]);
  });

  it('drops a path without data and reads x apart from rx', () => {
    expect(cheminsSvg('<path d=""/> <path/> <rect rx="1" x="5" y="5" width="4" height="4"/>')).toEqual([
      'M6 5h2a1 1 0 0 1 1 1v2a1 1 0 0 1 -1 1h-2a1 1 0 0 1 -1 -1v-2a1 1 0 0 1 1 -1z',
    ]);
  });
});

describe('enregistrerIconesGraphe', () => {
  afterEach(() => {
    delete (window as { QelGraph?: unknown }).QelGraph;
  });

  it('waits for the graph module, then registers the fifteen icons once', async () => {
    vi.resetModules();
    const { enregistrerIconesGraphe } = await import('.');
    enregistrerIconesGraphe();
    const registerIcon = vi.fn();
    (window as { QelGraph?: unknown }).QelGraph = { registerIcon };
    enregistrerIconesGraphe();
    enregistrerIconesGraphe();
    expect(registerIcon).toHaveBeenCalledTimes(15);
    expect(registerIcon.mock.calls.map((c) => c[0])).toEqual([...ICONES_GRAPHE]);
    expect(registerIcon).toHaveBeenCalledWith('database', cheminsSvg(icones.database));
  });
});

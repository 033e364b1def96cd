import { afterEach, describe, expect, it, vi } from 'vitest';
import { cheminsSvg, ICONES_GRAPHE, icones } from '.';

describe('icones', () => {
  it('holds exactly the 104 names, each a list of closed elements', () => {
    const noms = Object.keys(icones);
    expect(noms).toHaveLength(104);
    expect(noms.slice(0, 3)).toEqual(['message-circle', 'messages-square', 'shield-check']);
    expect(noms.at(-1)).toBe('audio-lines');
    for (const nom of noms) {
      expect(icones[nom], nom).toMatch(/^(<(path|circle|ellipse|rect|line|polyline|polygon) [^<>]*\/>( |$))+$/);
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
    ['<rect x="2" y="4" width="10" height="6" ry="1"/>', 'M3 4h8a1 1 0 0 1 1 1v4a1 1 0 0 1 -1 1h-8a1 1 0 0 1 -1 -1v-4a1 1 0 0 1 1 -1z'],
    ['<rect x="0" y="0" width="4" height="10" rx="9"/>', 'M2 0h0a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h0a2 2 0 0 1 -2 -2v-6a2 2 0 0 1 2 -2z'],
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

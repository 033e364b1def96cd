import { beforeAll, describe, expect, it } from 'vitest';
import { emplacementsBarre, noeudsMontres } from './barre';
import { installerCanevasFactice, traceDe } from './essais';
import { QelGraph } from './global';
import { InstanceGraphe, angleSurArc } from './instance';
import type { EntreeNoeud } from './modele';
import { hashId, phaseIndividuelle, seededRandom } from './nombres';
import { _statusText } from './textes';

beforeAll(() => installerCanevasFactice());

const DEG = Math.PI / 180;
const agents = (n: number, state = 'idle'): EntreeNoeud[] =>
  Array.from({ length: n }, (_, i) => ({ id: `a${i}`, label: `Agent ${i}`, state }));

function scene(nodes: EntreeNoeud[], opts: Record<string, unknown> = {}) {
  return new InstanceGraphe(document.createElement('div'), { width: 358, height: 300, time: 0, nodes, ...opts });
}

const degres = (a: number | null) => Math.round((((((a as number) / DEG) % 360) + 360) % 360) * 100) / 100;

describe('orbit places', () => {
  it('spreads the active agents over the 300° arc, in list order', () => {
    expect(degres(scene(agents(1)).nodes[0].targetAngle)).toBe(240);
    expect(scene(agents(6)).nodes.map((n) => degres(n.targetAngle))).toEqual([115, 165, 215, 265, 315, 5]);
    expect(scene(agents(6)).nodes[5].targetAngle! / DEG).toBeCloseTo(365);
  });

  it('keeps explicit angles out of the opening', () => {
    expect(angleSurArc(45 * DEG) / DEG).toBeCloseTo(390 - 0.2 / DEG);
    expect(degres(angleSurArc(45 * DEG))).toBeCloseTo(18.54, 1);
    expect(angleSurArc(80 * DEG) / DEG).toBeCloseTo(90 + 0.2 / DEG);
    expect(angleSurArc(100 * DEG) / DEG).toBeCloseTo(100);
    expect(angleSurArc(-60 * DEG) / DEG).toBeCloseTo(300);
    const s = scene([{ id: 'a', orbitAngle: 80 * DEG }, { id: 'b' }]);
    expect(s.nodes[0].targetAngle! / DEG).toBeCloseTo(101.46, 1);
    expect(s.nodes[1].targetAngle! / DEG).toBeCloseTo(315);
  });

  it('gives the remaining agents new places, and moves them there unless frozen or reduced', () => {
    const s = scene(agents(2));
    s.play();
    s.setState('a0', 'off');
    const b = s.nodes[1];
    expect(b.targetAngle! / DEG).toBeCloseTo(240);
    expect(b.angle! / DEG).toBeCloseTo(315);
    s._frame(1000);
    s._frame(1100);
    expect(b.angle! / DEG).toBeLessThan(315);
    expect(b.angle! / DEG).toBeGreaterThan(240);
    s.setTime(3);
    expect(b.angle! / DEG).toBeCloseTo(240);
  });
});

describe('seeded numbers', () => {
  it('hashes ids with FNV-1a', () => {
    expect(hashId('')).toBe(2166136261);
    expect(hashId('a')).toBe(0xe40c292c);
    expect(hashId('foobar')).toBe(0xbf9cf968);
    expect(phaseIndividuelle('a')).toBe((0xe40c292c % 1000) / 1000);
  });

  it('draws mulberry32 streams seeded by seed and key, the same at every use', () => {
    // The generator as it is usually published, as an independent oracle.
    const mulberry32 = (a: number) => () => {
      a |= 0;
      a = (a + 0x6d2b79f5) | 0;
      let t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    const oracle = mulberry32((Math.imul(3, 2654435761) ^ hashId('fragments')) >>> 0);
    const r = seededRandom(3, 'fragments');
    const r2 = seededRandom(3, 'fragments');
    for (let i = 0; i < 20; i++) {
      const v = r();
      expect(v).toBe(oracle());
      expect(r2()).toBe(v);
    }
    expect(seededRandom(3, 'autre')()).not.toBe(seededRandom(3, 'fragments')());
    expect(seededRandom(4, 'fragments')()).not.toBe(seededRandom(3, 'fragments')());
  });
});

describe('node list', () => {
  it('keeps a dropped node fading for 0.5 s and revives the same record when it comes back', () => {
    const s = scene([{ id: 'a' }, { id: 'b', state: 'acting' }]);
    const b = s.nodes[1];
    s.setTime(10);
    s.setNodes([{ id: 'a' }]);
    expect(s.nodes).toHaveLength(2);
    expect(b.dying).toBe(10);
    expect(s.actifs().map((n) => n.id)).toEqual(['a']);
    s.setTime(10.3);
    s.setNodes([{ id: 'a' }, { id: 'b', state: 'acting' }]);
    expect(s.nodes[1]).toBe(b);
    expect(b.dying).toBeNull();
    expect(b.born).toBe(-100);
    s.setNodes([{ id: 'a' }]);
    s.setTime(10.7);
    expect(s.nodes).toHaveLength(2);
    s.setTime(10.81);
    expect(s.nodes.map((n) => n.id)).toEqual(['a']);
  });

  it('records state changes and entrances', () => {
    const s = scene([
      { id: 'a', state: 'off' },
      { id: 'x', state: 'nonsense', since: 4 },
    ]);
    expect(s.nodes[1].state).toBe('idle');
    expect(s.nodes[1].since).toBe(4);
    s.setTime(2);
    s.setNodes([{ id: 'a', state: 'thinking' }, { id: 'x' }, { id: 'n' }, { label: 'sans id' }]);
    expect(s.nodes[0]).toMatchObject({ prev: 'off', since: 2, born: 2, state: 'thinking' });
    expect(s.nodes[2]).toMatchObject({ prev: null, since: 2, born: 2 });
    expect(s.nodes.map((n) => n.id)).toEqual(['a', 'x', 'n']);
  });

  it('ignores states set on the core, unknown ids and unknown states', () => {
    const s = scene([{ id: 'qel', kind: 'core' }, { id: 'a' }]);
    const avant = s._rev;
    s.setState('qel', 'acting');
    s.setState('a', 'dancing');
    expect(s.nodes.map((n) => n.state)).toEqual(['idle']);
    expect(s.coreData?.id).toBe('qel');
    expect(s._rev).toBe(avant);
  });

  it('does not draw a human whose agent is unknown or off', () => {
    const s = scene([
      { id: 'a', state: 'off' },
      { id: 'h1', kind: 'human', parent: 'a', label: 'Léa' },
      { id: 'h2', kind: 'human', parent: 'absent', label: 'Tom' },
    ]);
    s.setTime(1);
    expect(s._rendu.items.slice(0, s._rendu.n).map((i) => i.id)).toEqual([]);
  });
});

describe('approvals and the user node', () => {
  it('validates an approval given through setNodes and says so for 2.4 s', () => {
    const s = scene([{ id: 'a', state: 'waiting' }, { id: 'b' }], { phase: 'executing' });
    expect(s._youOn).toBe(true);
    expect(s._youSince).toBe(-100);
    s.setTime(5);
    s.setNodes([{ id: 'a', state: 'done' }, { id: 'b' }]);
    expect(s._validId).toBe('a');
    expect(s._closeSince).toBe(5);
    expect(s._youOff).toBe(5);
    expect(s._animUntil).toBeCloseTo(7.8);
    s.setTime(7.3);
    expect(s._validant()).toBe(true);
    s.setTime(7.41);
    expect(s._validant()).toBe(false);
  });

  it('lets the approved user node stay 1.5 s then fade over 0.8 s', () => {
    const s = scene([{ id: 'a', state: 'waiting' }], { phase: 'executing' });
    s.setTime(5);
    s.setState('a', 'done');
    s.setTime(6.4);
    expect(s._youState(6.4)).toMatchObject({ alpha: 1, fermeture: true });
    expect(s._youState(6.9)?.alpha).toBeCloseTo(0.5);
    expect(s._youState(7.31)).toBeNull();
  });

  it('fades the user node in 0.45 s when the wait ends without approval', () => {
    const s = scene([{ id: 'a', state: 'waiting' }]);
    s.setTime(5);
    s.setState('a', 'error');
    expect(s._youState(5.225)?.alpha).toBeCloseTo(0.5);
    expect(s._youState(5.225)?.fermeture).toBe(false);
    expect(s._youState(5.46)).toBeNull();
    expect(s._validant()).toBe(false);
  });

  it('slides the user node in when an agent starts waiting', () => {
    const s = scene([{ id: 'a' }]);
    s.setTime(2);
    s.setState('a', 'waiting');
    expect(s._youSince).toBe(2);
    const u = s._youState(2.25)!;
    expect(u.alpha).toBeCloseTo(0.5);
    expect(u.arrive).toBeGreaterThan(0.5);
    expect(u.lien).toBe(0);
    expect(s._youState(3.1)).toMatchObject({ alpha: 1, arrive: 1, lien: 1 });
    expect(scene([{ id: 'a', state: 'waiting' }], { youNode: false })._youState(0)).toBeNull();
  });

  it('keeps the user node for the agents still waiting', () => {
    const s = scene([
      { id: 'a', state: 'waiting' },
      { id: 'b', state: 'waiting' },
    ]);
    expect(s._youIds).toEqual(['a', 'b']);
    s.setTime(3);
    s.setState('a', 'done');
    expect(s._youOn).toBe(true);
    expect(s._youIds).toEqual(['b']);
    expect(s._youState(3.2)?.fermeture).toBe(true);
    expect(_statusText(s)).toBe('Votre accord est attendu');
  });

  it('closes the orbit from the start when created in done', () => {
    const s = scene([], { phase: 'done' });
    expect(s._closeSince).toBe(0);
    expect(s._fermeture(0.4)?.sweep).toBeCloseTo(0.5);
    expect(s._fermeture(1)?.I).toBe(1);
    expect(s._fermeture(2.7)).toBeNull();
    s.setReducedMotion(true);
    expect(s._fermeture(0.05)?.sweep).toBe(1);
    expect(s._fermeture(2.01)).toBeNull();
  });
});

describe('sizing', () => {
  it.each([
    [716, 600, 'hero', 2, 1.5],
    [200, 100, 'hero', 0.7, 1],
    [358, 300, 'hero', 1, 1],
    [358, 168, 'compact', 1, 1],
    [2000, 2000, 'hero', 2.4, 1.5],
  ])('%i × %i %s draws at scale %f, text scale %f', (w, h, variant, sf, ts) => {
    const s = scene(agents(3), { width: w, height: h, variant });
    expect(s._rendu.geo.sf).toBeCloseTo(sf);
    expect(s._rendu.geo.ts).toBeCloseTo(ts);
  });

  it('uses the margins and sizes the backing store by the pixel ratio', () => {
    const ratio = globalThis.devicePixelRatio;
    (globalThis as { devicePixelRatio: number }).devicePixelRatio = 4;
    const s = scene([], { width: 400, height: 320, inset: { left: 21, right: 21, top: 10, bottom: 10 } });
    expect(s._rendu.geo.sf).toBeCloseTo(1);
    expect(s.dpr).toBe(3);
    expect([s.canvas.width, s.canvas.height]).toEqual([1200, 960]);
    (globalThis as { devicePixelRatio: number }).devicePixelRatio = ratio;
  });

  it('falls back to the variant size when nothing gives one', () => {
    const s = new InstanceGraphe(document.createElement('div'), { time: 0, variant: 'bar' });
    expect([s.W, s.H]).toEqual([358, 56]);
  });
});

describe('bar', () => {
  const barre = (nodes: EntreeNoeud[], opts: Record<string, unknown> = {}) =>
    scene(nodes, { variant: 'bar', width: 358, height: 56, ...opts });

  it('shows five agents and +2 when seven do not fit', () => {
    const s = barre(agents(7));
    const e = emplacementsBarre(s);
    expect(e.n).toBe(6);
    expect(e.gardes.map((n) => n.id)).toEqual(['a0', 'a1', 'a2', 'a3', 'a4']);
    expect(e.caches).toBe(2);
    expect(traceDe(s.canvas).textes.some((t) => t.texte === '+2')).toBe(true);
    expect(traceDe(s.canvas).textes.some((t) => t.texte === 'Prêt')).toBe(true);
  });

  it('keeps the busiest nodes in list order and hides idle agents while working', () => {
    const nodes = agents(7);
    nodes[6].state = 'waiting';
    nodes[2].state = 'acting';
    const s = barre(nodes, { phase: 'executing' });
    expect(noeudsMontres(s).map((n) => n.id)).toEqual(['a2', 'a6']);
    s.setPhase('rest');
    expect(noeudsMontres(s)).toHaveLength(7);
    // The long status leaves three slots: the waiting and the acting agents stay.
    expect(emplacementsBarre(s).gardes.map((n) => n.id)).toEqual(['a2', 'a6']);
    s.setOptions({ width: 600 });
    expect(emplacementsBarre(s).gardes.map((n) => n.id)).toEqual(['a0', 'a1', 'a2', 'a3', 'a6']);
  });

  it('scales with its height within bounds', () => {
    expect(emplacementsBarre(barre([], { height: 28 })).c).toBe(0.7);
    expect(emplacementsBarre(barre([], { height: 140 })).c).toBe(2);
  });

  it('gives the whole width to slots when the texts are off', () => {
    const s = barre(agents(7), { statusText: false, width: 200 });
    expect(emplacementsBarre(s).n).toBe(4);
    expect(traceDe(s.canvas).textes.map((t) => t.texte)).toEqual(['+4']);
    expect(emplacementsBarre(barre(agents(7), { width: 200 })).n).toBe(3);
  });

  it('hit-tests the core, the user node and the slots', () => {
    const s = barre([{ id: 'qel', kind: 'core' }, { id: 'a', state: 'waiting' }, { id: 'b' }]);
    expect(s.hitTest(27 * 1, 28 + 2.6 - 5 * 1.06)).toBe('qel');
    const premier = 27 + 16 * 1.06 + 15;
    expect(s.hitTest(premier, 28)).toBe('a');
    expect(s.hitTest(premier + 24, 28 + 8.5 + 5.9)).toBe('b');
    expect(s.hitTest(premier + 24, 28 + 8.5 + 6.1)).toBeNull();
  });
});

describe('hit test', () => {
  it('prefers labels, then the nearest circle within 6 px, and reaches the core last', () => {
    const s = scene(
      [
        { id: 'qel', kind: 'core' },
        { id: 'a', label: 'Agent', state: 'acting' },
      ],
      { labels: 'all' },
    );
    const it = s._rendu.items[0];
    const etiquette = s._rendu.etiquettesPlacees[0];
    expect(etiquette.id).toBe('a');
    expect(s.hitTest(it.x, it.y)).toBe('a');
    expect(s.hitTest(it.x + it.r + 5.9, it.y)).toBe('a');
    expect(s.hitTest(it.x, it.y - it.r - 200)).toBeNull();
    const c = s._rendu.coeur;
    expect(s.hitTest(c.x, c.y)).toBe('qel');
    // A label over the core wins over the core.
    s._hits.splice(1, 0, { id: 'a', x: 0, y: 0, r: 0, rect: { x: c.x - 5, y: c.y - 5, w: 10, h: 10 } });
    s._nHits++;
    expect(s.hitTest(c.x, c.y)).toBe('a');
  });

  it('emits nodeclick with the caller entry, and for the user node a record of its own', () => {
    const entree = { id: 'a', label: 'Agent', state: 'waiting' };
    const s = scene([{ id: 'qel', kind: 'core' }, entree]);
    s.setTime(3);
    const recus: unknown[] = [];
    const fin = s.on('nodeclick', (e) => recus.push([e.id, e.node]));
    const vous = s._rendu.vous!;
    const cliquer = (x: number, y: number) =>
      s.canvas.dispatchEvent(new MouseEvent('click', { clientX: x, clientY: y }));
    const a = s._rendu.items.find((i) => i.id === 'a')!;
    cliquer(a.x, a.y);
    cliquer(vous.x, vous.y);
    cliquer(s._rendu.coeur.x, s._rendu.coeur.y);
    cliquer(1, 299);
    expect(recus).toEqual([
      ['a', entree],
      ['you', { id: 'you', kind: 'you', label: 'Vous' }],
      ['qel', undefined],
    ]);
    fin();
    cliquer(a.x, a.y);
    expect(recus).toHaveLength(3);
  });

  it('changes the cursor only while someone listens', () => {
    const s = scene([{ id: 'a' }]);
    const a = s._rendu.items[0];
    const bouger = () => s.canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: a.x, clientY: a.y }));
    bouger();
    expect(s.canvas.style.cursor).toBe('');
    s.on('nodeclick', () => {});
    bouger();
    expect(s.canvas.style.cursor).toBe('pointer');
  });
});

describe('global', () => {
  it('offers the module interface and drops a cached icon when it is registered again', () => {
    expect(QelGraph.version).toBe('1.0.0');
    expect(QelGraph.phases).toEqual(['rest', 'listening', 'understanding', 'planning', 'executing', 'done']);
    expect(QelGraph.icons).toHaveLength(15);
    expect(QelGraph.opening).toEqual({ center: 60, width: 60 });
    expect((window as unknown as { QelGraph: unknown }).QelGraph).toBe(QelGraph);
    const avant = QelGraph.getIcon('wrench');
    expect(avant).toBeTruthy();
    expect(QelGraph.getIcon('wrench')).toBe(avant);
    QelGraph.registerIcon('wrench', ['M1 1h2']);
    expect(QelGraph.getIcon('wrench')).not.toBe(avant);
    expect(QelGraph.getIcon('inconnue')).toBeNull();
  });

  it('freezes every live instance with __qelSetTime and forgets destroyed ones', () => {
    const a = QelGraph.create(document.createElement('div'), { width: 100, height: 100 });
    const b = QelGraph.create(document.createElement('div'), { width: 100, height: 100 });
    b.destroy();
    (window as unknown as { __qelSetTime: (t: number) => void }).__qelSetTime(4.5);
    expect([a.frozen, a.clock]).toEqual([true, 4.5]);
    expect([b.frozen, b.clock]).toEqual([false, 0]);
    expect(QelGraph.instances).not.toContain(b);
    a.destroy();
  });

  it('draws single nodes without an instance', () => {
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d')!;
    for (const kind of ['agent', 'human', 'you'])
      for (const state of ['idle', 'ready', 'acting', 'done', 'error', 'waiting']) {
        QelGraph.drawNode(ctx, { kind, state, initial: 'm', icon: 'truck' });
      }
    expect(traceDe(canvas).textes.map((t) => t.texte)).toContain('M');
  });
});

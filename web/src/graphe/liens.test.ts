import { describe, expect, it } from 'vitest';
import { _linkStyle, type StyleLien } from './liens';
import { lirePalette } from './palette';

const C = lirePalette(null);

describe('link styles', () => {
  const cas: [string, boolean, string, number, boolean, boolean, Partial<StyleLien>][] = [
    // name, human, state or look, age, reduced, user node, expected
    ['human called', true, 'thinking', 5, false, true, { debut: C.apricot, fin: C.apricot, a: 0.5, w: 1.1, tirets: 0 }],
    ['human waiting, dashed', true, 'waiting', 5, false, true, { fin: C.apricot, a: 0.7, w: 1.2, tirets: 2 }],
    ['human in error', true, 'error', 5, false, true, { fin: C.coral, a: 0.75, tirets: 2 }],
    ['human idle', true, 'idle', 5, false, true, { fin: C.apricot, a: 0.3, w: 1, tirets: 0 }],
    ['agent acting', false, 'acting', 5, false, true, { debut: C.glow, fin: C.ice, a: 0.62, w: 1.35 }],
    ['agent waiting beside the user node', false, 'waiting', 5, false, true, { fin: C.glow, a: 0.3, tirets: 0 }],
    ['agent waiting alone, dashed', false, 'waiting', 5, false, false, { fin: C.apricot, a: 0.85, tirets: 1 }],
    ['agent just done, bright', false, 'done', 1, false, true, { fin: C.mint, a: 0.9, w: 1.6 }],
    ['agent done long ago', false, 'done', 10, false, true, { fin: C.mint, a: 0.3, w: 1 }],
    ['agent done, reduced motion keeps it bright', false, 'done', 10, true, true, { a: 0.9, w: 1.6 }],
    ['agent of unknown look', false, 'off', 5, false, true, { fin: C.glow, a: 0.2, w: 0.9, tirets: 0 }],
  ];

  it.each(cas)('%s', (_nom, humain, cle, age, red, vous, attendu) => {
    const s: StyleLien = { fin: C.night, debut: C.night, a: 0, w: 0, tirets: 1 };
    expect(_linkStyle(s, humain, cle, age, red, vous, C)).toBe(s);
    const { a, w, ...reste } = attendu;
    expect(s).toMatchObject(reste);
    if (a !== undefined) expect(s.a).toBeCloseTo(a);
    if (w !== undefined) expect(s.w).toBeCloseTo(w);
  });

  it('eases the finished agent’s flash between 2.2 s and 3.8 s', () => {
    const s: StyleLien = { fin: C.night, debut: C.night, a: 0, w: 0, tirets: 0 };
    expect(_linkStyle(s, false, 'done', 2.2, false, true, C).a).toBeCloseTo(0.9);
    expect(_linkStyle(s, false, 'done', 3, false, true, C).a).toBeCloseTo(0.6);
    expect(_linkStyle(s, false, 'done', 3.8, false, true, C).a).toBeCloseTo(0.3);
  });
});

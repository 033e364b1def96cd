import { describe, expect, it } from 'vitest';
import { correspondances, occurrences, plierMorceaux, texteCompte } from './recherche';

describe('matches as the engine finds them', () => {
  it.each<[string, string, string, number]>([
    ['case and accents', 'Le VÉLO, le vélo et la velocité', 'velo', 3],
    ['œ and oe', 'Une ŒUVRE, une oeuvre', 'œuvre', 2],
    ['ß and ss', 'la straße', 'strasse', 1],
    ['a ligature of presentation', 'la ﬁn', 'fin', 1],
    ['apostrophes and quotes', 'L’eau, l\u2018air et “le feu”', "l'eau", 1],
    ['no-break spaces', 'Qel\u00a0: prêt, 1\u202f204 fichiers', '1 204', 1],
    ['a soft hyphen inside a word', 'para\u00adgraphe', 'paragraphe', 1],
    ['without overlapping', 'aaaa', 'aa', 2],
    ['a text of marks only finds nothing', 'é', '\u0301', 0],
  ])('%s', (_cas, texte, cherche, n) => {
    expect(occurrences(texte, cherche)).toBe(n);
  });

  it('run across inline pieces, never across a block, and say where they start and end', () => {
    // "le **vélo** rouge" drawn in three text nodes, then a paragraph that begins with "rouge".
    const plie = plierMorceaux(['le ', 'vélo', ' rouge', null, 'rouge']);
    expect(correspondances(plie, 'le VELO rouge')).toEqual([{ morceauDebut: 0, debut: 0, morceauFin: 2, fin: 6 }]);
    expect(correspondances(plie, 'rouge rouge')).toEqual([]);
    // A character that folds to several, or one outside the basic plane, keeps its place in its piece.
    const autre = plierMorceaux(['x 😀 ǅ Vélo']);
    expect(correspondances(autre, 'vélo')).toEqual([{ morceauDebut: 0, debut: 7, morceauFin: 0, fin: 11 }]);
  });

  it('are said with their rank, or their number while none is on screen', () => {
    expect([texteCompte(2, 14), texteCompte(0, 0), texteCompte(0, 1), texteCompte(0, 3)]).toEqual([
      '2 sur 14',
      'Aucun résultat',
      '1 résultat',
      '3 résultats',
    ]);
    expect([texteCompte(3, 1000), texteCompte(0, 1000)]).toEqual(['3 sur plus de 999', 'Plus de 999 résultats']);
  });
});

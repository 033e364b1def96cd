import { describe, expect, it } from 'vitest';
import { couperLecture, decouperPhrases, texteALire, type GenreLecture } from './texteLecture';

describe('texteALire', () => {
  it.each<[string, string, GenreLecture, string]>([
    ['a fenced block alone', '```bash\nls -la\n```', 'reponse', '(Bloc de code.)'],
    ['an unclosed fence runs to the end', 'Voici :\n```\nrm -rf x\nencore', 'reponse', 'Voici : (Bloc de code.)'],
    [
      'headings, emphasis and inline code',
      '## Titre\nUn **gras** et `code` _ici_.',
      'reponse',
      'Titre. Un gras et code ici.',
    ],
    [
      'links, images and tags',
      'Voir [la doc](https://x.fr) ![logo](a.png) <b>ici</b>',
      'reponse',
      'Voir la doc logo ici.',
    ],
    ['lists, tasks and quotes', '- [x] fait\n* un\n3. trois\n> cité', 'reponse', 'fait. un. trois. cité.'],
    ['a table runs together', '| a | b |\n|---|:--|\n| c | d |', 'reponse', 'a, b, c, d.'],
    ['short separators are no words', '| a | b |\n| :-- | --: |\n| c | d |', 'reponse', 'a, b, c, d.'],
    ['nor without outer bars', 'a | b | e\n:-: | - | -:\nc | d | f', 'reponse', 'a, b, e. c, d, f.'],
    ['a list item with a bar stays', '- x | y', 'reponse', 'x, y.'],
    ['a rule line is dropped', 'avant\n---\naprès', 'reponse', 'avant. après.'],
    ['addresses become a link', 'Voir https://exemple.fr/x?y=1 puis', 'sortie', 'Voir un lien puis.'],
    [
      'a tool output keeps its Markdown, loses its colours and carriage returns',
      '\x1b[1;31m**erreur**\x1b[0m\r\n- fin',
      'sortie',
      '**erreur**. - fin.',
    ],
    [
      'lines ending with » or ) get no period',
      'il dit « oui »\n(voir plus bas)\nfin !',
      'sortie',
      'il dit « oui » (voir plus bas) fin !',
    ],
    ['blank runs collapse', '  un   deux  \n\n\n  trois  ', 'sortie', 'un deux. trois.'],
    ['nothing to read', '```\n', 'sortie', '```.'],
    ['only blanks', ' \n \r\n', 'reponse', ''],
  ])('%s', (_cas, texte, genre, attendu) => {
    expect(texteALire(texte, genre)).toBe(attendu);
  });
});

describe('couperLecture', () => {
  const phrase = (n: number) => `${'a'.repeat(n - 2)}. `;

  it('keeps a short text whole', () => {
    expect(couperLecture('Court.', 1200)).toEqual(['Court.', null]);
    expect(couperLecture('x'.repeat(1200))).toEqual(['x'.repeat(1200), null]);
  });

  it('cuts at the last sentence end of the second half', () => {
    const texte = phrase(500) + phrase(400) + 'b'.repeat(1100);
    const [premiere, reste] = couperLecture(texte);
    expect(premiere).toBe((phrase(500) + phrase(400)).trim());
    expect(reste).toBe('b'.repeat(1100));
  });

  it('cuts after the last blank when the sentence end is in the first half, else anywhere', () => {
    const texte = phrase(100) + 'mot '.repeat(400);
    const [premiere, reste] = couperLecture(texte);
    expect(premiere.length).toBeLessThanOrEqual(1200);
    expect(premiere.endsWith('mot')).toBe(true);
    expect(`${premiere} ${reste}`).toBe(texte.trim());
    expect(couperLecture('z'.repeat(2000))).toEqual(['z'.repeat(1200), 'z'.repeat(800)]);
  });

  it('takes ! ? and … as sentence ends too', () => {
    for (const fin of ['!', '?', '…']) {
      const [premiere] = couperLecture(`${'a'.repeat(700)}${fin} ${'b'.repeat(600)}`);
      expect(premiere).toBe(`${'a'.repeat(700)}${fin}`);
    }
  });
});

describe('decouperPhrases', () => {
  it.each<[string, string, number, string[]]>([
    ['packs sentences while they fit', 'Un. Deux ! Trois ? Quatre…', 12, ['Un. Deux !', 'Trois ?', 'Quatre…']],
    [
      'keeps closing marks with their sentence',
      '« Oui. » Non. (Peut-être.) Fin',
      40,
      ['« Oui. » Non. (Peut-être.) Fin'],
    ],
    [
      'a final run without punctuation',
      'Bonjour. Et la suite sans point',
      10,
      ['Bonjour.', 'Et la', 'suite sans', 'point'],
    ],
    ['a long word is cut hard', 'abcdefghij', 4, ['abcd', 'efgh', 'ij']],
    ['punctuation before any sentence is lost', '... Bonjour.', 100, ['Bonjour.']],
    ['a text with no sentence is one', '!!!', 100, ['!!!']],
    ['empty text', '', 10, []],
  ])('%s', (_cas, texte, n, attendu) => {
    expect(decouperPhrases(texte, n)).toEqual(attendu);
  });

  it('never makes a piece longer than n, and loses no word', () => {
    const texte = Array.from({ length: 60 }, (_, i) => `Phrase numéro ${i} ${'mot '.repeat(i % 9)}fin.`).join(' ');
    for (const n of [20, 280, 600]) {
      const morceaux = decouperPhrases(texte, n);
      expect(Math.max(...morceaux.map((m) => m.length))).toBeLessThanOrEqual(n);
      expect(morceaux.join(' ').split(/\s+/)).toEqual(texte.split(/\s+/));
    }
  });
});

import { describe, expect, it } from 'vitest';
import {
  analyserBlocs,
  analyserSuite,
  completerFin,
  MARQUES_EN_ATTENTE,
  travailAnalyse,
  type Analyse,
  type Bloc,
  type EnLigne,
} from './analyseMarkdown';

const t = (texte: string): EnLigne => ({ type: 'texte', texte });
const p = (...contenu: (EnLigne | string)[]): Bloc => ({
  type: 'p',
  contenu: contenu.map((c) => (typeof c === 'string' ? t(c) : c)),
});
const l = (texte: string): Bloc => ({ type: 'texte', contenu: [t(texte)] });
const saut: EnLigne = { type: 'saut' };
const item = (...blocs: Bloc[]) => ({ tache: null, blocs });
const lien = (adresse: string, texte = adresse): EnLigne => ({ type: 'lien', adresse, enfants: [t(texte)] });
const code = (texte: string, langue?: string): Bloc => ({
  type: 'code',
  texte,
  morceaux: [texte],
  ...(langue ? { langue } : {}),
});

describe('analyserBlocs', () => {
  it.each<[string, string, Bloc[]]>([
    ['CR LF between two words: one paragraph of two lines', 'un\r\ndeux', [p('un', saut, 'deux')]],
    ['a lone CR ends a line too', 'a\rb', [p('a', saut, 'b')]],
    [
      'a fence keeps its language name apart from its code',
      '```python  extra\nprint(1)\n```\nfin',
      [code('print(1)', 'python'), p('fin')],
    ],
    ['an unclosed fence runs to the end', '```\nx\ny', [code('x\ny')]],
    ['an indented fence takes its indent off the lines', '  ```\nx\n  y', [code('x\ny')]],
    ['indented code', 'texte\n\n    a = 1\n    b', [p('texte'), code('a = 1\nb')]],
    ['"#" glued to a word is text', '#mot', [p('#mot')]],
    ['four "#"', '#### mot', [{ type: 'h', niveau: 4, rang: 2, contenu: [t('mot')] }]],
    ['five "#"', '##### mot', [{ type: 'h', niveau: 5, rang: 2, contenu: [t('mot')] }]],
    ['seven "#" is text', '####### mot', [p('####### mot')]],
    ['a heading indented by one blank', ' # mot', [{ type: 'h', niveau: 1, rang: 2, contenu: [t('mot')] }]],
    [
      'numbers with ")" then a bullet: two lists',
      '1) un\n2) deux\n- trois',
      [
        { type: 'ol', debut: 1, items: [item(l('un')), item(l('deux'))] },
        { type: 'ul', items: [item(l('trois'))] },
      ],
    ],
    [
      'a numbered list keeps its first number',
      '3. trois\n4. quatre',
      [{ type: 'ol', debut: 3, items: [item(l('trois')), item(l('quatre'))] }],
    ],
    ['three hyphens: a rule, not a list', '---', [{ type: 'regle' }]],
    ['a line beginning with bold is not a list', '**gras** puis', [p({ type: 'gras', enfants: [t('gras')] }, ' puis')]],
    ['"•" is no list marker', '• a\n• b', [p('• a', saut, '• b')]],
    [
      'a list inside a numbered list, and the numbered list goes on',
      '1. un\n   - a\n   - b\n2. deux',
      [
        {
          type: 'ol',
          debut: 1,
          items: [item(l('un'), { type: 'ul', items: [item(l('a')), item(l('b'))] }), item(l('deux'))],
        },
      ],
    ],
    ['a loose list: paragraphs in its items', '- a\n\n- b', [{ type: 'ul', items: [item(p('a')), item(p('b'))] }]],
    [
      'task items',
      '- [x] fait\n- [ ] à faire\n- [y] autre',
      [
        {
          type: 'ul',
          items: [{ tache: true, blocs: [l('fait')] }, { tache: false, blocs: [l('à faire')] }, item(l('[y] autre'))],
        },
      ],
    ],
    [
      'quotes, nested, with a lazy line',
      '> un\nsuite\n> > deux',
      [{ type: 'citation', blocs: [p('un', saut, 'suite'), { type: 'citation', blocs: [p('deux')] }] }],
    ],
    [
      'a table with its alignments; a row short of cells',
      '| a | b | c |\n|:--|:-:|--:|\n| 1 | **2** | 3 |\n| 4 |',
      [
        {
          type: 'table',
          alignements: ['left', 'center', 'right'],
          entete: [[t('a')], [t('b')], [t('c')]],
          lignes: [
            [[t('1')], [{ type: 'gras', enfants: [t('2')] }], [t('3')]],
            [[t('4')], [], []],
          ],
        },
      ],
    ],
    ['a header row without its separator is text', '| a | b |\n| 1 | 2 |', [p('| a | b |', saut, '| 1 | 2 |')]],
    [
      'strikethrough, emphasis inside bold, code as written',
      '~~non~~ **a *b* `<i>`**',
      [
        p({ type: 'barre', enfants: [t('non')] }, ' ', {
          type: 'gras',
          enfants: [t('a '), { type: 'italique', enfants: [t('b')] }, t(' '), { type: 'code', texte: '<i>' }],
        }),
      ],
    ],
    [
      'HTML shows as its characters',
      '<div onclick="x()">\n<b>gras</b>\n</div>',
      [p('<div onclick="x()">', saut, '<b>gras</b>', saut, '</div>')],
    ],
    ['inline HTML too', 'un <img src=x onerror=alert(1)> deux', [p('un <img src=x onerror=alert(1)> deux')]],
    [
      'references to characters',
      '&amp; &lt;b&gt; &#233; &inconnu; `&amp;`',
      [p('& <b> é &inconnu; ', { type: 'code', texte: '&amp;' })],
    ],
    ['a backslash escapes', '\\*pas en italique\\*', [p('*pas en italique*')]],
    [
      'bare addresses leave final punctuation outside',
      'Voir https://exemple.fr/page. (https://a.fr/x) «https://b.fr»',
      [p('Voir ', lien('https://exemple.fr/page'), '. (', lien('https://a.fr/x'), ') «', lien('https://b.fr'), '»')],
    ],
    [
      'a bare address inside bold is a link too; a quote ends one',
      '**voir https://a.fr/x** "https://b.fr/y"',
      [p({ type: 'gras', enfants: [t('voir '), lien('https://a.fr/x')] }, ' "', lien('https://b.fr/y'), '"')],
    ],
    [
      'an address needs its scheme to be a link; <…> ones are links too',
      'www.a.fr fichier.py <https://b.fr>',
      [p('www.a.fr fichier.py ', lien('https://b.fr'))],
    ],
    [
      'only http and https are links; the others stay as written',
      '[a](https://a.fr "titre") [b](ftp://x) [c](javascript:alert(1)) [d](/local) mailto:x@y.fr',
      [p(lien('https://a.fr', 'a'), ' [b](ftp://x) [c](javascript:alert(1)) [d](/local) mailto:x@y.fr')],
    ],
    [
      'an image is its address, never the picture; one that is not on the web is text',
      '![Schéma](https://a.fr/s.png) ![x](data:image/png;base64,AAAA)',
      [p({ type: 'image', adresse: 'https://a.fr/s.png', texte: 'Schéma' }, ' ![x](data:image/png;base64,AAAA)')],
    ],
    ['a link defined further down', '[doc][1]\n\n[1]: https://doc.fr', [p(lien('https://doc.fr', 'doc'))]],
    // `ouvrir` takes the same rule: the scheme's case does not matter.
    ['a scheme in capitals is a link too', '[h](HTTPS://OK.EXAMPLE/)', [p(lien('HTTPS://OK.EXAMPLE/', 'h'))]],
    ['', '', []],
  ])('%s', (_, texte, blocs) => {
    expect(analyserBlocs(texte)).toEqual(blocs);
  });

  // The page's title is its h1: an answer's headings start at h2 and never skip a level, whatever was written.
  it.each<[string, number[]]>([
    ['### a\n##### b\n## c\n### d', [2, 3, 2, 3]],
    ['# a\n### b\n#### c\n## d\n# e', [2, 3, 4, 3, 2]],
    ['> ## dans une citation\n\n#### après', [2, 3]],
  ])('heading ranks of %j', (texte, rangs) => {
    const titres: number[] = [];
    const parcourir = (blocs: readonly Bloc[]) =>
      blocs.forEach((b) => {
        if (b.type === 'h') titres.push(b.rang);
        if (b.type === 'citation') parcourir(b.blocs);
      });
    parcourir(analyserBlocs(texte));
    expect(titres).toEqual(rangs);
  });
});

describe('analyserSuite', () => {
  // Every kind of block, lists ended by another kind or by text, a list that goes on after a blank line, CR LF
  // pairs, a table ended by a blank line, a paragraph made a heading by the line under it, an unclosed fence.
  const texte =
    'Intro **gras**\r\nsuite\r\n\r\n# Titre\n- a\n- b\n1) un\n2) deux\ntexte\n\n```sh\nls\n\n```\n' +
    '##### petit\n\n  * x\n\n  * y\n    > cité\n\n3. fin\n   - [x] sous\n\n> q\n> > r\n\n---\n\n' +
    '| a | b |\n|:-|-:|\n| 1 | 2 |\n\nSous-titre\n---\n\n## Encore\n\n```\nouvert\n';

  it.each([false, true])(
    'a text growing one character at a time parses as a whole parse (streaming: %s)',
    (enCours) => {
      let analyse: Analyse | null = null;
      let auMilieu: Analyse | null = null;
      for (let n = 0; n <= texte.length; n++) {
        const debut = texte.slice(0, n);
        analyse = analyserSuite(debut, analyse, enCours);
        expect(analyse.blocs, JSON.stringify(debut)).toEqual(analyserSuite(debut, null, enCours).blocs);
        if (n === texte.indexOf('> q')) auMilieu = analyse;
      }
      // What was settled then was not made again.
      expect(auMilieu!.reglees).toBeGreaterThanOrEqual(5);
      auMilieu!.blocs.slice(0, auMilieu!.reglees).forEach((b, i) => expect(analyse!.blocs[i]).toBe(b));
    },
  );

  it.each([
    ['- a\nb\n', '- a\n- c\n'],
    ['```\nx\n```\nfin', '```\nx\nfin'],
    ['un\r', 'un\r\ndeux'],
    ['texte\n\n', ''],
    ['[a][r]\n\ntexte\n\nsuite\n\n', '[a][r]\n\ntexte\n\nsuite\n\n[r]: https://r.fr'],
  ])('after %j, %j parses as a whole parse', (avant, apres) => {
    expect(analyserSuite(apres, analyserSuite(avant, null)).blocs).toEqual(analyserBlocs(apres));
  });

  // Long blocks being written: their settled items, blocks and lines are not read again (`lineaire`), but for a
  // list or a quote holding a heading or a definition, and an indented fence, which are read whole.
  const items = (n: number, f: (i: number) => string) => Array.from({ length: n }, (_, i) => f(i)).join('');
  it.each<[string, string, boolean]>([
    ['a long list', items(400, (i) => `- élément ${i} **gras**\n`) + '\nfin', true],
    ['a numbered list from 7, with ")"', items(300, (i) => `${i + 7}) point ${i}\n`), true],
    ['nested lists', items(80, (i) => `- partie ${i}\n${items(4, (j) => `  - détail ${j}\n`)}`), true],
    ['task items', items(200, (i) => `- [${i % 2 ? 'x' : ' '}] tâche ${i}\n`), true],
    ['a tight list made loose near its end', items(200, (i) => `- a${i}\n`) + '\n- b\n- c\n', true],
    ['a loose list', items(200, (i) => `- a${i}\n\n`), true],
    ['a list then another kind', items(200, (i) => `- a${i}\n`) + '* autre\n1. un\n', true],
    [
      'an item going on past blank lines',
      items(100, (i) => `- a${i}\n`) + '- long\n\n  suite\n\n  > cité\n- fin\n',
      true,
    ],
    ['a long quote', items(300, (i) => `> Paragraphe ${i} de la citation.\n>\n`) + 'après', true],
    ['a quote with lazy lines and nested blocks', items(100, (i) => `> q${i}\nparesseuse\n>\n> - x\n>\n`), true],
    ['a heading inside a list', items(100, (i) => `- a${i}\n`) + '- # titre\n' + items(50, (i) => `- b${i}\n`), false],
    ['a definition inside a quote', items(100, (i) => `> [x${i}] suite\n>\n`) + '> [x3]: https://x.fr\n', false],
    ['a long code block', '```python\n' + items(2000, (i) => `ligne_${i} = f(${i})\n`) + '```\nfin', true],
    [
      'a code block with tildes and a false closing',
      '~~~~\n' + items(500, (i) => `x${i}\n~~~ non\n`) + '~~~~\napr',
      true,
    ],
    ['a code block closed by its fence one character at a time', '```\n' + items(300, (i) => `c${i}\n`) + '```', true],
    ['an indented fence', '  ```\n' + items(300, (i) => `   c${i}\n`) + '  ```\n', false],
  ])('%s grown in pieces parses as a whole parse', (_, texte, lineaire) => {
    // `partie`: each parse reads one part of inline text and leaves the rest for the next (a slow frame), which
    // reads on until done.
    const croitre = (piece: number, verifier: boolean, partie = false) => {
      let a: Analyse | null = null;
      for (let k = piece; k < texte.length + piece; k += piece) {
        const debut = texte.slice(0, k);
        a = analyserSuite(debut, a, true, partie ? () => true : undefined);
        while (a.inachevee) a = analyserSuite(debut, a, true, () => true);
        if (verifier && (piece !== 1 || k % 97 === 0))
          expect(a.blocs, JSON.stringify(debut)).toEqual(analyserSuite(debut, null, true).blocs);
      }
      return analyserSuite(texte, a, false);
    };
    for (const piece of [1, 7, 61, 500]) expect(croitre(piece, true).blocs).toEqual(analyserBlocs(texte));
    expect(croitre(61, true, true).blocs).toEqual(analyserBlocs(texte));
    // A few parses of the whole, not one a piece.
    for (const partie of [false, true]) {
      const lu = travailAnalyse.blocs;
      croitre(61, false, partie);
      if (lineaire) expect(travailAnalyse.blocs - lu).toBeLessThan(8 * texte.length);
    }
  });

  // A parse hands its settled blocks on to the next one from it: one parsed from twice (two ways the text could
  // have gone on), and the one before it, still give each text its own blocks.
  it.each<[string, string, string, string]>([
    ['paragraphs', items(300, (i) => `Phrase ${i}.\n\n`), 'Une autre.\n\nEt', '# Titre\n\n- a\n'],
    ['a list', items(300, (i) => `- a${i}\n`), '- b\n- c\n\nfin', 'texte\n'],
    ['a code block', 'Avant.\n\n```\n' + items(300, (i) => `c${i}\n`), 'd\ne\n', '```\nfin\n'],
    ['a table', 'Avant.\n\n| a |\n|-|\n' + items(300, (i) => `| r${i} |\n`), '| s |\n', '\nfin\n'],
  ])('%s: a parse gone on from twice gives each text its own blocks', (_, debut, un, autre) => {
    let a: Analyse | null = null;
    for (let k = 97; k < debut.length + 97; k += 97) a = analyserSuite(debut.slice(0, k), a, true);
    const reglees = a!.blocs.slice(0, a!.reglees);
    const b = analyserSuite(debut + un, a, true);
    const c = analyserSuite(debut + autre, a, true);
    const d = analyserSuite(debut + un + autre, b, true);
    expect(c.blocs).toEqual(analyserSuite(debut + autre, null, true).blocs);
    expect(d.blocs).toEqual(analyserSuite(debut + un + autre, null, true).blocs);
    expect(a!.blocs.slice(0, a!.reglees)).toEqual(reglees);
  });

  it('a long code block is drawn in pieces of whole lines that stay as it grows', () => {
    const corps = items(1000, (i) => `ligne ${i}\n`);
    let a: Analyse | null = null;
    let avant: readonly string[] = [];
    for (let k = 100; k < corps.length + 100; k += 100) {
      a = analyserSuite('```\n' + corps.slice(0, k), a, true);
      const b = a.blocs[0];
      if (b.type !== 'code') throw new Error(b.type);
      expect(b.morceaux.join('')).toBe(b.texte);
      expect(b.morceaux.slice(0, -1).every((m) => m.endsWith('\n'))).toBe(true);
      // Every piece but the last one stays the same string.
      avant.slice(0, -1).forEach((m, i) => expect(b.morceaux[i]).toBe(m));
      avant = b.morceaux;
    }
    expect(avant.length).toBeGreaterThan(5);
    expect(analyserBlocs('```\n' + corps)[0]).toEqual(a!.blocs[0]);
  });
});

describe('completerFin', () => {
  it.each([
    ['a lone bullet under a paragraph waits (else the paragraph is a heading for a moment)', 'Texte\n-', 'Texte\n'],
    ['so does a number, a "#", a ">" or a fence begun', 'a\n12.', 'a\n'],
    ['', 'a\n  ``', 'a\n'],
    ['a bullet with its words is shown', 'Texte\n- un', 'Texte\n- un'],
    ['a table’s first row is a table at once', 'Voici :\n| Type | Nombre |', 'Voici :\n| Type | Nombre |\n|---|---|\n'],
    ['and while its separator is written', '| a | b | c |\n|:-', '| a | b | c |\n|---|---|---|\n'],
    ['a row of a table already there is left alone', '| a |\n|---|\n| 1 |', '| a |\n|---|\n| 1 |'],
    ['nothing changes inside a code block', '```\n| a | b |\n-', '```\n| a | b |\n-'],
    // Longer than any block's opening: the answer's own text, shown as it comes rather than all at once later.
    ['a line of marks past the bound is shown', `a\n${'- '.repeat(300)}`, `a\n${'- '.repeat(300)}`],
    ['a line of brackets too', `${'['.repeat(MARQUES_EN_ATTENTE + 1)}`, `${'['.repeat(MARQUES_EN_ATTENTE + 1)}`],
    [
      'a fence’s first line that long is a paragraph until it ends',
      `a\n  ${'`'.repeat(600)}`,
      `a\n  \\${'`'.repeat(600)}`,
    ],
    ['once ended, it opens a code block', `${'`'.repeat(600)}\nx`, `${'`'.repeat(600)}\nx`],
  ])('%s', (_, texte, attendu) => {
    expect(completerFin(texte)).toBe(attendu);
  });
});

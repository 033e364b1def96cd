import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { couperLigne, LIGNE_LONGUE, PAS_AFFICHAGE, nomCopieCode, preparerTexteRiche, TexteRiche } from './TexteRiche';
import type { EnLigne } from './analyseMarkdown';
import { retenirImages } from '../test/images';

describe('TexteRiche', () => {
  let hote: HTMLElement | null = null;
  afterEach(() => {
    if (hote) render(null, hote);
    hote?.remove();
    hote = null;
  });

  function montrer(texte: string, enCours = false, surLien = vi.fn()) {
    hote = document.createElement('div');
    document.body.append(hote);
    render(<TexteRiche texte={texte} surLien={surLien} enCours={enCours} />, hote);
    return hote.querySelector('.texte-riche')!;
  }

  // The blocks drawn, through the runs that hold them.
  const blocsDe = (racine: Element) => [...racine.querySelectorAll(':scope > .faisceau > .groupe > *')];

  // The rendered pieces of the first paragraph, as tag:text.
  const pieces = (racine: Element) =>
    [...racine.querySelector('p, li, h3')!.childNodes].map((n) =>
      n.nodeType === 3 ? `:${n.textContent}` : `${(n as Element).tagName.toLowerCase()}:${n.textContent}`,
    );

  it.each([
    ['`<b>x</b>` et <b>y</b>', ['code:<b>x</b>', ': et <b>y</b>']],
    ['**[a](https://a.fr)** et *b*', ['strong:a', ': et ', 'em:b']],
    ['~~non~~ `x`', ['del:non', ': ', 'code:x']],
    ['Voir https://exemple.fr/page.', [':Voir ', 'a:https://exemple.fr/page', ':.']],
    ['[ici](ftp://x) ou [là](https://la.fr)', [':[ici](ftp://x) ou ', 'a:là']],
    ["l'heure : `a'b`", [':l’heure\u00a0: ', "code:a'b"]],
    ['(https://a.fr/x)', [':(', 'a:https://a.fr/x', ':)']],
    // Typography never touches what may be copied and run: markup shown as text, quotes around a string.
    ["Voici : <script>document.title='SCRIPT'</script>", [":Voici : <script>document.title='SCRIPT'</script>"]],
    ["lancez print('a') ; l'aide", [":lancez print('a')\u202f; l’aide"]],
  ])('inline pieces of %j', (texte, attendu) => {
    const racine = montrer(texte);
    expect(pieces(racine)).toEqual(attendu);
    expect(racine.querySelector('b')).toBeNull();
  });

  it('links carry no address and open through the callback', () => {
    const surLien = vi.fn();
    const racine = montrer('[doc](https://doc.fr/a?b=1) et https://x.fr', false, surLien);
    const liens = [...racine.querySelectorAll('a')];
    expect(liens.map((a) => [a.getAttribute('href'), a.getAttribute('title')])).toEqual([
      [null, 'https://doc.fr/a?b=1'],
      [null, 'https://x.fr'],
    ]);
    const clic = new MouseEvent('click', { bubbles: true, cancelable: true });
    liens[0].dispatchEvent(clic);
    expect(clic.defaultPrevented).toBe(true);
    expect(surLien).toHaveBeenCalledWith('https://doc.fr/a?b=1');
  });

  it('draws each block kind, a line break between lines of a paragraph, lists numbered from their first item', () => {
    const racine = montrer('# Titre\nun\r\ndeux\n\n3. a\n4. b\n```\n<i>x</i>\n```\n1. c\n\n> cité\n\n***');
    expect(blocsDe(racine).map((e) => e.tagName.toLowerCase() + (e.className ? `.${e.className}` : ''))).toEqual([
      'h2.titre-1',
      'p',
      'ol',
      'div.bloc-code',
      'ol',
      'blockquote',
      'hr',
    ]);
    expect(racine.querySelectorAll('p br')).toHaveLength(1);
    expect([...racine.querySelectorAll('ol')].map((ol) => ol.getAttribute('start'))).toEqual(['3', null]);
    expect(racine.querySelector('pre code')!.textContent).toBe('<i>x</i>');
    const copier = racine.querySelector('.bloc-code button')!;
    expect([copier.textContent!.trim(), copier.getAttribute('aria-label')]).toEqual([
      'Copier',
      'Copier le code «\u202f<i>x</i>\u202f»',
    ]);
    expect(racine.querySelector('i')).toBeNull();
  });

  it.each([
    ['its language and first line', 'ls ~/Bureau\nls ~/Images', 'sh', 'Copier le code sh «\u202fls ~/Bureau\u202f»'],
    [
      'a long first line cut, blank lines passed',
      '\n\n  tar -czf /home/utilisateur/sauvegardes/bureau.tar.gz ~',
      undefined,
      'Copier le code «\u202ftar -czf /home/utilisateur/sauve…\u202f»',
    ],
    ['an empty block', '', 'js', 'Copier le code js'],
  ])('names what a code block copies: %s', (_cas, texte, langue, nom) => {
    expect(nomCopieCode(texte, langue)).toBe(nom);
  });

  it('draws nested lists, task items, quotes and tables', () => {
    const racine = montrer(
      '1. un\n   - a\n   - [x] b\n2. deux\n\n> q\n> > r\n\n| G | C | D |\n|:-|:-:|-:|\n| 1 | 2 | [l](https://l.fr) |',
    );
    const ol = racine.querySelector(':scope > .faisceau > .groupe > ol')!;
    expect([...ol.children].map((li) => li.firstChild!.textContent)).toEqual(['un', 'deux']);
    expect(ol.querySelectorAll(':scope > li > ul > li')).toHaveLength(2);
    const cases = [...ol.querySelectorAll('input')];
    expect(cases.map((c) => [c.type, c.checked, c.disabled])).toEqual([['checkbox', true, true]]);
    expect(racine.querySelectorAll('blockquote > blockquote > p')).toHaveLength(1);
    // A wide table scrolls in its own box, never the page.
    const table = racine.querySelector('.table-defilante > table')!;
    expect(
      [...table.querySelectorAll('thead th')].map((c) => [c.textContent, (c as HTMLElement).style.textAlign]),
    ).toEqual([
      ['G', 'left'],
      ['C', 'center'],
      ['D', 'right'],
    ]);
    expect([...table.querySelectorAll('tbody td')].map((c) => c.textContent)).toEqual(['1', '2', 'l']);
    expect(table.querySelector('td a')!.getAttribute('href')).toBeNull();
  });

  it('a box that overflows is a named stop of the keyboard, a table says which edges hide columns', () => {
    const racine = montrer('```\nune ligne\n```\n\n| a | b | c |\n|-|-|-|\n| 1 | 2 | 3 |');
    const pre = racine.querySelector('pre')!;
    const boite = racine.querySelector<HTMLElement>('.table-defilante')!;
    const cadre = boite.parentElement!;
    const etat = (e: HTMLElement) => [e.getAttribute('tabindex'), e.getAttribute('role'), e.getAttribute('aria-label')];
    // Nothing overflows: no stop, no name, no edge.
    expect([etat(pre), etat(boite), cadre.className]).toEqual([[null, null, null], [null, null, null], 'table-riche']);
    const mesures = (e: HTMLElement, largeur: number, contenu: number) => {
      Object.defineProperty(e, 'clientWidth', { configurable: true, value: largeur });
      Object.defineProperty(e, 'scrollWidth', { configurable: true, value: contenu });
    };
    mesures(pre, 300, 900);
    mesures(boite, 300, 900);
    pre.dispatchEvent(new Event('scroll'));
    render(
      <TexteRiche
        texte={'```\nune ligne\n```\n\n| a | b | c |\n|-|-|-|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |'}
        surLien={vi.fn()}
      />,
      hote!,
    );
    expect([etat(pre), etat(boite)]).toEqual([
      ['0', 'group', 'Code'],
      ['0', 'group', 'Tableau de 3 colonnes'],
    ]);
    expect(cadre.className).toBe('table-riche large cache-fin');
    boite.scrollLeft = 600;
    boite.dispatchEvent(new Event('scroll'));
    expect(cadre.className).toBe('table-riche large cache-debut');
    // It fits again: out of the Tab order, unless it has the focus.
    mesures(boite, 900, 900);
    boite.focus();
    boite.dispatchEvent(new Event('scroll'));
    expect(etat(boite)).toEqual(['0', 'group', 'Tableau de 3 colonnes']);
    boite.blur();
    boite.dispatchEvent(new Event('scroll'));
    expect([etat(boite), cadre.className]).toEqual([[null, null, null], 'table-riche']);
  });

  it('a link alone on its line gets a pointer’s height, one in a sentence does not', () => {
    const racine = montrer(
      'Voir :\nhttps://a.fr\n\n[doc](https://d.fr)\n\n![plan](https://p.fr/p.png)\n\nici [x](https://x.fr) ok',
    );
    expect([...racine.querySelectorAll('.lien-seul')].map((e) => e.textContent!.trim())).toEqual([
      'https://a.fr',
      'doc',
      'plan',
    ]);
  });

  it('HTML, scripts, javascript: links and images stay inert', () => {
    const surLien = vi.fn();
    const racine = montrer(
      '<script>alert(1)</script>\n\n<img src="https://x.fr/a.png" onerror="alert(1)"> <a href="javascript:alert(1)">x</a>\n\n' +
        '[clic](javascript:alert(1)) [data](data:text/html,<b>x</b>) ![photo](https://x.fr/p.png) ![](https://x.fr/q.png)',
      false,
      surLien,
    );
    expect(racine.querySelectorAll('script, img, iframe, [onerror], [href], [src]')).toHaveLength(0);
    expect(racine.textContent).toContain('<script>alert(1)</script>');
    expect(racine.textContent).toContain('[clic](javascript:alert(1))');
    // The images are links to their address, showing their description, or their address when they have none; an
    // address inside the characters of a tag is a bare address like any other.
    const liens = [...racine.querySelectorAll('a')];
    expect(liens.map((a) => [a.textContent!.trim(), a.title])).toEqual([
      ['https://x.fr/a.png', 'https://x.fr/a.png'],
      ['photo', 'https://x.fr/p.png'],
      ['https://x.fr/q.png', 'https://x.fr/q.png'],
    ]);
    liens[1].click();
    expect(surLien).toHaveBeenCalledWith('https://x.fr/p.png');
  });

  // The page's title is its h1; the sizes follow the number of "#" written.
  // The direction `dir="auto"` would give, from the first letter (what is shown as written has its own): found here,
  // the web view no longer looks for it again at each of a block's changes.
  it.each([
    ['Bonjour', 'ltr'],
    ['שלום עולם, hello', 'rtl'],
    ['« 42 — مرحبا » then French', 'rtl'],
    ['`code` puis שלום', 'ltr'],
    ['**[שלום](https://a.fr)** world', 'rtl'],
    ['![صورة](https://a.fr/i.png) x', 'rtl'],
    ['—'.repeat(3000) + ' שלום', 'rtl'],
    ['123 ... !!', 'ltr'],
    ['## עברית', 'rtl'],
  ])('a block of %j is drawn %s', (texte, sens) => {
    const racine = montrer(texte);
    expect(racine.querySelector('p, h2')!.getAttribute('dir')).toBe(sens);
  });

  // Lists, items, quotes and tables from the first letter they hold, in reading order, past code and digits.
  it.each([
    ['- שלום\n- hello', 'ul:rtl li:rtl li:ltr'],
    ['1. 42\n2. مرحبا', 'ol:rtl li:ltr li:rtl'],
    ['- bonjour\n\n  - שלום', 'ul:ltr li:ltr ul:rtl li:rtl'],
    ['> ```\n> code\n> ```\n> שלום', 'blockquote:rtl'],
    ['> - 123\n> - Bonjour', 'blockquote:ltr ul:ltr li:ltr li:ltr'],
    ['| # | שם |\n|-|-|\n| 1 | a |', 'table:rtl'],
    ['| 1 | 2 |\n|-|-|\n| 3 | x |', 'table:ltr'],
  ])('%j draws its holders %s', (texte, sens) => {
    const racine = montrer(texte);
    const vus = [...racine.querySelectorAll('ul, ol, li, blockquote, table')].map(
      (el) => `${el.tagName.toLowerCase()}:${el.getAttribute('dir')}`,
    );
    expect(vus.join(' ')).toBe(sens);
  });

  it('what is shown as written past the drawn elements keeps every word and takes its own direction', async () => {
    const texte = '`'.repeat(20000) + ' mot ' + '`a'.repeat(8000);
    // A frozen clock: each frame reads all it is given, however loaded the machine.
    const horloge = vi.spyOn(performance, 'now').mockReturnValue(0);
    const racine = montrer(texte);
    await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 100_000 });
    horloge.mockRestore();
    const p = racine.querySelector('p')!;
    expect(p.getAttribute('dir')).toBe('ltr');
    expect(p.querySelectorAll('code').length).toBeGreaterThan(0);
    expect(p.querySelector('.brut')!.getAttribute('dir')).toBe('auto');
    expect(p.textContent!.replace(/[^a-z]/g, '')).toBe(texte.replace(/[^a-z]/g, ''));
  });

  it('headings follow the page’s outline, their size the level written', () => {
    const racine = montrer('### Étapes\n\n##### Détail\n\n# Fin');
    expect(blocsDe(racine).map((e) => `${e.tagName.toLowerCase()}.${e.className}`)).toEqual([
      'h2.titre-3',
      'h3.titre-3',
      'h2.titre-1',
    ]);
  });

  it.each([
    ['', true, 1, 'p'],
    ['', false, 0, null],
    ['Bonjour', true, 1, 'p'],
    ['- a\n- b', true, 1, 'li'],
    ['```\ncode', true, 0, null],
    ['# Titre', true, 0, null],
    ['Bonjour', false, 0, null],
    ['1. a\n   - b', true, 1, 'li'],
    ['> cité', true, 1, 'p'],
    ['| a |\n|---|\n| 1 |', true, 1, 'div'],
    ['texte\n\n---\n', true, 0, null],
    ['- a\n\n  ```\n  code', true, 0, null],
  ])('caret of %j streaming=%s', (texte, enCours, nombre, parent) => {
    const racine = montrer(texte, enCours);
    const curseurs = racine.querySelectorAll('.curseur-ecriture');
    expect(curseurs).toHaveLength(nombre);
    if (parent) {
      expect(curseurs[0].parentElement!.tagName.toLowerCase()).toBe(parent);
      expect(curseurs[0].getAttribute('aria-hidden')).toBe('true');
      expect(curseurs[0].parentElement!.lastChild).toBe(curseurs[0]);
    }
    if (!enCours && !texte) expect(racine.childNodes).toHaveLength(0);
  });

  it('a streaming answer of many blocks keeps the drawn blocks and moves the caret to the end', () => {
    const paragraphes = Array.from({ length: 40 }, (_, i) => `paragraphe ${i}`).join('\n\n');
    const racine = montrer(paragraphes, true);
    const premier = racine.querySelector('p');
    render(<TexteRiche texte={`${paragraphes}\n\n- fin`} surLien={vi.fn()} enCours />, hote!);
    expect(blocsDe(racine)).toHaveLength(41);
    expect(racine.querySelector('p')).toBe(premier);
    expect(racine.querySelectorAll('.curseur-ecriture')).toHaveLength(1);
    expect(blocsDe(racine).at(-1)!.querySelector('li .curseur-ecriture')).not.toBeNull();
    // Runs of 32 blocks, in a bundle of runs.
    expect([...racine.children].map((f) => [f.className, [...f.children].map((g) => g.children.length)])).toEqual([
      ['faisceau', [32, 9]],
    ]);
  });

  // The runs and bundles of a long series, as the page draws them: each element once, in order.
  const series = (racine: Element, faisceau: string, groupe: string) =>
    [...racine.querySelectorAll(faisceau)].map((f) => [
      f.classList.contains('clos'),
      [...f.querySelectorAll(`:scope > ${groupe}`)].map((g) => g.children.length),
    ]);
  const trente2 = (n: number) => [...Array<number>(Math.floor(n / 32)).fill(32), ...(n % 32 ? [n % 32] : [])];

  it.each<[string, (n: number) => string, string, string, (racine: Element) => string[]]>([
    [
      'an answer’s blocks',
      (n) => Array.from({ length: n }, (_, i) => `paragraphe ${i}`).join('\n\n'),
      ':scope > .faisceau',
      '.groupe',
      (r) => [...r.querySelectorAll('p')].map((p) => p.textContent!),
    ],
    [
      'a list’s items',
      (n) => Array.from({ length: n }, (_, i) => `- élément ${i}`).join('\n'),
      '.liste-longue > .faisceau',
      'ul.groupe',
      (r) => [...r.querySelectorAll('li')].map((li) => li.textContent!),
    ],
    [
      'a quote’s blocks',
      (n) => Array.from({ length: n }, (_, i) => `> paragraphe ${i}`).join('\n>\n'),
      'blockquote > .faisceau',
      '.groupe',
      (r) => [...r.querySelectorAll('blockquote p')].map((p) => p.textContent!),
    ],
  ])(
    '%s: in runs of 32 and bundles of 32 runs, each drawn once in order, earlier ones kept as the series grows',
    async (_, texte, faisceau, groupe, elements) => {
      const racine = montrer(texte(1100));
      await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 20_000 });
      expect(series(racine, faisceau, groupe)).toEqual([
        [true, trente2(1024)],
        [false, trente2(1100 - 1024)],
      ]);
      const premier = racine.querySelector(`${faisceau} ${groupe}`);
      const avant = elements(racine);
      render(<TexteRiche texte={texte(1200)} surLien={vi.fn()} enCours />, hote!);
      const apres = elements(racine);
      expect(apres.slice(0, avant.length - 2)).toEqual(avant.slice(0, -2));
      expect(racine.querySelector(`${faisceau} ${groupe}`)).toBe(premier);
      expect(series(racine, faisceau, groupe).map(([clos]) => clos)).toEqual([true, false]);
      render(<TexteRiche texte={texte(1200)} surLien={vi.fn()} />, hote!);
      await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 20_000 });
      // As the same text drawn at once.
      const autre = document.createElement('div');
      render(<TexteRiche texte={texte(1200)} surLien={vi.fn()} />, autre);
      await vi.waitFor(() => expect(autre.querySelector('[aria-busy]')).toBeNull(), { timeout: 20_000 });
      expect(elements(racine)).toEqual(elements(autre));
      expect(elements(racine)).toHaveLength(1200);
      render(null, autre);
    },
  );

  it('a table being written draws its rows in batches that each add half of those drawn, and every row once finished', () => {
    const rangees = (n: number) =>
      `| a | b |\n|---|---|\n${Array.from({ length: n }, (_, i) => `| r${i} | ${i} |\n`).join('')}`;
    const racine = montrer(rangees(1), true);
    const vues = new Set<number>();
    for (let n = 2; n <= 120; n++) {
      render(<TexteRiche texte={rangees(n)} surLien={vi.fn()} enCours />, hote!);
      vues.add(racine.querySelectorAll('tbody tr').length);
    }
    const etapes = [...vues];
    expect(etapes.length).toBeLessThan(15);
    etapes.slice(1).forEach((v, i) => expect(v).toBeGreaterThanOrEqual(etapes[i] * 1.5));
    render(<TexteRiche texte={rangees(120)} surLien={vi.fn()} />, hote!);
    expect([...racine.querySelectorAll('tbody tr')].map((r) => r.textContent)).toEqual(
      Array.from({ length: 120 }, (_, i) => `r${i}${i}`),
    );
  });

  it('a long line grows by its last piece only: what is shown stays, styles and links are never cut', async () => {
    // 300,000 characters without a break, arriving as a stream, then more behind it.
    const bloc = 'x'.repeat(300_000);
    const racine = montrer('', true);
    for (let n = 0; n <= bloc.length; n += 25_000) {
      render(<TexteRiche texte={bloc.slice(0, n)} surLien={vi.fn()} enCours />, hote!);
      await new Promise((r) => requestAnimationFrame(r));
    }
    const troncons = () => [...racine.querySelectorAll('p > .troncon')];
    // Shown whole, then read whole (a slow frame leaves the rest of the reading, shown as written, to the next).
    await vi.waitFor(() => expect(racine.textContent).toHaveLength(bloc.length), { timeout: 100_000 });
    await vi.waitFor(() => expect(troncons().length).toBeGreaterThanOrEqual(bloc.length / LIGNE_LONGUE), {
      timeout: 100_000,
    });
    const avant = troncons().map((t) => t.firstChild);
    const ajout = 'y'.repeat(LIGNE_LONGUE / 2);
    render(<TexteRiche texte={bloc + ajout} surLien={vi.fn()} enCours />, hote!);
    await vi.waitFor(() => expect(racine.textContent).toHaveLength(bloc.length + ajout.length), { timeout: 100_000 });
    await vi.waitFor(() => expect(racine.querySelector('p > .brut')).toBeNull(), { timeout: 100_000 });
    const apres = troncons().map((t) => t.firstChild);
    // Every piece but the last is the very node drawn before.
    expect(apres.slice(0, avant.length - 1)).toEqual(avant.slice(0, -1));
    expect(apres.slice(0, avant.length - 1).every((n, i) => n === avant[i])).toBe(true);
    expect(troncons().every((t) => t.textContent!.length <= LIGNE_LONGUE * 2)).toBe(true);
  });

  const L = LIGNE_LONGUE;
  const x = (n: number, c = 'x'): EnLigne => ({ type: 'texte', texte: c.repeat(n) });
  const longueurs = (morceaux: EnLigne[][]) =>
    morceaux.map((m) => m.map((n) => (n.type === 'texte' ? n.texte.length : n.type)));
  it.each<[string, EnLigne[], (number | string)[][]]>([
    ['a run without spaces is cut every so many characters', [x(3 * L + 5)], [[L], [L], [L], [5]]],
    ['near a space, after it', [{ type: 'texte', texte: `${'x'.repeat(L - 10)} ${'y'.repeat(L)}` }], [[L - 9], [L]]],
    [
      'a link or bold across the cut stays whole',
      [x(L - 5), { type: 'lien', adresse: 'https://a.fr', enfants: [x(40)] }, x(L), { type: 'gras', enfants: [x(10)] }],
      [
        [L - 5, 'lien'],
        [L, 'gras'],
      ],
    ],
    ['a short line is one piece', [x(10), { type: 'code', texte: 'c' }], [[10, 'code']]],
  ])('%s', (_, ligne, attendu) => {
    expect(longueurs(couperLigne(ligne))).toEqual(attendu);
  });

  it('an unclosed table or list at the end of a streaming answer is drawn as what it will be', () => {
    const racine = montrer('Voici :\n\n| Type | Nombre |', true);
    expect([...racine.querySelectorAll('th')].map((c) => c.textContent)).toEqual(['Type', 'Nombre']);
    expect(racine.textContent).not.toContain('|');
    render(<TexteRiche texte={'Voici :\n\n| Type | Nombre |\n|---|--:|\n| a | 1'} surLien={vi.fn()} enCours />, hote!);
    expect([...racine.querySelectorAll('td')].map((c) => c.textContent)).toEqual(['a', '1']);
    // A lone bullet under a paragraph waits for its words instead of making the paragraph a heading.
    render(<TexteRiche texte={'Texte\n-'} surLien={vi.fn()} enCours />, hote!);
    expect(racine.querySelector('h2, h3')).toBeNull();
    expect(racine.textContent).toBe('Texte');
    render(<TexteRiche texte={'Texte\n- un'} surLien={vi.fn()} enCours />, hote!);
    expect(racine.querySelector('ul li')!.textContent).toBe('un');
  });

  it('text that grows by more than a step is drawn a step per frame, busy and with its caret until whole', async () => {
    const debut = 'Début.';
    const long = `${debut}\n\n${'mot '.repeat(PAS_AFFICHAGE)}\n\n\`\`\`\ncode`;
    const racine = montrer(debut, true);
    // The run ends as the burst arrives: what is left is still drawn, step by step.
    render(<TexteRiche texte={long} surLien={vi.fn()} />, hote!);
    expect(racine.textContent!.length).toBeLessThanOrEqual(debut.length + PAS_AFFICHAGE);
    expect(racine.getAttribute('aria-busy')).toBe('true');
    expect(racine.querySelectorAll('.curseur-ecriture')).toHaveLength(1);
    await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 20_000 });
    expect(racine.querySelector('pre')!.textContent).toBe('code');
    expect(racine.querySelectorAll('.curseur-ecriture')).toHaveLength(0);
    // A text met whole at once (a thread read from the gateway) is drawn whole; one met while it streams (its
    // first burst) is caught up from its start.
    expect(montrer(long).getAttribute('aria-busy')).toBeNull();
    const enFlux = montrer(long, true);
    expect(enFlux.textContent!.length).toBeLessThanOrEqual(PAS_AFFICHAGE);
    await vi.waitFor(() => expect(enFlux.querySelector('pre')?.textContent).toBe('code'), { timeout: 20_000 });
  });

  it('a text caught up over several frames gains a step at every frame, not every other one', async () => {
    const images = retenirImages();
    // Each step seems slow to lay out: the steps stay at their smallest, and the text takes several frames. (Its
    // reading takes no time: a reading that runs out of it holds what is shown until it is done.)
    let horloge = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => horloge);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(() => {
      horloge += 50;
      return 0;
    });
    try {
      const racine = montrer('mot '.repeat(2 * PAS_AFFICHAGE), true);
      const longueurs = [racine.textContent!.length];
      for (let i = 0; i < 3; i++) {
        for (const f of images.splice(0)) f(performance.now());
        // The frame is over once the next one is asked for: its render and effects have run by then.
        await vi.waitFor(() => expect(images.length).toBeGreaterThan(0), { timeout: 20_000 });
        longueurs.push(racine.textContent!.length);
      }
      const ajouts = longueurs.slice(1).map((n, i) => n - longueurs[i]);
      expect(
        ajouts.every((n) => n > 0),
        `ajouts par image : ${ajouts.join(', ')}`,
      ).toBe(true);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });
  it('a text that grows again before its next frame is drawn by that frame, one step per frame', async () => {
    const images = retenirImages();
    try {
      const texte = 'mot '.repeat(6 * PAS_AFFICHAGE);
      const racine = montrer(texte.slice(0, 3 * PAS_AFFICHAGE), true);
      const premier = racine.textContent!.length;
      expect(premier).toBeLessThan(3 * PAS_AFFICHAGE);
      // Bursts of the stream land before the frame: what is shown waits for it, and is not read again.
      for (const n of [4, 5, 6]) {
        render(<TexteRiche texte={texte.slice(0, n * PAS_AFFICHAGE)} surLien={vi.fn()} enCours />, hote!);
        expect(racine.textContent!.length).toBe(premier);
      }
      for (const f of images.splice(0)) f(performance.now());
      await vi.waitFor(() => expect(racine.textContent!.length).toBeGreaterThan(premier), { timeout: 20_000 });
      expect(racine.getAttribute('aria-busy')).toBe('true');
      // Then frame after frame, to the last word.
      render(<TexteRiche texte={texte} surLien={vi.fn()} />, hote!);
      await vi.waitFor(
        () => {
          for (const f of images.splice(0)) f(performance.now());
          expect(racine.getAttribute('aria-busy')).toBeNull();
        },
        { timeout: 20_000 },
      );
      expect(racine.textContent).toBe(texte.trim());
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('preparerTexteRiche', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    document.documentElement.style.removeProperty('--font-mono');
    delete (document as { fonts?: unknown }).fonts;
  });

  it('waits for idle time once, then loads the monospace face and leaves nothing in the document', () => {
    const auRepos: (() => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (f: () => void) => auRepos.push(f));
    const charger = vi.fn(() => Promise.resolve([]));
    Object.defineProperty(document, 'fonts', { value: { load: charger }, configurable: true });
    document.documentElement.style.setProperty('--font-mono', '"Qel Mono", monospace');
    const avant = document.documentElement.outerHTML;
    preparerTexteRiche();
    preparerTexteRiche();
    expect(auRepos).toHaveLength(1);
    expect(charger).not.toHaveBeenCalled();
    auRepos[0]();
    expect(charger).toHaveBeenCalledWith('400 13.5px "Qel Mono", monospace', 'a');
    expect(document.documentElement.outerHTML).toBe(avant);
  });
});

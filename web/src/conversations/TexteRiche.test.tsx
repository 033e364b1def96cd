import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  analyserBlocs,
  analyserSuite,
  finsDeTroncons,
  LIGNE_LONGUE,
  PAS_AFFICHAGE,
  preparerTexteRiche,
  TexteRiche,
  type Analyse,
} from './TexteRiche';

describe('analyserBlocs', () => {
  it.each([
    ['un\r\ndeux', [{ type: 'p', texte: 'un\ndeux' }]],
    ['a\rb', [{ type: 'p', texte: 'a\rb' }]],
    [
      '```python\nprint(1)\n```\nfin',
      [
        { type: 'code', texte: 'print(1)' },
        { type: 'p', texte: 'fin' },
      ],
    ],
    ['  ```\nx\n  y', [{ type: 'code', texte: 'x\n  y' }]],
    ['#mot', [{ type: 'p', texte: '#mot' }]],
    ['##### mot', [{ type: 'p', texte: '##### mot' }]],
    ['#### mot', [{ type: 'h', texte: 'mot' }]],
    [' # mot', [{ type: 'p', texte: ' # mot' }]],
    [
      '1) un\n2) deux\n- trois',
      [
        { type: 'ol', items: ['un', 'deux'], debut: 1 },
        { type: 'ul', items: ['trois'] },
      ],
    ],
    ['3. trois\n4) quatre', [{ type: 'ol', items: ['trois', 'quatre'], debut: 3 }]],
    ['0. zéro', [{ type: 'ol', items: ['zéro'], debut: 0 }]],
    ['---', [{ type: 'p', texte: '---' }]],
    ['**gras** puis', [{ type: 'p', texte: '**gras** puis' }]],
    [
      '  * a\n• b\n\n- c',
      [
        { type: 'ul', items: ['a', 'b'] },
        { type: 'ul', items: ['c'] },
      ],
    ],
    [
      'texte\n- a\nsuite',
      [
        { type: 'p', texte: 'texte' },
        { type: 'ul', items: ['a'] },
        { type: 'p', texte: 'suite' },
      ],
    ],
    [
      '  un\n\n\ndeux  ',
      [
        { type: 'p', texte: '  un' },
        { type: 'p', texte: 'deux  ' },
      ],
    ],
    ['', []],
  ])('%j', (texte, blocs) => {
    expect(analyserBlocs(texte)).toEqual(blocs);
  });
});

describe('analyserSuite', () => {
  // Every kind of block, lists ended by another kind or by text, CR LF pairs, an unclosed fence at the end.
  const texte =
    'Intro **gras**\r\nsuite\r\n\r\n# Titre\n- a\n- b\n1) un\n2) deux\ntexte\n\n```sh\nls\n\n```\n' +
    '##### pas un titre\n\n  * x\n\n3. fin\n```\nouvert\n';

  it('a text growing one character at a time parses as a whole parse, keeping the settled blocks', () => {
    let analyse: Analyse | null = null;
    let auTitre: Analyse | null = null;
    for (let n = 0; n <= texte.length; n++) {
      analyse = analyserSuite(texte.slice(0, n), analyse);
      expect(analyse.blocs, JSON.stringify(texte.slice(0, n))).toEqual(analyserBlocs(texte.slice(0, n)));
      if (n === texte.indexOf('1) un')) auTitre = analyse;
    }
    // The paragraph and the heading, settled by then, were not made again.
    expect(auTitre!.blocsAvant).toBe(2);
    expect(analyse!.blocs.slice(0, 2)).toEqual(auTitre!.blocs.slice(0, 2));
    auTitre!.blocs.slice(0, 2).forEach((b, i) => expect(analyse!.blocs[i]).toBe(b));
  });

  it.each([
    ['- a\nb\n', '- a\n- c\n'],
    ['```\nx\n```\nfin', '```\nx\nfin'],
    ['un\r', 'un\r\ndeux'],
    ['texte\n\n', ''],
  ])('after %j, %j parses as a whole parse', (avant, apres) => {
    expect(analyserSuite(apres, analyserSuite(avant, null)).blocs).toEqual(analyserBlocs(apres));
  });
});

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

  // The rendered pieces of the first paragraph, as tag:text.
  const pieces = (racine: Element) =>
    [...racine.querySelector('p, li, h3')!.childNodes].map((n) =>
      n.nodeType === 3 ? `:${n.textContent}` : `${(n as Element).tagName.toLowerCase()}:${n.textContent}`,
    );

  it.each([
    ['`<b>x</b>` et <b>y</b>', ['code:<b>x</b>', ': et <b>y</b>']],
    ['**[a](https://a.fr)** et *b*', ['strong:[a](https://a.fr)', ': et ', 'em:b']],
    ['Voir https://exemple.fr/page.', [':Voir ', 'a:https://exemple.fr/page', ':.']],
    ['[ici](ftp://x) ou [là](https://la.fr)', [':[ici](ftp://x) ou ', 'a:là']],
    ["l'heure : `a'b`", [':l’heure\u00a0: ', "code:a'b"]],
    ['(https://a.fr/x)', [':(', 'a:https://a.fr/x', ':)']],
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
    const racine = montrer('# Titre\nun\r\ndeux\n\n3. a\n4. b\n```\n<i>x</i>\n```\n1. c');
    expect([...racine.children].map((e) => e.tagName.toLowerCase())).toEqual(['h3', 'p', 'ol', 'pre', 'ol']);
    expect(racine.querySelectorAll('p br')).toHaveLength(1);
    expect([...racine.querySelectorAll('ol')].map((ol) => ol.getAttribute('start'))).toEqual(['3', null]);
    expect(racine.querySelector('pre code')!.textContent).toBe('<i>x</i>');
    expect(racine.querySelector('i')).toBeNull();
  });

  it.each([
    ['', true, 1, 'p'],
    ['', false, 0, null],
    ['Bonjour', true, 1, 'p'],
    ['- a\n- b', true, 1, 'li'],
    ['```\ncode', true, 0, null],
    ['# Titre', true, 0, null],
    ['Bonjour', false, 0, null],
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
    expect(racine.children).toHaveLength(41);
    expect(racine.querySelector('p')).toBe(premier);
    expect(racine.querySelectorAll('.curseur-ecriture')).toHaveLength(1);
    expect(racine.lastElementChild!.querySelector('li .curseur-ecriture')).not.toBeNull();
  });

  it('a long line grows by its last piece only: what is shown stays, styles and links are never cut', async () => {
    // 300,000 characters without a break, arriving as a stream, then more behind it.
    const bloc = 'x'.repeat(300_000);
    const racine = montrer('', true);
    for (let n = 0; n <= bloc.length; n += 25_000) {
      render(<TexteRiche texte={bloc.slice(0, n)} surLien={vi.fn()} enCours />, hote!);
      await new Promise((r) => requestAnimationFrame(r));
    }
    await vi.waitFor(() => expect(racine.textContent).toHaveLength(bloc.length), { timeout: 10_000 });
    const troncons = () => [...racine.querySelectorAll('p > .troncon')];
    expect(troncons().length).toBeGreaterThanOrEqual(bloc.length / LIGNE_LONGUE);
    const avant = troncons().map((t) => t.firstChild);
    const ajout = 'y'.repeat(LIGNE_LONGUE / 2);
    render(<TexteRiche texte={bloc + ajout} surLien={vi.fn()} enCours />, hote!);
    await vi.waitFor(() => expect(racine.textContent).toHaveLength(bloc.length + ajout.length));
    const apres = troncons().map((t) => t.firstChild);
    // Every piece but the last is the very node drawn before.
    expect(apres.slice(0, avant.length - 1)).toEqual(avant.slice(0, -1));
    expect(apres.slice(0, avant.length - 1).every((n, i) => n === avant[i])).toBe(true);
    expect(troncons().every((t) => t.textContent!.length <= LIGNE_LONGUE * 2)).toBe(true);
  });

  const L = LIGNE_LONGUE;
  it.each([
    ['a run without spaces is cut every so many characters', 'x'.repeat(3 * L + 5), [L, 2 * L, 3 * L]],
    ['near a space, after it', `${'x'.repeat(L - 10)} ${'y'.repeat(L)}`, [L - 9]],
    ['a link across the cut stays whole', `${'x'.repeat(L - 5)}https://a.fr/${'p'.repeat(40)} fin`, [L + 48]],
    ['bold across the cut stays whole', `${'x'.repeat(L - 2)}**gras** ${'z'.repeat(L)}`, [L + 6, 2 * L + 6]],
  ])('%s', (_, ligne, attendu) => {
    expect(finsDeTroncons(ligne)).toEqual([...attendu, ligne.length]);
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
    await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 2000 });
    expect(racine.querySelector('pre')!.textContent).toBe('code');
    expect(racine.querySelectorAll('.curseur-ecriture')).toHaveLength(0);
    // A text met whole at once (a thread read from the gateway) is drawn whole; one met while it streams (its
    // first burst) is caught up from its start.
    expect(montrer(long).getAttribute('aria-busy')).toBeNull();
    const enFlux = montrer(long, true);
    expect(enFlux.textContent!.length).toBeLessThanOrEqual(PAS_AFFICHAGE);
    await vi.waitFor(() => expect(enFlux.querySelector('pre')?.textContent).toBe('code'), { timeout: 2000 });
  });

  it('a text caught up over several frames gains a step at every frame, not every other one', async () => {
    const images: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => images.push(f));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    // Each step seems slow to draw: the steps stay at their smallest, and the text takes several frames.
    let horloge = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (horloge += 50));
    try {
      const racine = montrer('mot '.repeat(2 * PAS_AFFICHAGE), true);
      const longueurs = [racine.textContent!.length];
      for (let i = 0; i < 3; i++) {
        for (const f of images.splice(0)) f(performance.now());
        // The frame is over once the next one is asked for: its render and effects have run by then.
        await vi.waitFor(() => expect(images.length).toBeGreaterThan(0), { timeout: 5000 });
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

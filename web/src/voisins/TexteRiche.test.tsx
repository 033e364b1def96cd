import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { analyserBlocs, TexteRiche } from './TexteRiche';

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
        { type: 'ol', items: ['un', 'deux'] },
        { type: 'ul', items: ['trois'] },
      ],
    ],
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

  it('draws each block kind, a line break between lines of a paragraph, lists numbered from 1', () => {
    const racine = montrer('# Titre\nun\r\ndeux\n\n3. a\n4. b\n```\n<i>x</i>\n```');
    expect([...racine.children].map((e) => e.tagName.toLowerCase())).toEqual(['h3', 'p', 'ol', 'pre']);
    expect(racine.querySelectorAll('p br')).toHaveLength(1);
    expect(racine.querySelector('ol')!.getAttribute('start')).toBeNull();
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
});

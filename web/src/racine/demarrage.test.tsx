import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { enTexte, stylesDemarrage } from '../../demarrage-statique';
import { Application } from './Application';
import { Demarrage } from './Demarrage';
import { utiliserPont } from '../test/pontCourant';

// The bridge never answers: the app stays on its first screen.
utiliserPont(new Promise(() => {}));

let hote: HTMLElement | null = null;

afterEach(() => {
  if (hote) render(null, hote);
  hote?.remove();
  hote = null;
});

describe('the splash written into the page', () => {
  it('is taken over by the first render without a node replaced or an attribute changed', async () => {
    const balisage = enTexte(Demarrage);
    hote = document.createElement('div');
    hote.innerHTML = balisage;
    document.body.append(hote);
    const splash = hote.firstElementChild!;
    const logo = splash.querySelector('.symbole')!;
    const attributs = (e: Element) => [...e.attributes].map((a) => `${a.name}=${a.value}`);
    const avant = [attributs(splash), attributs(logo)];

    await act(async () => {
      render(<Application />, hote!);
    });

    // A new node would restart the logo's breathing: a visible jump.
    expect(hote.firstElementChild).toBe(splash);
    expect(splash.querySelector('.symbole')).toBe(logo);
    expect([attributs(splash), attributs(logo)]).toEqual(avant);
    expect(splash.outerHTML).toBe(balisage);
  });
});

describe('stylesDemarrage', () => {
  const balisage = '<div class="a" style="fill:var(--du-balisage)"><span class="b"></span></div>';
  const feuille = [
    '@font-face{font-family:X;src:url(x.woff2)}',
    ':root{--fond:var(--bleu);--bleu:#00f;--inutile:red;--du-balisage:var(--vert);--vert:#0f0}',
    '@media (prefers-color-scheme:dark){:root:not([data-theme=light]){--fond:#000;--inutile:#111}.autre{color:red}}',
    '.a{background:var(--fond);content:"}"}',
    '.a .b,.autre{animation:respire 2s infinite}',
    '.b:before{content:""}',
    '.a:hover,.autre{color:red}',
    '.autre{animation:tourne 1s}',
    '@keyframes respire{0%{opacity:0}}',
    '@keyframes tourne{to{transform:rotate(1turn)}}',
  ].join('');

  it('keeps the rules that apply to the markup, the custom properties they use and their keyframes', () => {
    expect(stylesDemarrage(feuille, balisage)).toBe(
      [
        ':root{--fond:var(--bleu);--bleu:#00f;--du-balisage:var(--vert);--vert:#0f0}',
        '@media (prefers-color-scheme:dark){:root:not([data-theme=light]){--fond:#000}}',
        '.a{background:var(--fond);content:"}"}',
        '.a .b,.autre{animation:respire 2s infinite}',
        '.b:before{content:""}',
        '@keyframes respire{0%{opacity:0}}',
      ].join(''),
    );
  });
});

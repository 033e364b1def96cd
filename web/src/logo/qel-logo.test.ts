import { describe, expect, it, vi } from 'vitest';
import { html, hydrate, QelLogo } from './qel-logo';

const dessin = (markup: string) => {
  const vb = /viewBox="([^"]+)"/.exec(markup)![1];
  return Object.entries(QelLogo.data).find(([, d]) => d.vb === vb)![0];
};
const label = (markup: string) => /aria-label="([^"]+)"/.exec(markup)![1];

describe('QelLogo.html', () => {
  it('picks the cut by the planned size', () => {
    // The view-box tells regular and small cuts apart; the parts tell the variants apart.
    expect(html('symbol-waiting', { h: 19 })).toContain('-0.5 -0.5 148.75 97.95');
    expect(html('symbol-waiting', { h: 30 })).toContain('-0.5 -0.5 149.28 93.00');
    expect(html('symbol-waiting', { h: 30 }, { size: 'perle' })).toContain('148.75 97.95');
    expect(html('symbol-done', { w: 31 })).toContain('148.75 97.95');
    expect(html('symbol-done', {})).toContain('149.28 93.00');
    expect(dessin(html('wordmark', { h: 22 }))).toBe('wordmarkText');
    expect(dessin(html('wordmark', { h: 24 }))).toBe('wordmark');
    expect(dessin(html('wordmark', { h: 60 }, { cut: 'texte' }))).toBe('wordmarkText');
    expect(dessin(html('wordmark', {}))).toBe('wordmark');
    expect(dessin(html('lockup', { h: 50 }))).toBe('lockupText');
    expect(dessin(html('lockup', { h: 60 }))).toBe('lockup');
    expect(html('tile', { h: 32 })).not.toBe(html('tile', { h: 48 }));
    expect(html('tile', { h: 48 })).toBe(html('tile', {}, { size: 'complet' }));
    expect(html('tile', { h: 20, w: 48 })).toBe(html('tile', { h: 48 }));
  });

  it('labels each drawing and falls back to the symbol', () => {
    expect(label(html('symbol-waiting'))).toBe('Qel — votre accord est attendu');
    expect(label(html('symbol-done'))).toBe('Qel — c’est fait');
    expect(html('inconnu', { h: 10 })).toBe(html('symbol'));
    expect(label(html('inconnu'))).toBe('Qel');
  });

  it('draws the parts in order with their fills, and sizes nothing itself', () => {
    const attente = html('symbol-waiting', { h: 40 });
    expect(attente).toMatch(
      /^<svg viewBox="[^"]+" xmlns="http:\/\/www.w3.org\/2000\/svg" role="img" focusable="false" aria-label="[^"]+">/,
    );
    expect(attente).not.toMatch(/width=|height=/);
    const fills = [...attente.matchAll(/<path d="[^"]+" ([^/]+)\/>/g)].map((m) => m[1]);
    expect(fills).toEqual([
      'fill="currentColor"',
      'style="fill:var(--logo-human, var(--human, #C9601C))"',
      'style="fill:var(--logo-core, currentColor)"',
    ]);
    expect(html('symbol-done')).toContain('fill:var(--logo-done, var(--done, #15936C))');
    expect(html('lockup')).toContain('transform="translate(415.7 63.4)"');
    expect(html('tile')).toMatch(/--qel-bleu-900.*--qel-lin.*--qel-lueur-500/);
  });
});

describe('QelLogo.hydrate', () => {
  it('fills each placeholder once, with its measured height', () => {
    document.body.innerHTML =
      '<span data-logo="wordmark" style="height:22px"></span><span data-logo="symbol" data-size="perle" style="display:block"></span>';
    const [mot, symbole] = [...document.querySelectorAll<HTMLElement>('[data-logo]')];
    vi.spyOn(window, 'getComputedStyle').mockImplementation(
      (el) => ({ height: (el as HTMLElement).style.height || 'auto' }) as CSSStyleDeclaration,
    );
    hydrate();
    expect(mot.style.display).toBe('inline-flex');
    expect(symbole.style.display).toBe('block');
    expect(dessin(mot.innerHTML)).toBe('wordmarkText');
    expect(mot.getAttribute('data-logo-done')).toBe('1');
    expect(mot.querySelector('svg')!.getAttribute('style')).toBe(
      'height:100%;width:auto;display:block;overflow:visible',
    );

    mot.innerHTML = 'gardé';
    hydrate();
    expect(mot.innerHTML).toBe('gardé');
    vi.restoreAllMocks();
  });

  it('installs the window global', () => {
    expect(window.QelLogo).toBe(QelLogo);
  });
});

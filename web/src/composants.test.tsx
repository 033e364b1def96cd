import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CarteChoix, Engagement, Icone, Indicateur, Logo, useHauteurAuto } from './composants';

let hote: HTMLElement;
beforeEach(() => {
  hote = document.createElement('div');
  document.body.append(hote);
});
afterEach(() => {
  render(null, hote);
  hote.remove();
});

describe('Icone', () => {
  it.each([
    [16, '2'],
    [18, '1.9'],
    [20, '1.9'],
    [24, '1.75'],
  ])('at %i px strokes %s wide', (taille, trait) => {
    render(<Icone nom="check" taille={taille} />, hote);
    const svg = hote.querySelector('svg')!;
    expect(svg.getAttribute('stroke-width')).toBe(trait);
    expect(svg.getAttribute('width')).toBe(String(taille));
  });

  it('is an image with its title, else hidden, and never focusable', () => {
    render(<Icone nom="check" titre="Fait" className="c-fait" />, hote);
    let svg = hote.querySelector('svg')!;
    expect(svg.getAttribute('role')).toBe('img');
    expect(svg.getAttribute('aria-label')).toBe('Fait');
    expect(svg.getAttribute('class')).toBe('n-i c-fait');
    expect(svg.getAttribute('focusable')).toBe('false');
    expect(svg.innerHTML).toContain('M20 6 9 17l-5-5');

    render(<Icone nom="nulle-part" />, hote);
    svg = hote.querySelector('svg')!;
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('role')).toBeNull();
    expect(svg.getAttribute('class')).toBe('n-i');
    expect(svg.innerHTML).toBe('');
  });

  it.each(['constructor', '__proto__', 'toString', '<img src=x onerror=alert(1)>'])(
    'draws nothing for %s, which is no icon of its own',
    (nom) => {
      render(<Icone nom={nom} />, hote);
      expect(hote.querySelector('svg')!.innerHTML).toBe('');
    },
  );
});

describe('Logo', () => {
  it('places the sized markup in a span of the given height', () => {
    render(<Logo cle="wordmark" hauteur={22} className="mot" />, hote);
    const span = hote.querySelector('span')!;
    expect(span.className).toBe('mot');
    expect(span.style.height).toBe('22px');
    expect(span.style.display).toBe('inline-flex');
    const svg = span.querySelector('svg')!;
    expect(svg.getAttribute('style')).toBe('height:100%;width:auto;display:block;overflow:visible');
    expect(svg.getAttribute('viewBox')).toBe('0 0 327.00 103.20');
  });
});

describe('useHauteurAuto', () => {
  it('follows the content up to 220 px', () => {
    let hauteurContenu = 40;
    vi.spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get').mockImplementation(() => hauteurContenu);
    function Champ({ valeur }: { valeur: string }) {
      const ref = useHauteurAuto(valeur);
      return <textarea ref={ref} value={valeur} />;
    }
    act(() => render(<Champ valeur="a" />, hote));
    const champ = hote.querySelector('textarea')!;
    expect(champ.style.height).toBe('40px');
    hauteurContenu = 30 * 20;
    act(() => render(<Champ valeur={'ligne\n'.repeat(30)} />, hote));
    expect(champ.style.height).toBe('220px');
    hauteurContenu = 60;
    act(() => render(<Champ valeur="a\nb" />, hote));
    expect(champ.style.height).toBe('60px');
    // A narrower or zoomed window wraps the same text over more lines.
    hauteurContenu = 80;
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(champ.style.height).toBe('80px');
    vi.restoreAllMocks();
  });
});

describe('small pieces', () => {
  it('Indicateur is a status with three hidden dots before its text', () => {
    render(<Indicateur texte="Je réfléchis" />, hote);
    const racine = hote.firstElementChild!;
    expect(racine.getAttribute('role')).toBe('status');
    expect(racine.className).toBe('indicateur');
    expect(racine.querySelector('[aria-hidden="true"]')!.children).toHaveLength(3);
    expect(racine.textContent).toBe('Je réfléchis');
  });

  it('Engagement and CarteChoix set the type of their text, not of their title', () => {
    render(<Engagement icone="hand" titre="Accord ?" texte="Rien sans vous ?" humain />, hote);
    expect(hote.querySelector('.tuile')!.className).toBe('tuile humain');
    expect(hote.querySelector('.t-fort')!.textContent).toBe('Accord ?');
    expect(hote.querySelector('.t-sub')!.textContent).toBe('Rien sans vous\u202F?');

    const choisir = vi.fn();
    render(<CarteChoix actif={false} surChoix={choisir} titre="Local ?" texte="Le plus simple ?" />, hote);
    const carte = hote.querySelector('button')!;
    expect(carte.getAttribute('role')).toBe('radio');
    expect(carte.getAttribute('aria-checked')).toBe('false');
    expect(carte.querySelector('.t-fort')!.textContent).toBe('Local ?');
    expect(carte.querySelector('.t-sub')!.textContent).toBe('Le plus simple\u202F?');
    carte.click();
    expect(choisir).toHaveBeenCalledTimes(1);
    expect(carte.getAttribute('aria-checked')).toBe('false');
  });
});

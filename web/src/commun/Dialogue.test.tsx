import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Dialogue } from './Dialogue';

let hote: HTMLDivElement;
afterEach(() => {
  act(() => render(null, hote));
  hote.remove();
});

function monter(contenu: preact.ComponentChildren) {
  hote = document.createElement('div');
  document.body.append(hote);
  act(() => render(contenu, hote));
}

const echap = (cible: EventTarget) =>
  act(() => {
    cible.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  });

describe('Dialogue', () => {
  // A send that fails turns the focused button disabled and leaves the focus on the page's body.
  it.each([
    ['inside it', () => hote.querySelector('button')!],
    ['on the body', () => document.body],
  ])('closes on Escape with the focus %s, newest dialog first', (_cas, cible) => {
    const fermerDessous = vi.fn();
    const fermerDessus = vi.fn();
    monter(
      <>
        <Dialogue nom="Dessous" fermer={fermerDessous}>
          <button type="button">A</button>
        </Dialogue>
        <Dialogue nom="Dessus" fermer={fermerDessus}>
          <button type="button">B</button>
        </Dialogue>
      </>,
    );
    echap(cible());
    expect(fermerDessus).toHaveBeenCalledTimes(1);
    expect(fermerDessous).not.toHaveBeenCalled();
    act(() =>
      render(
        <Dialogue nom="Dessous" fermer={fermerDessous}>
          {null}
        </Dialogue>,
        hote,
      ),
    );
    echap(document.body);
    expect(fermerDessous).toHaveBeenCalledTimes(1);
    act(() => render(null, hote));
    echap(document.body);
    expect(fermerDessous).toHaveBeenCalledTimes(1);
  });
});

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

  it('keeps Tab inside, past a closed disclosure, and gives the focus back to its opener', async () => {
    monter(<button type="button">Ouvrir</button>);
    const ouvreur = hote.querySelector('button')!;
    ouvreur.focus();
    const interieur = document.createElement('div');
    document.body.append(interieur);
    act(() =>
      render(
        <Dialogue nom="Essai" fermer={() => {}} alerte>
          <button type="button">Premier</button>
          <details>
            <summary>Plus</summary>
            <input aria-label="caché" />
          </details>
          <button type="button" tabIndex={-1}>
            Radio décochée
          </button>
        </Dialogue>,
        interieur,
      ),
    );
    const nom = () => document.activeElement?.textContent;
    expect(interieur.querySelector('[role="alertdialog"]')).not.toBeNull();
    expect(nom()).toBe('Premier');
    // Shift+Tab as WebKitGTK reports it: GTK's own key, unnamed, with the Tab key's code.
    const tab = (shiftKey = false) =>
      act(() => {
        const touche = shiftKey ? { key: 'Unidentified', keyCode: 9 } : { key: 'Tab' };
        (document.activeElement ?? document.body).dispatchEvent(
          new KeyboardEvent('keydown', { ...touche, shiftKey, bubbles: true, cancelable: true }),
        );
      });
    await tab(true);
    expect(nom()).toBe('Plus');
    await tab();
    expect(nom()).toBe('Premier');
    // From the page's body (a button that went away), Tab comes back into the dialog.
    (document.activeElement as HTMLElement).blur();
    await tab();
    expect(nom()).toBe('Premier');
    act(() => render(null, interieur));
    interieur.remove();
    expect(document.activeElement).toBe(ouvreur);
  });
});

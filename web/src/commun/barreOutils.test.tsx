import { render } from 'preact';
import { useRef } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { patienter } from '../test/banc';
import { useBarreOutils } from './barreOutils';

let hote: HTMLDivElement;
afterEach(() => {
  act(() => render(null, hote));
  hote.remove();
});

// An answer's bar: its speaker becomes pause and stop while it reads; "Copier" may be unavailable.
function Barre({ lecture, copie = true }: { lecture: boolean; copie?: boolean }) {
  const barre = useRef<HTMLDivElement>(null);
  useBarreOutils(barre);
  return (
    <div role="toolbar" ref={barre}>
      {lecture ? (
        <span>
          <button type="button">Pause</button>
          <button type="button">Arrêter</button>
        </span>
      ) : (
        <button type="button">Lire</button>
      )}
      <button type="button" disabled={!copie}>
        Copier
      </button>
    </div>
  );
}

async function monter(lecture: boolean, copie = true) {
  await act(() => render(<Barre lecture={lecture} copie={copie} />, hote));
  await patienter();
}

const arrets = () => [...hote.querySelectorAll('button')].filter((b) => b.tabIndex === 0).map((b) => b.textContent);
const focalise = () => document.activeElement?.textContent;
const touche = (key: string, mods: KeyboardEventInit = {}) =>
  act(() => {
    document.activeElement!.dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }),
    );
  });
const bouton = (texte: string) => [...hote.querySelectorAll('button')].find((b) => b.textContent === texte)!;

describe('useBarreOutils', () => {
  it('is one Tab stop that the arrows, Home and End move along its controls', async () => {
    hote = document.createElement('div');
    document.body.append(hote);
    await monter(false);
    expect(arrets()).toEqual(['Lire']);
    await act(() => bouton('Lire').focus());
    for (const [key, attendu] of [
      ['ArrowRight', 'Copier'],
      ['ArrowRight', 'Copier'],
      ['ArrowLeft', 'Lire'],
      ['End', 'Copier'],
      ['Home', 'Lire'],
    ]) {
      await touche(key);
      expect([key, focalise(), arrets()]).toEqual([key, attendu, [attendu]]);
    }
    // Keys held with a modifier are the window's.
    await touche('ArrowRight', { ctrlKey: true });
    expect(focalise()).toBe('Lire');
  });

  it('keeps one stop, and the focus, as its controls change under it', async () => {
    hote = document.createElement('div');
    document.body.append(hote);
    await monter(false);
    await act(() => bouton('Lire').focus());
    // "Lire" pressed: pause and stop take its place, the focus on the first of them.
    await monter(true);
    expect(focalise()).toBe('Pause');
    expect(arrets()).toEqual(['Pause']);
    await touche('ArrowRight');
    expect(focalise()).toBe('Arrêter');
    // The reading ends: the speaker is back in the place the focus had, the stop with it.
    await monter(false);
    expect(arrets()).toHaveLength(1);
    expect(focalise()).toBe(arrets()[0]);
    // A control that turns unavailable under the focus hands it over, and is passed over.
    expect(focalise()).toBe('Copier');
    await monter(false, false);
    expect(arrets()).toEqual(['Lire']);
    expect(focalise()).toBe('Lire');
    await touche('End');
    expect(focalise()).toBe('Lire');
  });

  it('leaves alone a focus the user took elsewhere', async () => {
    hote = document.createElement('div');
    document.body.append(hote);
    const ailleurs = document.createElement('input');
    document.body.append(ailleurs);
    await monter(false);
    await act(() => bouton('Lire').focus());
    await act(() => ailleurs.focus());
    await monter(true);
    expect(document.activeElement).toBe(ailleurs);
    ailleurs.remove();
  });
});

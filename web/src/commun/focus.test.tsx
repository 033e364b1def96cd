import { render } from 'preact';
import { useRef } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { useFocusRetenu } from './focus';

let hote: HTMLDivElement;
afterEach(() => {
  act(() => render(null, hote));
  hote.remove();
});

// "Installer" turns disabled while it checks, then gives way to "Annuler".
function Zone({ etape }: { etape: 'pret' | 'verification' | 'en-cours' }) {
  const zone = useRef<HTMLDivElement>(null);
  useFocusRetenu(zone, (z) => z.querySelector<HTMLElement>('.suite'));
  return (
    <div ref={zone}>
      {etape === 'en-cours' ? (
        <button type="button" class="suite">
          Annuler
        </button>
      ) : (
        <button type="button" disabled={etape === 'verification'}>
          Installer
        </button>
      )}
    </div>
  );
}

describe('useFocusRetenu', () => {
  it.each([
    ['the focus fell to the body, as WebKit lets it fall from a disabled button', true, 'Annuler'],
    ['the user moved the focus elsewhere', false, 'Ailleurs'],
  ])('when %s', async (_cas, tombe, attendu) => {
    hote = document.createElement('div');
    document.body.append(hote);
    const ailleurs = document.createElement('button');
    ailleurs.textContent = 'Ailleurs';
    hote.before(ailleurs);
    act(() => render(<Zone etape="pret" />, hote));
    hote.querySelector('button')!.focus();
    // WebKit lets the focus fall as the button turns disabled, before the screen's effects run.
    if (tombe) (document.activeElement as HTMLElement).blur();
    else ailleurs.focus();
    act(() => render(<Zone etape="verification" />, hote));
    act(() => render(<Zone etape="en-cours" />, hote));
    expect(document.activeElement?.textContent).toBe(attendu);
    ailleurs.remove();
  });
});

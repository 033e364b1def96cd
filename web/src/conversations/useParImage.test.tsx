import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it } from 'vitest';
import type { ElementFil } from './formes';
import { creerMagasin } from '../magasin';
import { useParImage } from './useParImage';

const info = (id: string): ElementFil => ({ type: 'info', id, texte: id, t: 0 });
const conversation = creerMagasin<{ fil: readonly ElementFil[] | undefined }>({ fil: undefined });
let rendus = 0;

function Vue() {
  const fil = useParImage(conversation, (e) => e.fil);
  rendus++;
  return <p>{fil ? fil.map((el) => el.id).join(',') : 'non lu'}</p>;
}

const image = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
const ajouter = (id: string) => conversation.changer((e) => ({ fil: [...(e.fil ?? []), info(id)] }));

afterEach(() => {
  render(null, document.body);
  conversation.reinitialiser();
});

it('draws the first change without waiting for a frame, and the changes of a busy frame together at its end', async () => {
  await act(() => render(<Vue />, document.body));
  await image();
  expect(document.body.textContent).toBe('non lu');

  // A thread just read is drawn at once: the frame that follows already shows it.
  await act(() => ajouter('a'));
  expect(document.body.textContent).toBe('a');

  // More changes within that frame wait for it and are drawn in one render.
  const avant = rendus;
  await act(() => {
    ajouter('b');
    ajouter('c');
  });
  expect(document.body.textContent).toBe('a');
  await image();
  expect(document.body.textContent).toBe('a,b,c');
  expect(rendus - avant).toBe(1);

  // A quiet frame later, the next change is drawn at once again.
  await image();
  await act(() => ajouter('d'));
  expect(document.body.textContent).toBe('a,b,c,d');
});

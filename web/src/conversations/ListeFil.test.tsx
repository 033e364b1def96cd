import { render } from 'preact';
import { useRef } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ElementFil } from './formes';
import { ListeFil, PAR_IMAGE, PAR_IMAGE_DEBUT, PREMIERS } from './ListeFil';

const info = (id: string): ElementFil => ({ type: 'info', id, texte: id, t: 0 });
const fil = (n: number, prefixe = 'e') => Array.from({ length: n }, (_, i) => info(`${prefixe}${i}`));

function Zone({ elements }: { elements: readonly ElementFil[] }) {
  const zone = useRef<HTMLDivElement>(null);
  return (
    <div class="fil defile" ref={zone}>
      <div class="fil-interieur">
        <ListeFil fil={elements} accords={[]} surLien={() => {}} zone={zone} />
      </div>
    </div>
  );
}

// happy-dom lays nothing out: in the thread's area each drawn element counts 50 px, and the area is 400 px high.
const HAUTEUR = 50;
const VISIBLE = 400;
const proprietes = ['clientHeight', 'scrollHeight', 'scrollTop'] as const;
const descripteur = (nom: string) => {
  for (let o: object | null = HTMLElement.prototype; o; o = Object.getPrototypeOf(o) as object | null) {
    const d = Object.getOwnPropertyDescriptor(o, nom);
    if (d) return d;
  }
  throw new Error(nom);
};
const originales = proprietes.map((nom) => [nom, Object.getOwnPropertyDescriptor(HTMLElement.prototype, nom)] as const);
const hauts = new WeakMap<Element, number>();

beforeEach(() => {
  const dans = (z: Element) => z.classList.contains('fil');
  const hauteur = (z: Element) => z.querySelectorAll('.t-sub').length * HAUTEUR;
  const [client, defil, haut] = proprietes.map(descripteur);
  Object.defineProperties(HTMLElement.prototype, {
    clientHeight: {
      configurable: true,
      get(this: Element) {
        return dans(this) ? VISIBLE : client.get!.call(this);
      },
    },
    scrollHeight: {
      configurable: true,
      get(this: Element) {
        return dans(this) ? hauteur(this) : defil.get!.call(this);
      },
    },
    scrollTop: {
      configurable: true,
      get(this: Element) {
        return dans(this) ? (hauts.get(this) ?? 0) : haut.get!.call(this);
      },
      set(this: Element, v: number) {
        if (dans(this)) hauts.set(this, Math.max(0, Math.min(v, hauteur(this) - VISIBLE)));
        else haut.set!.call(this, v);
      },
    },
  });
});

let hote: HTMLElement | null = null;
afterEach(() => {
  if (hote) act(() => render(null, hote!));
  hote?.remove();
  hote = null;
  for (const [nom, d] of originales)
    if (d) Object.defineProperty(HTMLElement.prototype, nom, d);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[nom];
});

function montrer(elements: readonly ElementFil[]) {
  hote?.remove();
  hote = document.createElement('div');
  document.body.append(hote);
  const h = hote;
  act(() => render(<Zone elements={elements} />, h));
  const zone = () => h.querySelector('.fil') as HTMLElement;
  return {
    zone,
    ids: () => [...h.querySelectorAll('.t-sub')].map((p) => p.textContent),
    changer: (e: readonly ElementFil[]) => act(() => render(<Zone elements={e} />, h)),
  };
}

async function image(): Promise<void> {
  await act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
}

describe('a long thread', () => {
  // The area is 400 px high: the first frame draws steps of PREMIERS until they make 600 px.
  const OUVERTS = 20;
  it('opens at its end with one screen and a half, adds older ones above near the top, the place kept', async () => {
    const v = montrer(fil(200));
    expect(v.ids()).toEqual(
      fil(200)
        .slice(-OUVERTS)
        .map((e) => e.id),
    );
    expect(v.zone().scrollTop).toBe(OUVERTS * HAUTEUR - VISIBLE);

    // Near the top once painted: a step is added, the reader kept where they were; then far from it, nothing.
    const premier = v.zone().querySelector('.t-sub')!;
    for (let i = 0; i < 3; i++) await image();
    expect(v.ids()).toHaveLength(OUVERTS + PAR_IMAGE);
    expect(v.zone().scrollTop).toBe(OUVERTS * HAUTEUR - VISIBLE + PAR_IMAGE * HAUTEUR);
    expect(v.zone().querySelectorAll('.t-sub')[PAR_IMAGE]).toBe(premier);

    v.zone().scrollTop = 300;
    v.zone().dispatchEvent(new Event('scroll'));
    await image();
    expect(v.ids()).toHaveLength(OUVERTS + 2 * PAR_IMAGE);
    expect(v.ids()[0]).toBe(`e${200 - OUVERTS - 2 * PAR_IMAGE}`);
    expect(v.zone().scrollTop).toBe(300 + PAR_IMAGE * HAUTEUR);
    await image();
    expect(v.ids()).toHaveLength(OUVERTS + 2 * PAR_IMAGE);
  });

  it('adds a step a frame while the reader goes on up, down to the first; Home draws all and goes to it', async () => {
    const v = montrer(fil(100));
    for (let i = 0; i < 4; i++) {
      v.zone().scrollTop = 0;
      v.zone().dispatchEvent(new Event('scroll'));
      await image();
    }
    expect(v.ids()).toEqual(fil(100).map((e) => e.id));

    const w = montrer(fil(500, 'h'));
    for (let i = 0; i < 3; i++) await image();
    w.zone().scrollTop = 1000;
    w.zone().dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
    await image();
    // The reader stays where they were while the steps are drawn, and goes to the first once it is.
    expect(w.ids()).toHaveLength(OUVERTS + PAR_IMAGE + PAR_IMAGE_DEBUT);
    expect(w.zone().scrollTop).toBe(1000 + PAR_IMAGE_DEBUT * HAUTEUR);
    await image();
    await image();
    expect(w.ids()).toHaveLength(500);
    expect(w.zone().scrollTop).toBe(0);
  });

  it('keeps what it drew when history arrives before it or the key changes; another conversation opens at its end', async () => {
    const tape = [info('moi-tape')];
    const v = montrer(tape);
    const bulle = v.zone().querySelector('.t-sub');
    // The thread read after the user typed: its history goes before the typed message, which stays drawn.
    v.changer([...fil(300), ...tape]);
    expect(v.ids()).toEqual(['moi-tape']);
    expect(v.zone().querySelector('.t-sub')).toBe(bulle);
    v.changer([...fil(300), ...tape, info('qel-reponse')]);
    expect(v.ids()).toEqual(['moi-tape', 'qel-reponse']);

    v.changer(fil(300, 'autre'));
    expect(v.ids()).toEqual(
      fil(300, 'autre')
        .slice(-OUVERTS)
        .map((e) => e.id),
    );
    expect(v.zone().scrollTop).toBe(OUVERTS * HAUTEUR - VISIBLE);
    // The first screen is painted alone: older elements come from the frame after.
    await image();
    expect(v.ids()).toHaveLength(OUVERTS);
    await image();
    expect(v.ids()).toHaveLength(OUVERTS + PAR_IMAGE);

    // A short thread is drawn whole at once.
    v.changer(fil(PREMIERS + 3, 'court'));
    expect(v.ids()).toEqual(fil(PREMIERS + 3, 'court').map((e) => e.id));
  });
});

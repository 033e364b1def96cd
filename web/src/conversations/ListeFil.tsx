// The elements of a thread, drawn from its end: a conversation of thousands of messages opens with just enough of
// its latest ones to fill the screen, and older ones are added above, a few each frame from the frame after, while
// the reader is near the top of what is drawn, with the reader's place kept. Once drawn an element stays (its
// identity and its own state with it) until another conversation is shown. A conversation opened again in the
// same window comes back where the reader left it, unless they were following its end.
import { useEffect, useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import type { RefObject } from 'preact';
import type { Accord, ElementFil as Element } from './formes';
import { ElementFil, type SurReessayer } from './ElementFil';
import type { SurLien } from './TexteRiche';
import { SUIVI_PX } from './useSuiviDuBas';

// The first frame draws the latest elements by steps of this many until they fill the area and half of it again:
// each answer drawn costs the opening about half a millisecond, and the smallest element is a line high.
export const PREMIERS = 10;
const PLEIN = 1.5;
export const PAR_IMAGE = 30;
// Home: larger steps, the reader kept in place until the first message is drawn, then taken to it; one frame
// holding the whole of a long thread would freeze the page for seconds.
export const PAR_IMAGE_DEBUT = 250;
// The event on the scrolling area that asks for every older element to be drawn.
export const CHARGER_TOUT = 'qel-charger-tout';
// Near the top: less than this many heights of the area left above what is on screen.
const ECRANS_AVANT = 2;

interface Ancre {
  id: string | null;
  index: number;
}

// Where the reader left each conversation shown in this window: the first element drawn, the scroll offset from
// it, and whether they were following the end (they then come back to the end, with what arrived meanwhile).
interface Place {
  debut: string;
  haut: number;
  bas: boolean;
}
const places = new Map<string, Place>();

export interface ProprietesListeFil {
  fil: readonly Element[];
  accords: readonly Accord[];
  surLien: SurLien;
  // "Réessayer" of the error cards; null while a new attempt cannot be sent.
  surReessayer?: SurReessayer | null;
  // The scrolling area that holds the list.
  zone: RefObject<HTMLElement | null>;
  // The conversation's key, under which the reader's place is kept.
  cle?: string;
}

const editable = (cible: EventTarget | null) =>
  cible instanceof HTMLElement && (cible.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(cible.tagName));

// What the list keeps between its drawings, shared with the steps that draw older elements.
interface Memoire {
  ancre: RefObject<Ancre>;
  avant: RefObject<{ hauteur: number; haut: number } | null>;
  versLeDebut: RefObject<boolean>;
  tout: RefObject<boolean>;
  suivant: RefObject<() => void>;
  apresImage: RefObject<() => void>;
  courant: RefObject<readonly Element[]>;
  cleRef: RefObject<string | undefined>;
  redessiner: (n: number) => void;
}

// The first element to draw: the anchor's while it is still in the thread; else, for a thread opened (again), its
// last elements, or the reader's kept place when they had left its end.
function premierDessine(fil: readonly Element[], a: Ancre, cle: string | undefined) {
  let debut = a.index;
  let ouverture = false;
  // Opened again where the reader left it: the same elements drawn, at the same offset.
  let retour: number | null = null;
  if (a.id === null || fil[a.index]?.id !== a.id) {
    const i = a.id === null ? -1 : fil.findIndex((el) => el.id === a.id);
    ouverture = i < 0;
    debut = ouverture ? Math.max(0, fil.length - PREMIERS) : i;
    const place = ouverture && cle !== undefined ? places.get(cle) : undefined;
    const reprise = place && !place.bas ? fil.findIndex((el) => el.id === place.debut) : -1;
    if (reprise >= 0) {
      debut = reprise;
      retour = place!.haut;
    }
  }
  return { debut, ouverture, retour };
}

// Older elements drawn a step a frame while the reader is near the top, on Home and for the find bar; the
// reader's place noted as they move.
function useAjoutsParImage(zone: RefObject<HTMLElement | null>, m: Memoire) {
  const { ancre, avant, versLeDebut, tout, suivant, apresImage, courant, cleRef, redessiner } = m;
  useEffect(() => {
    const z = zone.current;
    if (!z) return;
    let image: number | null = null;
    const ajouter = () => {
      image = null;
      const { index } = ancre.current;
      const debut = versLeDebut.current || tout.current;
      if (index === 0) tout.current = false;
      if (index === 0 || (!debut && z.scrollTop >= z.clientHeight * ECRANS_AVANT)) return;
      const nouveau = Math.max(0, index - (debut ? PAR_IMAGE_DEBUT : PAR_IMAGE));
      avant.current = { hauteur: z.scrollHeight, haut: z.scrollTop };
      ancre.current = { id: courant.current[nouveau].id, index: nouveau };
      redessiner(0);
    };
    const planifier = () => {
      image ??= requestAnimationFrame(ajouter);
    };
    // What a frame's callbacks add is painted with it: the first screen goes alone, the older elements after,
    // whatever step was asked for before.
    apresImage.current = () => {
      if (image !== null) cancelAnimationFrame(image);
      image = requestAnimationFrame(() => {
        image = null;
        planifier();
      });
    };
    // Home goes to the conversation's first message, not to the first one drawn.
    const clavier = (e: KeyboardEvent) => {
      if (e.key !== 'Home' || ancre.current.index === 0 || editable(e.target)) return;
      if (!(e.target instanceof Node) || !(e.target === document.body || z.contains(e.target))) return;
      versLeDebut.current = true;
      planifier();
    };
    // The find bar asks for the whole thread, drawn in large steps with the reader kept in place.
    const toutCharger = () => {
      tout.current = true;
      planifier();
    };
    // The reader's place, kept as they move (and as the thread moves them): the one of the moment they leave.
    const noter = () => {
      const c = cleRef.current;
      const id = ancre.current.id;
      if (c === undefined || id === null) return;
      places.set(c, { debut: id, haut: z.scrollTop, bas: z.scrollHeight - z.scrollTop - z.clientHeight < SUIVI_PX });
    };
    suivant.current = planifier;
    z.addEventListener(CHARGER_TOUT, toutCharger);
    z.addEventListener('scroll', planifier, { passive: true });
    z.addEventListener('scroll', noter, { passive: true });
    document.addEventListener('keydown', clavier);
    planifier();
    return () => {
      suivant.current = () => {};
      apresImage.current = () => {};
      z.removeEventListener('scroll', planifier);
      z.removeEventListener('scroll', noter);
      z.removeEventListener(CHARGER_TOUT, toutCharger);
      document.removeEventListener('keydown', clavier);
      if (image !== null) cancelAnimationFrame(image);
    };
  }, [zone]);
}

export function ListeFil({ fil, accords, surLien, surReessayer = null, zone, cle }: ProprietesListeFil) {
  const [, redessiner] = useReducer((n: number) => n + 1, 0);
  // The first element drawn, by id: the thread may grow at its end, gain what was read before it (a thread
  // loaded after a message was typed) or change its key, and the same elements stay drawn.
  const ancre = useRef<Ancre>({ id: null, index: 0 });
  // The area's height and position before older elements were added above, to put the reader back.
  const avant = useRef<{ hauteur: number; haut: number } | null>(null);
  const versLeDebut = useRef(false);
  // Opening: the first frame's elements are still being drawn, by steps, until they fill the area.
  const remplissage = useRef(false);
  const tout = useRef(false);
  const suivant = useRef<() => void>(() => {});
  const apresImage = useRef<() => void>(() => {});
  const courant = useRef(fil);
  courant.current = fil;
  const cleRef = useRef(cle);
  cleRef.current = cle;

  const { debut, ouverture, retour } = premierDessine(fil, ancre.current, cle);
  ancre.current = { id: fil[debut]?.id ?? null, index: debut };

  useLayoutEffect(() => {
    const z = zone.current;
    if (!z) return;
    const place = avant.current;
    avant.current = null;
    // How many older elements are not drawn yet, for the find bar, which finds only what is drawn.
    z.dataset.restants = String(debut);
    if (retour !== null) {
      versLeDebut.current = false;
      remplissage.current = false;
      z.scrollTop = retour;
      if (debut > 0) apresImage.current();
      return;
    }
    // Another conversation opens at its end, at once: the older messages are not scrolled through.
    if (ouverture || remplissage.current) {
      versLeDebut.current = false;
      z.scrollTop = z.scrollHeight;
      remplissage.current = debut > 0 && z.scrollHeight < z.clientHeight * PLEIN;
      if (remplissage.current) {
        // Rendered before this frame is painted.
        const i = Math.max(0, debut - PREMIERS);
        ancre.current = { id: fil[i].id, index: i };
        redessiner(0);
      } else if (debut > 0) apresImage.current();
      return;
    }
    if (versLeDebut.current && debut === 0) {
      versLeDebut.current = false;
      z.scrollTop = 0;
    } else if (place) z.scrollTop = place.haut + z.scrollHeight - place.hauteur;
    if (debut > 0) suivant.current();
  });

  useAjoutsParImage(zone, { ancre, avant, versLeDebut, tout, suivant, apresImage, courant, cleRef, redessiner });

  return (
    <>
      {fil.slice(debut).map((el) => (
        <ElementFil key={el.id} el={el} accords={accords} surLien={surLien} surReessayer={surReessayer} />
      ))}
    </>
  );
}

// When the user last typed in the page (a key pressed, text entered or composed). Work that only decorates the
// page (an animation) or catches up with a text (a long answer drawn over several frames) leaves the next frames
// to what was typed: a key is drawn in the frame that follows it, not after a frame of that work.
export const SAISIE_RECENTE_MS = 150;
// A user who typed this recently is typing still: the next key may come at any time.
export const SAISIE_EN_COURS_MS = 2000;

let derniere = Number.NEGATIVE_INFINITY;
let ecoute = false;

const noter = () => {
  derniere = performance.now();
};

// Whether the user typed less than `delai` ms before `instant` (a frame's time, or now). The page is listened to
// from the first question on.
export function saisieRecente(instant = performance.now(), delai = SAISIE_RECENTE_MS): boolean {
  if (!ecoute && typeof document !== 'undefined') {
    ecoute = true;
    for (const type of ['keydown', 'input', 'compositionupdate'])
      document.addEventListener(type, noter, { capture: true, passive: true });
  }
  return instant - derniere < delai;
}

// Ctrl+Z undoes what was just typed in the field that has the focus; otherwise the last deletion or archiving while
// its toast offers it, wherever the focus is, also in a field the page itself put the focus in (the sidebar's
// filter, once its last row is archived). The engine binds no key to a field's own undo: the page runs it.
export const editable = (cible: EventTarget | null): cible is HTMLElement =>
  cible instanceof HTMLElement && (cible.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(cible.tagName));

const valeur = (champ: HTMLElement) =>
  champ instanceof HTMLInputElement || champ instanceof HTMLTextAreaElement ? champ.value : (champ.textContent ?? '');

// The engine's own history of the page's edits, one for the whole page.
const possible = (commande: 'undo' | 'redo') =>
  typeof document.queryCommandEnabled === 'function' && document.queryCommandEnabled(commande);

export interface SuiviSaisies {
  // Whether Ctrl+Z in `cible` is for its typing: the field typed in last, with an edit the engine can undo, made
  // since the toast that offers an undo when one does, and not yet undone back to what it held then.
  aAnnuler(cible: EventTarget | null): boolean;
  // Undoes or redoes the typing in the field that has the focus; false when there is nothing to.
  annulerSaisie(cible: EventTarget | null): boolean;
  retablirSaisie(cible: EventTarget | null): boolean;
  arreter(): void;
}

// `offre`: the toast whose undo Ctrl+Z would run now, or null. Each field's value is noted before its first edit
// while that toast shows (an undo or redo of the engine's own history is no edit).
export function suivreSaisies(offre: () => number | null): SuiviSaisies {
  const avant = new WeakMap<HTMLElement, { offre: number; valeur: string }>();
  let derniere: HTMLElement | null = null;
  const noter = (e: Event) => {
    const champ = e.target;
    if (!editable(champ) || (e as InputEvent).inputType?.startsWith('history')) return;
    derniere = champ;
    const o = offre();
    if (o !== null && avant.get(champ)?.offre !== o) avant.set(champ, { offre: o, valeur: valeur(champ) });
  };
  document.addEventListener('beforeinput', noter, true);
  const suivi: SuiviSaisies = {
    aAnnuler(cible) {
      if (!editable(cible) || cible !== derniere || !possible('undo')) return false;
      const o = offre();
      if (o === null) return true;
      const note = avant.get(cible);
      return note !== undefined && note.offre === o && note.valeur !== valeur(cible);
    },
    annulerSaisie: (cible) => suivi.aAnnuler(cible) && document.execCommand('undo'),
    retablirSaisie: (cible) =>
      editable(cible) && cible === derniere && possible('redo') && document.execCommand('redo'),
    arreter: () => document.removeEventListener('beforeinput', noter, true),
  };
  return suivi;
}

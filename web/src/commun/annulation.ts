// Ctrl+Z undoes the last deletion or archiving while its toast offers it, wherever the focus is, also in a field
// the page itself put the focus in (the sidebar's filter, once its last row is archived). A field edited since the
// toast came keeps Ctrl+Z for that typing, until it is undone back to what the field held then.
export const editable = (cible: EventTarget | null): cible is HTMLElement =>
  cible instanceof HTMLElement && (cible.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(cible.tagName));

const valeur = (champ: HTMLElement) =>
  champ instanceof HTMLInputElement || champ instanceof HTMLTextAreaElement ? champ.value : (champ.textContent ?? '');

export interface SuiviSaisies {
  // Whether `cible` is a field that holds typing of its own to undo since the toast `offre` came.
  aAnnuler(cible: EventTarget | null): boolean;
  arreter(): void;
}

// `offre`: the toast whose undo Ctrl+Z would run now, or null. Each field's value is noted before its first edit
// while that toast shows (an undo of the engine's own history is no edit).
export function suivreSaisies(offre: () => number | null): SuiviSaisies {
  const avant = new WeakMap<HTMLElement, { offre: number; valeur: string }>();
  const noter = (e: Event) => {
    const champ = e.target;
    const o = offre();
    if (o === null || !editable(champ) || (e as InputEvent).inputType?.startsWith('history')) return;
    if (avant.get(champ)?.offre !== o) avant.set(champ, { offre: o, valeur: valeur(champ) });
  };
  document.addEventListener('beforeinput', noter, true);
  return {
    aAnnuler(cible) {
      if (!editable(cible)) return false;
      const note = avant.get(cible);
      return note !== undefined && note.offre === offre() && note.valeur !== valeur(cible);
    },
    arreter: () => document.removeEventListener('beforeinput', noter, true),
  };
}

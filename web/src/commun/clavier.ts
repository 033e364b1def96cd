// A group of radio buttons is one Tab stop, its checked radio (the first when none is); the arrow keys move to
// the next or previous radio, round the group, and check it, as a native group does.
const PAS: Readonly<Record<string, number>> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

export function deplacerDansGroupe(e: KeyboardEvent): void {
  const pas = PAS[e.key];
  if (!pas || e.altKey || e.ctrlKey || e.metaKey || !(e.currentTarget instanceof HTMLElement)) return;
  const radios = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')];
  const i = radios.indexOf(document.activeElement as HTMLElement);
  if (i < 0) return;
  e.preventDefault();
  const suivant = radios[(i + pas + radios.length) % radios.length];
  suivant.focus();
  suivant.click();
}

// The radio's place in the Tab order: the checked one, or the first of a group where none is.
export function tabulationRadio(coche: boolean, premier: boolean, aucunCoche: boolean): 0 | -1 {
  return coche || (premier && aucunCoche) ? 0 : -1;
}

// Arrow keys move the focus between the radio buttons of a group; choosing stays with Space or Enter,
// since some choices act at once.
const PAS: Readonly<Record<string, number>> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

export function deplacerDansGroupe(e: KeyboardEvent): void {
  const pas = PAS[e.key];
  if (!pas || !(e.currentTarget instanceof HTMLElement)) return;
  const radios = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')];
  const i = radios.indexOf(document.activeElement as HTMLElement);
  if (i < 0) return;
  e.preventDefault();
  radios[(i + pas + radios.length) % radios.length].focus();
}

// A tooltip given only while the pointer is on the element: a title always there would also be what assistive
// technologies read as the element's description, which here repeats its name. With `coupe`, only while the text is
// cut with an ellipsis (`true`: the element's own; a selector: that part of it): the tooltip shows it whole.
export function infobulleSurvol(texte: string, coupe?: string | true) {
  return {
    onPointerEnter: (e: PointerEvent) => {
      const el = e.currentTarget as HTMLElement;
      const cible = typeof coupe === 'string' ? (el.querySelector<HTMLElement>(coupe) ?? el) : el;
      if (coupe === undefined || cible.scrollWidth > cible.clientWidth + 1) el.title = texte;
      else el.removeAttribute('title');
    },
    onPointerLeave: (e: PointerEvent) => (e.currentTarget as HTMLElement).removeAttribute('title'),
  };
}

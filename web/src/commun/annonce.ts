// What a screen reader hears wherever the focus is: short confirmations ("Copié"), Qel's state, an approval asked
// for. WebKitGTK tells assistive technologies of the nodes added to a live region, never of text replaced in
// place: each announcement is a new node, taken away once it has been heard. One region per urgency for the whole
// page: a region per button would put thousands of out-of-flow elements in a long thread.
export type Urgence = 'polite' | 'assertive';

const regions = new Map<Urgence, HTMLElement>();
const minuteries = new Map<Urgence, ReturnType<typeof setTimeout>>();

function region(urgence: Urgence): HTMLElement {
  const existante = regions.get(urgence);
  if (existante?.isConnected) return existante;
  const r = document.createElement('div');
  r.className = `sr-only annonces-page ${urgence}`;
  // The urgent region is no alert: nothing is wrong when an approval is asked for.
  if (urgence === 'polite') r.setAttribute('role', 'status');
  r.setAttribute('aria-live', urgence);
  document.body.append(r);
  regions.set(urgence, r);
  return r;
}

// The regions in place before anything is said: a region created with its first words is not yet watched.
export function preparerAnnonces(): void {
  if (typeof document === 'undefined') return;
  region('polite');
  region('assertive');
}

export function annoncer(texte: string, dureeMs: number, urgence: Urgence = 'polite'): void {
  if (typeof document === 'undefined' || texte === '') return;
  const noeud = document.createElement('p');
  noeud.textContent = texte;
  region(urgence).replaceChildren(noeud);
  clearTimeout(minuteries.get(urgence));
  minuteries.set(
    urgence,
    setTimeout(() => noeud.remove(), dureeMs),
  );
}

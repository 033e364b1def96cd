// What the user chooses on an approval's desktop notification: "Autoriser une fois" and "Refuser" answer as the
// card's buttons do; a click on the notification itself brings the window forward, on the card.
import { MOTS } from '../commandes.gen';
import type { Accord } from '../depot';
import { depot } from '../depot';
import { rendreFocusApres } from '../commun/focus';
import { champCompositeur } from '../conversations/Compositeur';
import { repondreAccord } from '../conversations/conversations';
import type { ActionAccord, ActionNotification } from '../types';

// A click on the notification itself rather than on one of its buttons.
export const ACTION_OUVRIR: ActionAccord = 'default';

let surMontrer: ((accord: Accord) => void) | null = null;

// The window shows an approval's conversation and puts the focus on its card (set while the window is there).
export function definirSurMontrerAccord(rappel: ((accord: Accord) => void) | null): void {
  surMontrer = rappel;
}

async function premierPlan(): Promise<void> {
  const { invoke } = await import('../coquille/core');
  await invoke('plugin:window|set_focus');
}

export function recevoirActionNotification({ idAccord, action }: ActionNotification): void {
  const accord = depot.lire().accords.find((a) => a.id === idAccord);
  if (!accord) return;
  if (action === ACTION_OUVRIR) {
    premierPlan().catch(() => {});
    surMontrer?.(accord);
    return;
  }
  // Answered meanwhile (in the window, or from an earlier notification), or a choice this request does not offer.
  const choix = MOTS.ChoixAccord.find((c) => c === action && accord.choix.includes(c));
  if (accord.statut !== 'attente' || !choix) return;
  // The card, replaced by its answer, may have had the focus: it goes to the composer, as from the card's buttons.
  void repondreAccord(accord, choix).then(() => rendreFocusApres(champCompositeur));
}

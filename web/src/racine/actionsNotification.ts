// What the user chooses on a desktop notification: on an approval's, "Autoriser une fois" and "Refuser" answer as
// the card's buttons do, and a click on the notification itself brings the window forward, on the card; a click on
// a task's end brings it forward on the task's conversation.
import { MOTS } from '../commandes.gen';
import type { Accord } from '../conversations/formes';
import { vueOuvertes } from '../conversations/ouvertes';
import { rendreFocusApres } from '../commun/focus';
import { champCompositeur } from '../conversations/Compositeur';
import { controleurDeTache } from '../conversations/conversations';
import type { ActionAccord, ActionNotification } from '../types';

// A click on the notification itself rather than on one of its buttons.
export const ACTION_OUVRIR: ActionAccord = 'default';

let surMontrer: ((accord: Accord) => void) | null = null;
let surMontrerConversation: ((cle: string) => void) | null = null;

// The window shows an approval's conversation and puts the focus on its card (set while the window is there).
export function definirSurMontrerAccord(rappel: ((accord: Accord) => void) | null): void {
  surMontrer = rappel;
}

// The window shows a conversation (set while the window is there).
export function definirSurMontrerConversation(rappel: ((cle: string) => void) | null): void {
  surMontrerConversation = rappel;
}

async function premierPlan(): Promise<void> {
  const { invoke } = await import('../coquille/core');
  await invoke('plugin:window|set_focus');
}

export function recevoirActionNotification({ idAccord, action, conversation }: ActionNotification): void {
  if (conversation !== undefined) {
    if (action !== ACTION_OUVRIR) return;
    premierPlan().catch(() => {});
    surMontrerConversation?.(conversation);
    return;
  }
  const accord = vueOuvertes.lire().accords.find((a) => a.id === idAccord);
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
  void controleurDeTache(accord.runId)
    .repondreAccord(accord, choix)
    .then(() => rendreFocusApres(champCompositeur));
}

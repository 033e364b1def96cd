// Open conversations as their own runs would have left them: threads by key, runs and approvals each in the
// conversation they name.
import { enLot } from '../depot';
import type { Accord, ElementFil, Tache } from '../conversations/formes';
import { modifierConversation } from '../conversations/controleur';
import { fermerOuvertes, vueOuvertes } from '../conversations/ouvertes';

export interface Ouvertes {
  fils?: Readonly<Record<string, readonly ElementFil[]>>;
  taches?: Readonly<Record<string, Tache>> | readonly Tache[];
  accords?: readonly Accord[];
}

// Added to what the conversations hold; a run given again replaces the one of the same id.
export function poserOuvertes({ fils = {}, taches = [], accords = [] }: Ouvertes): void {
  for (const [cle, fil] of Object.entries(fils)) modifierConversation(cle, (e) => ({ ...e, fil }));
  for (const t of Object.values(taches))
    modifierConversation(t.cleFil, (e) => ({ ...e, taches: { ...e.taches, [t.runId]: t } }));
  for (const a of accords) modifierConversation(a.cleFil, (e) => ({ ...e, accords: [...e.accords, a] }));
}

// No conversation open: what they held goes with them.
export const viderOuvertes = fermerOuvertes;

// The open conversations hold this and nothing else; the screens hear of it as one change.
export const remplacerOuvertes = (ouvertes: Ouvertes): void =>
  enLot(() => {
    viderOuvertes();
    poserOuvertes(ouvertes);
  });

// The threads the open conversations hold, by key (those not read yet left out).
export function filsOuverts(): Record<string, readonly ElementFil[]> {
  const fils: Record<string, readonly ElementFil[]> = {};
  for (const o of vueOuvertes.lire().objets) {
    const { cle, fil } = o.etat();
    if (fil !== undefined) fils[cle] = fil;
  }
  return fils;
}

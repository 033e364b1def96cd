// Store functions of the conversations that the window layout and the provider need.
import { modifierDepot, nouvelleCle } from '../depot';
import type { Accord } from '../depot';

export function nouvelleConversation(): void {
  modifierDepot((e) => ({ ...e, courant: nouvelleCle() }));
}

export function ouvrirConversation(cle: string): void {
  modifierDepot((e) => ({ ...e, courant: e.alias[cle] ?? cle }));
}

export function titreConversation(c: { titre?: string | null; apercu?: string | null }): string {
  return c.titre || c.apercu || 'Conversation';
}

// The run-event fold calls it once per new approval request.
let surAccordDemande: ((accord: Accord) => void) | null = null;

export function definirSurAccordDemande(rappel: ((accord: Accord) => void) | null): void {
  surAccordDemande = rappel;
}

export function signalerAccordDemande(accord: Accord): void {
  surAccordDemande?.(accord);
}

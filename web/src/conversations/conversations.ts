// The conversations' part of the store and their commands: what the window layout, the provider and the
// sidebar need.
import { modifierDepot, nouvelleCle } from '../depot';
import type { Accord } from '../depot';
import type { ChangementsConversation } from '../pont';
import { pontPret } from '../session';
import type { CapacitesConversations, Conversation, ResultatRecherche } from '../types';

export type FormatExport = 'markdown' | 'json';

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

// The conversation commands the sidebar sends; the screens render what comes back.
export const capacitesConversations = (): Promise<CapacitesConversations> => pontPret().capacitesConversations();

export const listerArchivees = (): Promise<Conversation[]> => pontPret().listerArchivees();

export const rechercherConversations = (texte: string, archivees: boolean): Promise<ResultatRecherche[]> =>
  pontPret().rechercherConversations(texte, archivees);

export const modifierConversation = (id: string, changements: ChangementsConversation): Promise<Conversation> =>
  pontPret().modifierConversation(id, changements);

export const exporterConversation = (id: string, format: FormatExport): Promise<string> =>
  pontPret().exporterConversation(id, format);

export const afficherFichier = (chemin: string): Promise<unknown> => pontPret().ouvrir('fichier', chemin);

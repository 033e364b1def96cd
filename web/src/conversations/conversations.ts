// The conversations feature: which conversation is on screen, and every command it sends. Each open conversation
// is one object (controleur.ts, found in ouvertes.ts) that owns its thread, its runs and its approvals, folded from
// the run events in appliquerEvenement.ts: what is done for one conversation, answering its approvals included,
// goes through it. Its screens select from those objects and call these; none of them reaches the bridge itself.
import { modifierDepot, nouvelleCle } from '../depot';
import { texteErreur, type ChangementsConversation } from '../pont';
import { lireEtatQel, pontPret, toast } from '../session';
import {
  passerelleActive,
  type CapacitesConversations,
  type Conversation,
  type FormatExport,
  type ResultatRecherche,
} from '../types';
import { controleurCourant } from './controleur';
import { vueOuvertes } from './ouvertes';

export { definirSurAccordDemande, signalerAccordDemande } from './appliquerEvenement';
export type { FormatExport } from '../types';

const signaler = (erreur: unknown) => {
  toast(texteErreur(erreur), true);
};

export function nouvelleConversation(): void {
  modifierDepot((e) => ({ ...e, courant: nouvelleCle() }));
}

// Its messages are asked for at once, before the page is drawn again for it: the answer then often comes before
// that drawing's frame, and the thread shows in it. The page hears of the same reading (controller's `lire`).
export function ouvrirConversation(cleFil: string): void {
  modifierDepot((e) => ({ ...e, courant: vueOuvertes.lire().alias[cleFil] ?? cleFil }));
  if (passerelleActive(lireEtatQel().passerelle.statut)) void controleurCourant().lire();
}

export function titreConversation(c: { titre?: string | null; apercu?: string | null }): string {
  return c.titre || c.apercu || 'Conversation';
}

export { controleur, controleurCourant, controleurDeTache, temporaire } from './controleur';

export function ouvrirLien(adresse: string): void {
  pontPret().ouvrir('lien', adresse).catch(signaler);
}

// The conversation commands the sidebar sends; the screens render what comes back.
export const listerConversations = (): Promise<Conversation[]> => pontPret().conversations();

export const supprimerConversation = (id: string) => pontPret().supprimerConversation(id);

export const capacitesConversations = (): Promise<CapacitesConversations> => pontPret().capacitesConversations();

export const listerArchivees = (): Promise<Conversation[]> => pontPret().listerArchivees();

export const rechercherConversations = (texte: string, archivees: boolean): Promise<ResultatRecherche[]> =>
  pontPret().rechercherConversations(texte, archivees);

export const modifierConversation = (id: string, changements: ChangementsConversation): Promise<Conversation> =>
  pontPret().modifierConversation(id, changements);

export const exporterConversation = (id: string, format: FormatExport): Promise<string> =>
  pontPret().exporterConversation(id, format);

export const afficherFichier = (chemin: string) => pontPret().ouvrir('fichier', chemin);

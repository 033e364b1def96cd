// The conversations feature: its part of the store (the open conversation, the threads, the runs and the
// approvals, folded from the run events in appliquerEvenement.ts) and every command it sends; what is done for
// one conversation goes through its controller (controleur.ts). Its screens select from the store and call
// these; none of them reaches the bridge itself.
import { modifierDepot, nouvelleCle, type Accord } from '../depot';
import { texteErreur, type ChangementsConversation } from '../pont';
import { lireEtatQel, pontPret, toast } from '../session';
import { citer, typo } from '../typo';
import {
  passerelleActive,
  type CapacitesConversations,
  type ChoixAccord,
  type Conversation,
  type FormatExport,
  type ResultatRecherche,
} from '../types';
import { journaliserReponseAccord, journaliserReponseEchouee, noterReponseAccord } from './appliquerEvenement';
import { controleurCourant } from './controleur';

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
  modifierDepot((e) => ({ ...e, courant: e.alias[cleFil] ?? cleFil }));
  if (passerelleActive(lireEtatQel().passerelle.statut)) void controleurCourant().lire();
}

export function titreConversation(c: { titre?: string | null; apercu?: string | null }): string {
  return c.titre || c.apercu || 'Conversation';
}

export { controleur, controleurCourant, temporaire } from './controleur';

export function ouvrirLien(adresse: string): void {
  pontPret().ouvrir('lien', adresse).catch(signaler);
}

// The answer is journaled as it is given; the card turns into the answer once the gateway took it.
export async function repondreAccord(accord: Accord, choix: ChoixAccord): Promise<void> {
  journaliserReponseAccord(accord.id, choix);
  try {
    await pontPret().repondreAccord(accord.runId, choix, accord.requestId);
    noterReponseAccord(accord.id, choix, true);
  } catch (erreur) {
    journaliserReponseEchouee(accord.id, texteErreur(erreur));
    toast(typo`Ma réponse n’est pas passée : ${citer(texteErreur(erreur))}`, true);
  }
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

// The conversations feature: the changes to its part of the store (the open conversation, the threads, the runs
// and the approvals, folded from the run events in appliquerEvenement.ts; their shapes are declared with the
// store, in depot.ts) and every command it sends. Its screens
// select from the store and call these; none of them reaches the bridge itself.
import { depot, modifierDepot, nouvelleCle, type Accord } from '../depot';
import { texteErreur, type ChangementsConversation } from '../pont';
import { pontPret, toast } from '../session';
import { citer, typo } from '../typo';
import type { CapacitesConversations, ChoixAccord, Conversation, ResultatRecherche } from '../types';
import {
  ajouterErreurFil,
  ajouterMessageMoi,
  chargerFil,
  commencerTache,
  journaliserReponseAccord,
  journaliserReponseEchouee,
  noterArretDemande,
  noterReponseAccord,
  oublierRelance,
} from './appliquerEvenement';
import { pendantEnvoi } from './envois';

export { definirSurAccordDemande, signalerAccordDemande } from './appliquerEvenement';

export type FormatExport = 'markdown' | 'json';

const signaler = (erreur: unknown) => {
  toast(texteErreur(erreur), true);
};

export function nouvelleConversation(): void {
  modifierDepot((e) => ({ ...e, courant: nouvelleCle() }));
}

export function ouvrirConversation(cle: string): void {
  modifierDepot((e) => ({ ...e, courant: e.alias[cle] ?? cle }));
}

export function titreConversation(c: { titre?: string | null; apercu?: string | null }): string {
  return c.titre || c.apercu || 'Conversation';
}

// A conversation not yet known to the gateway: its first message creates it.
export const temporaire = (cle: string) => cle.startsWith('nouvelle-');

// Threads being read, so that a thread is read once even when readiness flips meanwhile.
const lectures = new Set<string>();

// Reads a stored conversation's messages into its thread, once, unless the thread is already there. Answers
// whether the thread could be read (null when no reading started).
export function lireFil(cle: string): Promise<boolean> | null {
  if (temporaire(cle) || lectures.has(cle) || depot.lire().fils[cle] !== undefined) return null;
  lectures.add(cle);
  return pontPret()
    .messages(cle)
    .then(
      (messages) => {
        chargerFil(cle, Array.isArray(messages) ? messages : []);
        return true;
      },
      (erreur: unknown) => {
        signaler(erreur);
        return false;
      },
    )
    .finally(() => lectures.delete(cle));
}

// The user's request goes into the open thread at once; the run it starts, or the reason it could not, follows.
// Answers whether the gateway took it: a refused request is handed back to the composer by the page.
export async function envoyerDemande(texte: string): Promise<boolean> {
  const p = pontPret();
  const cle = ajouterMessageMoi(texte);
  try {
    const lancee = await pendantEnvoi(cle, () => p.envoyer(temporaire(cle) ? null : cle, texte));
    commencerTache(cle, lancee.runId, lancee.sessionId, texte);
    return true;
  } catch (erreur) {
    ajouterErreurFil(cle, typo`Je n’ai pas pu transmettre votre demande : ${citer(texteErreur(erreur))}`, texte);
    return false;
  }
}

// "Réessayer" on an error card of the thread on screen: the same request sent again, as a new message.
export function relancerDemande(cle: string, idErreur: string, texte: string): Promise<boolean> {
  oublierRelance(cle, idErreur);
  return envoyerDemande(texte);
}

// The stop is noted before it is asked, so that the run's end, however soon it comes, says who asked for it.
export function arreterTache(runId: string): void {
  noterArretDemande(runId, true);
  pontPret()
    .arreterTache(runId)
    .catch((erreur: unknown) => {
      noterArretDemande(runId, false);
      signaler(erreur);
    });
}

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

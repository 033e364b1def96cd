// One conversation of one gateway. A controller is found by the gateway's generation (which target, which start
// of it) and the conversation's key; it owns what is done for that conversation and says where it stands: reading
// its thread, sending a request and starting its run, "Réessayer", stopping a run, answering its runs' approval
// requests, and its status. Whatever it awaits, it acts only while its generation is the one in use: an answer of
// another gateway or start never reaches this one's threads, and a conversation of another gateway is never sent
// to this one.
import { depot, journaliser, temporaire, type Accord, type EtatDepot, type Tache } from '../depot';
import { texteErreur } from '../pont';
import { definirChangementPasserelle, pontPret, toast, toastPasserelle } from '../session';
import { citer, typo } from '../typo';
import type { ChoixAccord, OuvertureCanal, TacheLancee } from '../types';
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
import { envoiEnVol, pendantEnvoi } from './envois';
import { nouvellePasserelle } from './fil';
import { MOTS_FIN, tacheEnCours } from './taches';

// What the gateway says of a conversation it no longer has.
export const CONVERSATION_DISPARUE = 'Cette conversation n’existe plus dans Qel.';

export { temporaire } from '../depot';

// Where a conversation stands: nothing under way, a request on its way to the gateway, its run at work, its run
// waiting for the user's approval.
export type StatutConversation = 'pret' | 'envoi' | 'en-cours' | 'attente';

// The last run started in the conversation, in the store's insertion order.
export function derniereTache(e: EtatDepot, cleFil: string): Tache | undefined {
  let trouvee: Tache | undefined;
  for (const t of Object.values(e.taches)) if (t.cleFil === cleFil) trouvee = t;
  return trouvee;
}

// A run at work or waiting says so; else a request on its way; else nothing is under way.
export function statutConversation(tache: Tache | undefined, envoi: boolean): StatutConversation {
  if (tache?.statut === 'en-cours' || tache?.statut === 'attente') return tache.statut;
  return envoi ? 'envoi' : 'pret';
}

// How a thread's reading ended: read, gone from the gateway, or failed with a reason.
export type LectureFil = { issue: 'lu' } | { issue: 'disparue' } | { issue: 'echec'; raison: string };

export interface Controleur {
  readonly generation: number;
  readonly cleFil: string;
  // Whether its generation is still the one in use.
  enService(): boolean;
  // Reads the stored messages into the thread, once, unless the thread is there: the reading under way when one
  // is (however it was started, all who ask hear how it ended), null when none started.
  lire(): Promise<LectureFil> | null;
  // The request goes into the thread at once; answers whether the gateway took it.
  envoyer(texte: string): Promise<boolean>;
  // "Réessayer" on the error card `idErreur`: the same request again, as a new message.
  relancer(idErreur: string, texte: string): Promise<boolean>;
  arreter(runId: string): void;
  // The user's answer to one of its runs' approval requests: journaled as it is given, the card turned into the
  // answer once the gateway took it.
  repondreAccord(accord: Accord, choix: ChoixAccord): Promise<void>;
  statut(): StatutConversation;
}

const controleurs = new Map<string, Controleur>();

// Each send opens a channel before it is made. The program tells the channel its run before any of the run's
// events, through the queue the events take: the run starts from the channel's opening or from the send's answer,
// whichever comes first, and never after one of its events. Numbered from a random start, so that a send still
// under way when the page was loaded again never opens a channel of this page.
const canaux = new Map<number, (tache: TacheLancee) => boolean>();
let canalSuivant = Math.floor(Math.random() * 0x7fff_0000);

export function recevoirOuvertureCanal(ouverture: OuvertureCanal): void {
  canaux.get(ouverture.canal)?.(ouverture.tache);
}

// Threads being read, so that a thread is read once even when readiness flips meanwhile.
const lectures = new Map<string, { generation: number; lecture: Promise<LectureFil> }>();

function creer(generation: number, cleFil: string): Controleur {
  const enService = () => depot.lire().generation === generation;
  const c: Controleur = {
    generation,
    cleFil,
    enService,
    lire() {
      const enCours = lectures.get(cleFil);
      if (enCours) return enCours.generation === generation && enService() ? enCours.lecture : null;
      if (!enService() || temporaire(cleFil) || depot.lire().fils[cleFil] !== undefined) return null;
      const lecture = pontPret()
        .messages(cleFil)
        .then(
          (messages): LectureFil => {
            if (enService()) chargerFil(cleFil, Array.isArray(messages) ? messages : []);
            return { issue: 'lu' };
          },
          (erreur: unknown): LectureFil => {
            const raison = texteErreur(erreur);
            if (raison === CONVERSATION_DISPARUE) return { issue: 'disparue' };
            // The thread's card says it failed; the toast gives the reason.
            if (enService()) toastPasserelle(raison, true);
            return { issue: 'echec', raison };
          },
        )
        .finally(() => {
          if (lectures.get(cleFil)?.lecture === lecture) lectures.delete(cleFil);
        });
      lectures.set(cleFil, { generation, lecture });
      return lecture;
    },
    async envoyer(texte) {
      if (!enService() || depot.lire().courant !== cleFil) return false;
      const p = pontPret();
      ajouterMessageMoi(texte);
      // Started in another generation, or told once another came: that run is not this conversation's.
      const commencer = (lancee: TacheLancee) => {
        if (lancee.generation !== generation || !enService()) return false;
        commencerTache(cleFil, lancee.runId, lancee.sessionId, texte);
        return true;
      };
      const canal = (canalSuivant = (canalSuivant + 1) % 0x8000_0000);
      canaux.set(canal, commencer);
      try {
        const lancee = await pendantEnvoi(cleFil, () => p.envoyer(temporaire(cleFil) ? null : cleFil, texte, canal));
        return commencer(lancee);
      } catch (erreur) {
        if (enService())
          ajouterErreurFil(
            cleFil,
            typo`Je n’ai pas pu transmettre votre demande : ${citer(texteErreur(erreur))}`,
            texte,
          );
        return false;
      } finally {
        canaux.delete(canal);
      }
    },
    relancer(idErreur, texte) {
      oublierRelance(cleFil, idErreur);
      return c.envoyer(texte);
    },
    // The stop is noted before it is asked, so that the run's end, however soon it comes, says who asked for it.
    arreter(runId) {
      if (!enService()) return;
      noterArretDemande(runId, true);
      pontPret()
        .arreterTache(runId)
        .catch((erreur: unknown) => {
          noterArretDemande(runId, false);
          toastPasserelle(texteErreur(erreur), true);
        });
    },
    async repondreAccord(accord, choix) {
      journaliserReponseAccord(accord.id, choix);
      try {
        await pontPret().repondreAccord(accord.runId, choix, accord.requestId);
        noterReponseAccord(accord.id, choix, true);
      } catch (erreur) {
        journaliserReponseEchouee(accord.id, texteErreur(erreur));
        toast(typo`Ma réponse n’est pas passée : ${citer(texteErreur(erreur))}`, true);
      }
    },
    statut() {
      const e = depot.lire();
      return statutConversation(derniereTache(e, e.alias[cleFil] ?? cleFil), envoiEnVol(cleFil));
    },
  };
  return c;
}

export function controleur(generation: number, cleFil: string): Controleur {
  const nom = `${generation}\n${cleFil}`;
  let c = controleurs.get(nom);
  if (!c) {
    c = creer(generation, cleFil);
    controleurs.set(nom, c);
  }
  return c;
}

// The controller of the conversation a run of the generation in use belongs to (the one on screen for a run it
// does not know).
export function controleurDeTache(runId: string): Controleur {
  const e = depot.lire();
  const cleFil = e.taches[runId]?.cleFil;
  return cleFil === undefined ? controleurCourant() : controleur(e.generation ?? 0, e.alias[cleFil] ?? cleFil);
}

// The controller of the conversation on screen.
export function controleurCourant(): Controleur {
  const e = depot.lire();
  return controleur(e.generation ?? 0, e.alias[e.courant] ?? e.courant);
}

// A new gateway or start: the controllers, the reads and the waiting events of before go with their threads. The
// tasks it cut short are said in the journal, once the change is made.
definirChangementPasserelle((e, memeOrdinateur) => {
  controleurs.clear();
  lectures.clear();
  canaux.clear();
  const coupees = Object.values(e.taches).filter(tacheEnCours);
  if (coupees.length > 0)
    queueMicrotask(() => {
      for (const t of coupees)
        journaliser({
          t: Date.now(),
          type: 'erreur',
          titre: MOTS_FIN.interrompue.journal,
          detail: null,
          etat: 'erreur',
          runId: t.runId,
        });
    });
  return nouvellePasserelle(e, memeOrdinateur);
});

// One conversation of one gateway. A controller is found by the gateway's generation (which target, which start
// of it) and the conversation's key; it owns what is done for that conversation: reading its thread, sending a
// request and starting its run, "Réessayer", stopping a run. Whatever it awaits, it acts only while its
// generation is the one in use: an answer of another gateway or start never reaches this one's threads, and a
// conversation of another gateway is never sent to this one.
import { depot, journaliser, temporaire } from '../depot';
import { texteErreur } from '../pont';
import { definirChangementPasserelle, pontPret, toastPasserelle } from '../session';
import { citer, typo } from '../typo';
import {
  ajouterErreurFil,
  ajouterMessageMoi,
  chargerFil,
  commencerTache,
  noterArretDemande,
  oublierRelance,
  viderAttente,
} from './appliquerEvenement';
import { pendantEnvoi } from './envois';
import { nouvellePasserelle } from './fil';
import { MOTS_FIN, tacheEnCours } from './taches';

// What the gateway says of a conversation it no longer has.
export const CONVERSATION_DISPARUE = 'Cette conversation n’existe plus dans Qel.';

export { temporaire } from '../depot';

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
}

const controleurs = new Map<string, Controleur>();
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
      try {
        const lancee = await pendantEnvoi(cleFil, () => p.envoyer(temporaire(cleFil) ? null : cleFil, texte));
        // Started in another generation, or answered once another came: that run is not this conversation's.
        if (lancee.generation !== generation || !enService()) return false;
        commencerTache(cleFil, lancee.runId, lancee.sessionId, texte);
        return true;
      } catch (erreur) {
        if (enService())
          ajouterErreurFil(
            cleFil,
            typo`Je n’ai pas pu transmettre votre demande : ${citer(texteErreur(erreur))}`,
            texte,
          );
        return false;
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
  viderAttente();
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

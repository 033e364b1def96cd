// One open conversation of one gateway: the object that owns its state (its thread, its runs, its approvals,
// whether a request of it is on its way) and all that is done for it. It is found by the gateway's generation
// (which target, which start of it) and the conversation's key; it reads its thread, sends a request and starts its
// run, "Réessayer", folds its runs' events, stops a run, answers its runs' approval requests, and says where it
// stands. Whatever it awaits, it acts only while its generation is the one in use: an answer of another gateway or
// start never reaches this one's threads, and a conversation of another gateway is never sent to this one.
import { depot, enLot, journaliser, modifierDepot, nouvelleCle, temporaire } from '../depot';
import { creerMagasin, type Magasin } from '../magasin';
import { texteErreur } from '../pont';
import { definirChangementPasserelle, pontPret, toast, toastPasserelle } from '../session';
import { citer, typo } from '../typo';
import type { OuvertureCanal, TacheLancee } from '../types';
import {
  avecArretDemande,
  avecErreur,
  avecMessageMoi,
  avecMessages,
  avecTacheCommencee,
  journaliserReponseAccord,
  journaliserReponseEchouee,
  plierEvenement,
  sansRelance,
  signalerAccordDemande,
} from './appliquerEvenement';
import { fusionner, noteApresRedemarrage, renommer, resoudreAccords } from './fil';
import {
  cleAffichee,
  enregistrerOuverte,
  etatConversationVide,
  fermerOuvertes,
  indexerTache,
  nommerOuverte,
  ouverteDeTache,
  rafraichirOuvertes,
  statutConversation,
  trouverOuverte,
  vueOuvertes,
  type Controleur,
  type EtatConversation,
  type LectureFil,
} from './ouvertes';
import { MOTS_FIN, tacheEnCours } from './taches';

// What the gateway says of a conversation it no longer has.
export const CONVERSATION_DISPARUE = 'Cette conversation n’existe plus dans Qel.';

export { temporaire } from '../depot';
export {
  derniereTache,
  statutConversation,
  type Controleur,
  type EtatConversation,
  type LectureFil,
  type StatutConversation,
} from './ouvertes';

// Each send opens a channel before it is made. The program tells the channel its run before any of the run's
// events, through the queue the events take: the run starts from the channel's opening or from the send's answer,
// whichever comes first, and never after one of its events. Numbered from a random start, so that a send still
// under way when the page was loaded again never opens a channel of this page.
const canaux = new Map<number, (tache: TacheLancee) => boolean>();
let canalSuivant = Math.floor(Math.random() * 0x7fff_0000);

export function recevoirOuvertureCanal(ouverture: OuvertureCanal): void {
  canaux.get(ouverture.canal)?.(ouverture.tache);
}

// Each object's own change of its state, for what sets a conversation up as it would be after some of its life.
const changements = new WeakMap<Controleur, (f: (e: EtatConversation) => EtatConversation) => void>();

// Threads being read, so that a thread is read once even when readiness flips meanwhile.
const lectures = new Map<string, { generation: number; lecture: Promise<LectureFil> }>();

// What a conversation's own verbs share: the object, its state, and its one way of changing it.
interface Interne {
  readonly c: Controleur;
  readonly generation: number;
  readonly etat: Magasin<EtatConversation>;
  changer(f: (e: EtatConversation) => EtatConversation): void;
  enService(): boolean;
}

function lireFil({ c, generation, etat, changer, enService }: Interne): Promise<LectureFil> | null {
  const cleFil = c.cleFil;
  const enCours = lectures.get(cleFil);
  if (enCours) return enCours.generation === generation && enService() ? enCours.lecture : null;
  if (!enService() || temporaire(cleFil) || etat.lire().fil !== undefined) return null;
  const lecture = pontPret()
    .messages(cleFil)
    .then(
      (messages): LectureFil => {
        if (enService()) changer((e) => avecMessages(e, Array.isArray(messages) ? messages : []));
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
}

async function envoyerDans({ c, generation, changer, enService }: Interne, texte: string): Promise<boolean> {
  const cleEnvoi = c.cleFil;
  if (!enService() || cleAffichee(depot.lire()) !== cleEnvoi) return false;
  const p = pontPret();
  changer((e) => ({ ...avecMessageMoi(e, texte), envoi: true }));
  // Started in another generation, or told once another came: that run is not this conversation's.
  const commencer = (lancee: TacheLancee) => {
    if (lancee.generation !== generation || !enService()) return false;
    c.commencerTache(lancee.runId, lancee.sessionId, texte);
    return true;
  };
  const canal = (canalSuivant = (canalSuivant + 1) % 0x8000_0000);
  canaux.set(canal, commencer);
  try {
    const lancee = await p.envoyer(temporaire(cleEnvoi) ? null : cleEnvoi, texte, canal);
    // The screens hear of the answer once: no longer sending, and its run started.
    let commencee = false;
    enLot(() => {
      changer((e) => ({ ...e, envoi: false }));
      commencee = commencer(lancee);
    });
    return commencee;
  } catch (erreur) {
    const raison = typo`Je n’ai pas pu transmettre votre demande : ${citer(texteErreur(erreur))}`;
    changer((e) => (enService() ? avecErreur({ ...e, envoi: false }, raison, texte) : { ...e, envoi: false }));
    return false;
  } finally {
    canaux.delete(canal);
  }
}

// The gateway gave the conversation its id with its first run: it is known by it from now on, on screen too.
// Were it open already under that id, what this one holds goes there.
function nommer({ c, generation, etat }: Interne, sessionId: string): void {
  const ancienne = c.cleFil;
  if (sessionId === ancienne) return;
  const existante = trouverOuverte(generation, sessionId);
  if (existante && existante !== c) {
    const venue = etat.lire();
    etat.changer(() => etatConversationVide(sessionId));
    existante.absorber(venue);
    for (const runId of Object.keys(venue.taches)) indexerTache(runId, existante);
    nommerOuverte(existante, ancienne);
  } else {
    etat.changer((e) => renommer(e, sessionId));
    nommerOuverte(c, ancienne);
  }
  modifierDepot((e) => (e.courant === ancienne ? { ...e, courant: sessionId } : e));
}

function creer(generation: number, cleOuverture: string, apresLecture: EtatConversation['apresLecture'] = []) {
  const enService = () => depot.lire().generation === generation;
  const etat = creerMagasin<EtatConversation>(etatConversationVide(cleOuverture, apresLecture));
  const changer = (f: (e: EtatConversation) => EtatConversation) => {
    const avant = etat.lire();
    etat.changer(f);
    if (etat.lire() !== avant) rafraichirOuvertes();
  };
  const c: Controleur = {
    generation,
    get cleFil() {
      return etat.lire().cle;
    },
    enService,
    etat: etat.lire,
    abonner: etat.abonner,
    absorber(venue) {
      changer((e) => fusionner(e, venue));
    },
    lire: () => lireFil(interne),
    envoyer: (texte) => envoyerDans(interne, texte),
    relancer(idErreur, texte) {
      changer((e) => sansRelance(e, idErreur));
      return c.envoyer(texte);
    },
    commencerTache(runId, sessionId, demande) {
      if (ouverteDeTache(runId) || etat.lire().taches[runId]) return;
      const maintenant = Date.now();
      changer((e) => avecTacheCommencee(e, runId, maintenant, demande));
      indexerTache(runId, c);
      if (sessionId) nommer(interne, sessionId);
      journaliser({ t: maintenant, type: 'tache', titre: 'Qel commence une tâche', etat: 'qel', runId });
    },
    appliquer(ev) {
      const pli = plierEvenement(etat.lire(), ev);
      if (!pli) return;
      changer(() => pli.suite);
      if (pli.accord) signalerAccordDemande(pli.accord);
      if (pli.journal) journaliser(pli.journal);
    },
    // The stop is noted before it is asked, so that the run's end, however soon it comes, says who asked for it.
    arreter(runId) {
      if (!enService()) return;
      changer((e) => avecArretDemande(e, runId, true));
      pontPret()
        .arreterTache(runId)
        .catch((erreur: unknown) => {
          changer((e) => avecArretDemande(e, runId, false));
          toastPasserelle(texteErreur(erreur), true);
        });
    },
    async repondreAccord(accord, choix) {
      // The journal speaks only of a request this conversation has.
      const sienne = etat.lire().accords.some((a) => a.id === accord.id);
      if (sienne) journaliserReponseAccord(accord, choix);
      try {
        await pontPret().repondreAccord(accord.runId, choix, accord.requestId);
        changer((e) => resoudreAccords(e, accord.runId, choix));
      } catch (erreur) {
        if (sienne) journaliserReponseEchouee(accord, texteErreur(erreur));
        toast(typo`Ma réponse n’est pas passée : ${citer(texteErreur(erreur))}`, true);
      }
    },
    statut: () => statutConversation(etat.lire()),
  };
  const interne: Interne = { c, generation, etat, changer, enService };
  changements.set(c, changer);
  return c;
}

export function controleur(generation: number, cleFil: string): Controleur {
  let c = trouverOuverte(generation, cleFil);
  if (!c) {
    c = creer(generation, cleFil);
    enregistrerOuverte(c);
  }
  return c;
}

// A conversation of the generation in use put in a given state (a restored session, a test's fixture): the runs
// it holds, and those its approvals name, are its own from then on.
export function modifierConversation(cleFil: string, f: (e: EtatConversation) => EtatConversation): Controleur {
  const c = controleur(depot.lire().generation ?? 0, cleFil);
  changements.get(c)?.(f);
  const { taches, accords } = c.etat();
  for (const runId of [...accords.map((a) => a.runId), ...Object.keys(taches)])
    if (ouverteDeTache(runId) !== c) indexerTache(runId, c);
  return c;
}

// The conversation a run of the generation in use belongs to (the one on screen for a run it does not know).
export function controleurDeTache(runId: string): Controleur {
  return ouverteDeTache(runId) ?? controleurCourant();
}

// The conversation on screen.
export function controleurCourant(): Controleur {
  const e = depot.lire();
  return controleur(e.generation ?? 0, cleAffichee(e));
}

// A new gateway or start: the conversations, the reads and the channels of before go. The tasks it cut short are
// said in the journal, once the change is made. On another start of this computer's gateway, which keeps its
// conversations, the conversation on screen stays there, to be read whole from the new start (or said gone), with
// what was said of its last run when that run was cut short; any other gateway opens a new conversation of it.
definirChangementPasserelle((e, memeOrdinateur) => {
  const avant = vueOuvertes.lire();
  const cle = cleAffichee(e);
  const affichee = avant.objets.filter((o) => o.cleFil === cle).at(-1);
  const suivie = memeOrdinateur && !temporaire(cle);
  const apresLecture = suivie && affichee ? noteApresRedemarrage(affichee.etat()) : [];
  const coupees = Object.values(avant.taches).filter(tacheEnCours);
  fermerOuvertes();
  lectures.clear();
  canaux.clear();
  if (apresLecture.length > 0) enregistrerOuverte(creer(e.generation ?? 0, cle, apresLecture));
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
  return { ...e, courant: suivie ? cle : nouvelleCle() };
});

// The page's start and what the provider hands the native side while it runs: the session opened from the first
// reads, the approval notifications and the page's own errors. The provider (FournisseurQel.tsx) calls these; it
// never reaches the bridge itself.
import { definirPuitsJournal, depot, remplacerJournal } from '../depot';
import { obtenirPont, type FinAbonnement } from '../pont';
import { fusionnerReglages } from '../reglages';
import { definirEtat, ouvrirSession } from '../session';
import type { EtatQel } from '../types';
import { recevoirEvenement } from '../conversations/appliquerEvenement';
import { recevoirActionNotification } from './actionsNotification';

// Several consecutive reads are needed only when snapshots keep arriving meanwhile.
const LECTURES_ETAT = 3;

// Subscribes before the first read so that no snapshot pushed meanwhile is lost, then reads the snapshot,
// the settings and the journal and opens the session with them in one change.
export async function demarrer(garder: (fin: FinAbonnement) => void, fini: () => boolean): Promise<void> {
  const p = await obtenirPont();
  let dernier: EtatQel | null = null;
  let recus = 0;
  let ouverte = false;
  garder(
    await p.surEtat((etat) => {
      recus += 1;
      dernier = etat;
      if (ouverte) definirEtat(etat);
    }),
  );
  if (fini()) return;
  // A read that overlapped a pushed snapshot may be older than it: read again.
  const lireEtat = async () => {
    for (let i = 0; i < LECTURES_ETAT; i++) {
      const avant = recus;
      const lu = await p.etat();
      if (recus === avant) {
        dernier = lu;
        return;
      }
    }
  };
  const [, lus, entrees] = await Promise.all([
    lireEtat(),
    p.reglages().catch(() => null),
    p.journal(1500).catch(() => []),
  ]);
  if (fini()) return;
  remplacerJournal(Array.isArray(entrees) ? entrees : []);
  definirPuitsJournal((entree) => {
    p.ajouterJournal(entree).catch(() => {});
  });
  garder(await p.surEvenement(recevoirEvenement));
  garder(await p.surNotification(recevoirActionNotification));
  if (fini()) return;
  ouverte = true;
  ouvrirSession(p, dernier!, fusionnerReglages(lus));
}

// The body names the command to approve, else what the request says. Both come from callbacks the provider
// sets while the session is open: once it is closed they do nothing.
// The notification offers "Autoriser une fois" and "Refuser", and brings the window forward on the card.
export function notifierAccordDemande(corps: string, accord: string): void {
  depot
    .lire()
    .pont?.notifier('Votre accord est attendu', `Qel veut exécuter : ${corps}`, accord)
    .catch(() => {});
}

// A click on it brings the window forward on the task's conversation.
export function notifierFinTache(titre: string, corps: string, conversation: string): void {
  depot
    .lire()
    .pont?.notifier(titre, corps, null, conversation)
    .catch(() => {});
}

export function signalerErreurPage(message: string, pile: string | null): void {
  depot
    .lire()
    .pont?.signalerErreurInterface(message, pile)
    .catch(() => {});
}

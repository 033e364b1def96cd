// The page's only way to the native commands and events. The bridge itself (its methods, their arguments and
// answers, the events' channels) is generated from the command description (commandes.gen.ts).
import { construirePont, type Pont } from './commandes.gen';

export {
  ABONNEMENTS,
  appelDecrit,
  construirePont,
  EVENEMENTS,
  type Appel,
  type ChangementsConversation,
  type ChargesAbonnements,
  type ChargesEvenements,
  type Ecoute,
  type FinAbonnement,
  type Pont,
} from './commandes.gen';

export async function creerPont(): Promise<Pont> {
  const { invoke } = await import('./coquille/core');
  const { listen } = await import('./coquille/event');
  return construirePont(invoke, listen);
}

let pontEnCours: Promise<Pont> | null = null;

// One bridge for the page's life: a failed load is not retried.
export function obtenirPont(): Promise<Pont> {
  pontEnCours ??= creerPont();
  return pontEnCours;
}

export function texteErreur(erreur: unknown): string {
  if (typeof erreur === 'string') return erreur;
  if (typeof erreur === 'object' && erreur !== null && 'message' in erreur) return String(erreur.message);
  return 'Une erreur inattendue est survenue.';
}

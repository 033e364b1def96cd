// The state of the page: one value, replaced whole at every change. Components read it through selectors,
// so that a change re-renders only those whose selected part changed.
import { prevenirApres, useSelection } from './magasin';
import type { Pont } from './pont';
import { reglagesParDefaut } from './reglages';
import type { Toast } from './toasts';
import type { EntreeJournal, EtatQel, Reglages } from './types';

// Shapes of an open conversation (conversations/ouvertes.ts), which the run-event fold fills
// (conversations/appliquerEvenement.ts) and the conversation screens read.
export interface ItemActivite {
  id: string;
  genre: 'outil' | 'assistant';
  outil: string;
  nom: string;
  apercu: string;
  debut: number;
  fin?: number;
  erreur?: boolean;
  resume?: string;
  sortie?: string;
}

export type ElementFil =
  | { type: 'moi'; id: string; texte: string; t: number }
  | { type: 'qel'; id: string; runId: string | null; texte: string; enCours: boolean; t: number }
  | { type: 'activites'; id: string; runId: string; items: readonly ItemActivite[] }
  | { type: 'accord'; id: string; accordId: string }
  // `relance`: the user's request that "Réessayer" sends again (a send refused, or a task that failed).
  | { type: 'erreur'; id: string; texte: string; t: number; relance?: string }
  | { type: 'info'; id: string; texte: string; t: number };

// A node of the lens graph, as the graph module takes it.
// (a type, not an interface, so that it passes where the graph takes its open-ended entries)
export type NoeudGraphe = {
  id: string;
  kind: 'core' | 'agent';
  label?: string;
  icon?: string;
  state?: string;
  caption?: string;
  // The user refused the action this agent waited for; any later state of the agent drops it.
  refuse?: boolean;
};

// `interrompue`: the gateway cut the run short (a restart), which no one asked for.
export type StatutTache = 'en-cours' | 'attente' | 'terminee' | 'echec' | 'arretee' | 'interrompue';

export interface Tache {
  runId: string;
  cleFil: string;
  debut: number;
  statut: StatutTache;
  phase: 'understanding' | 'executing' | 'done';
  noeuds: readonly NoeudGraphe[];
  qelMsgId: string | null;
  activitesId: string | null;
  enAttente: string | null;
  // The user's request that started the run, for "Réessayer" when it fails.
  demande?: string;
  // This window asked the gateway to stop the run.
  arretDemande?: boolean;
  // Why the run failed, as the gateway said it.
  cause?: string;
}

export interface Accord {
  id: string;
  runId: string;
  cleFil: string;
  requestId: string | null;
  commande: string | null;
  description: string;
  choix: readonly string[];
  statut: 'attente' | 'accorde' | 'refuse' | 'expire';
  t: number;
  choixFait?: string;
}

export interface EtatDepot {
  // The conversation on screen, by its key: each open conversation owns its thread, its runs and its approvals
  // (conversations/ouvertes.ts).
  courant: string;
  journal: readonly EntreeJournal[];
  // The gateway's generation (its target and its start) that the open conversations belong to: its ids mean
  // nothing to another generation. Null until the first snapshot.
  generation: number | null;
  // The bridge and the first snapshot come in one change, once the start-up has read everything; until then
  // the page shows its splash.
  pont: Pont | null;
  qel: EtatQel | null;
  reglages: Reglages;
  toasts: readonly Toast[];
  // What the system asks for, which the settings may override.
  systemeSombre: boolean;
  systemeReduit: boolean;
}

let compteur = 0;
// The clock is read and written once a turn: folding a thread of 50,000 messages, which names each element,
// spent most of its time writing the same instant in base 36 again. The counter keeps the ids apart.
let instant: string | null = null;

export function nouvelId(prefixe: string): string {
  if (instant === null) {
    instant = Date.now().toString(36);
    queueMicrotask(() => {
      instant = null;
    });
  }
  return `${prefixe}-${instant}-${(compteur++).toString(36)}`;
}

export const nouvelleCle = () => nouvelId('nouvelle');

// A conversation not yet known to the gateway: its first message creates it.
export const temporaire = (cleFil: string) => cleFil.startsWith('nouvelle-');

let etat: EtatDepot = {
  courant: nouvelleCle(),
  journal: [],
  generation: null,
  pont: null,
  qel: null,
  reglages: reglagesParDefaut,
  toasts: [],
  systemeSombre: false,
  systemeReduit: false,
};

const ecouteurs = new Set<() => void>();

export const depot = {
  lire: (): EtatDepot => etat,
  abonner(ecouteur: () => void): () => void {
    ecouteurs.add(ecouteur);
    return () => {
      ecouteurs.delete(ecouteur);
    };
  },
};

function prevenir(): void {
  for (const ecouteur of [...ecouteurs]) ecouteur();
}

export function modifierDepot(transformation: (e: EtatDepot) => EtatDepot): void {
  etat = transformation(etat);
  prevenirApres(prevenir);
}

export { enLot } from './magasin';

// The selector must return a part of the state or a plain value, never a fresh object.
export const useDepot = <T>(selecteur: (e: EtatDepot) => T): T => useSelection(depot, selecteur);

// Journal: the store keeps the newest 2000 entries; the sink hands each new one to the native side.
const TAILLE_JOURNAL = 2000;
let puitsJournal: ((entree: EntreeJournal) => void) | null = null;

export function journaliser(entree: EntreeJournal): void {
  modifierDepot((e) => ({ ...e, journal: [...e.journal.slice(-(TAILLE_JOURNAL - 1)), entree] }));
  puitsJournal?.(entree);
}

export function definirPuitsJournal(puits: (entree: EntreeJournal) => void): void {
  puitsJournal = puits;
}

export function remplacerJournal(entrees: readonly EntreeJournal[]): void {
  modifierDepot((e) => ({ ...e, journal: entrees }));
}

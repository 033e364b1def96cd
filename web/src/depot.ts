// The state of the page: one value, replaced whole at every change. Components read it through selectors,
// so that a change re-renders only those whose selected part changed.
import { prevenirApres, useSelection } from './magasin';
import type { Pont } from './pont';
import { reglagesParDefaut } from './reglages';
import type { Toast } from './toasts';
import type { EntreeJournal, EtatQel, Reglages } from './types';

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

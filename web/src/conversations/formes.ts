// The shapes of an open conversation (ouvertes.ts): its thread's elements, its runs and their graph, its approvals.
// The run-event fold fills them (appliquerEvenement.ts) and the conversation screens read them.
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

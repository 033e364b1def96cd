// Records exchanged with the native side, as the commands answer them.

export type StatutPasserelle = 'arretee' | 'demarrage' | 'prete' | 'erreur' | 'externe';

/** An external gateway answers like one the app started itself. */
export function passerelleActive(statut: StatutPasserelle): boolean {
  return statut === 'prete' || statut === 'externe';
}

export interface EtatModele {
  fournisseur: string;
  modele: string;
  baseUrl: string | null;
  cleRenseignee: boolean;
}

export interface EtatPasserelle {
  statut: StatutPasserelle;
  port: number;
  gereeParApp: boolean;
  message: string | null;
}

export interface EtatConnexion {
  mode: 'local' | 'ssh' | 'direct';
  libelle: string | null;
  nom: string | null;
  versionServeur: string | null;
  trousseau: boolean;
}

export interface EtatQel {
  plateforme: string;
  versionApp: string;
  installe: boolean;
  installationIncomplete: string | null;
  versionQel: string | null;
  lanceur: string | null;
  qelHome: string;
  configure: boolean;
  modele: EtatModele | null;
  modeAccords: string | null;
  passerelle: EtatPasserelle;
  premierLancement: boolean;
  installationPossible: boolean;
  raisonInstallationImpossible: string | null;
  rapportsAutomatiques: boolean | null;
  connexion: EtatConnexion;
  copieAbimee: string | null;
}

export interface Reglages {
  theme: string;
  reduireAnimations: boolean;
  garderActif: boolean;
  notifications: boolean;
  parcoursTermine: boolean;
  voixSource: string;
  voixVitesse: number;
  voixAuto: boolean;
  majAuto: boolean;
}

export interface EntreeJournal {
  t: number;
  type: string;
  titre: string;
  detail?: string | null;
  etat: string;
  runId?: string;
}

export interface Conversation {
  id: string;
  titre: string | null;
  apercu: string | null;
  debut: number | null;
  derniere: number | null;
  messages: number | null;
  source: string | null;
  epinglee?: boolean;
  archivee?: boolean;
}

export interface MessageConversation {
  role: string;
  contenu: string;
  outil: string | null;
  horodatage: number | null;
}

export interface TacheLancee {
  runId: string;
  sessionId: string | null;
}

export interface ResultatRecherche {
  sessionId: string;
  titre: string | null;
  extrait: string | null;
  role: string | null;
  derniere: number | null;
}

export interface CapacitesConversations {
  archivees: boolean;
  filtreTexte: boolean;
  recherche: boolean;
  export: boolean;
}

export interface CapacitesVoix {
  qel: boolean;
  fournisseur: string | null;
  disponible: boolean;
}

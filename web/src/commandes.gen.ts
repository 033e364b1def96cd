// Generated from src/commandes/commandes.json by scripts/generer_commandes.py: edit the description.
// After a change: python3 scripts/generer_commandes.py --ts web/src/commandes.gen.ts
import type { EvenementNatif } from './coquille/ipc';

// The named types of the answers, the events and the records the page and the program exchange.

export type StatutPasserelle = 'arretee' | 'demarrage' | 'prete' | 'erreur' | 'externe';

export type ModeConnexion = 'local' | 'ssh' | 'direct';

export type Theme = 'systeme' | 'clair' | 'sombre';

export type SourceVoix = 'qel' | 'systeme';

export type QuoiOuvrir = 'site' | 'lien' | 'donnees' | 'journaux' | 'fichier';

export type ChoixAccord = 'once' | 'session' | 'always' | 'deny';

export type ModeAccords = 'manual' | 'smart' | 'off';

export type FormatExport = 'markdown' | 'json';

export type Plateforme = 'linux' | 'macos' | 'windows';

export type ModeMaj = 'integree' | 'lien';

export type EtapeMaj = 'telechargement' | 'installation' | 'installee';

export type EtapeInstallateur = 'preparation' | 'telechargement' | 'outils' | 'dependances' | 'commande' | 'fin';

export type StatutEtape = 'info' | 'en-cours' | 'faite' | 'echec';

export type EtapeRapport = 'installation' | 'espace-disque' | 'mise-a-jour' | 'passerelle' | 'interface' | 'plantage' | 'autre';

export type SourceRapport = 'qel-desktop' | 'install.sh';

export type RapportInstalleur = 'automatique' | 'propose';

export type ActionAccord = 'default' | 'once' | 'deny';

export type RoleMessage = 'user' | 'assistant' | 'tool' | 'system';

export type Fournisseur = 'openrouter' | 'anthropic' | 'openai-api' | 'gemini' | 'deepseek' | 'xai' | 'lmstudio' | 'custom';

export interface EtatModele {
  fournisseur: Fournisseur;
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
  mode: ModeConnexion;
  libelle: string | null;
  nom: string | null;
  versionServeur: string | null;
  trousseau: boolean;
}

export interface EtatQel {
  plateforme: Plateforme;
  versionApp: string;
  installe: boolean;
  installationIncomplete: string | null;
  versionQel: string | null;
  lanceur: string | null;
  qelHome: string;
  configure: boolean;
  modele: EtatModele | null;
  modeAccords: ModeAccords | null;
  passerelle: EtatPasserelle;
  premierLancement: boolean;
  installationPossible: boolean;
  raisonInstallationImpossible: string | null;
  rapportsAutomatiques: boolean | null;
  connexion: EtatConnexion;
  copieAbimee: string | null;
  generation: number;
}

export interface Reglages {
  theme: Theme;
  reduireAnimations: boolean;
  garderActif: boolean;
  notifications: boolean;
  parcoursTermine: boolean;
  voixSource: SourceVoix;
  voixVitesse: number;
  voixAuto: boolean;
  majAuto: boolean;
}

export const reglagesParDefaut: Readonly<Reglages> = {
  theme: 'systeme',
  reduireAnimations: false,
  garderActif: false,
  notifications: true,
  parcoursTermine: false,
  voixSource: 'qel',
  voixVitesse: 1.0,
  voixAuto: false,
  majAuto: true,
};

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
  epinglee: boolean;
  archivee: boolean;
}

export interface MessageConversation {
  role: RoleMessage;
  contenu: string;
  outil: string | null;
  horodatage: number | null;
}

export interface TacheLancee {
  runId: string;
  sessionId: string | null;
  generation: number;
}

export interface ResultatRecherche {
  sessionId: string;
  titre: string | null;
  extrait: string;
  role: RoleMessage | null;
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

export interface VolumeDisque {
  dossier: string;
  disponible: number | null;
  requis: number;
  temporaire: boolean;
}

export interface BilanEspace {
  suffisant: boolean;
  manque: number;
  volumes: VolumeDisque[];
  besoinQel: number | null;
}

export interface VerificationModele {
  ok: boolean;
  message: string;
  modeles: string[];
}

export interface ConfigModele {
  fournisseur: Fournisseur;
  modele: string;
  baseUrl: string | null;
  cle: string | null;
}

export interface SystemeRapport {
  os: string;
  version: string;
  arch: string;
  detail: string;
}

export interface Rapport {
  source: SourceRapport;
  consentement: boolean;
  version: string;
  systeme: SystemeRapport;
  etape: string;
  message: string;
  journal: string;
  contact?: string;
  automatique?: boolean;
  occurrences?: number;
}

export interface ReferenceRapport {
  id: string;
}

export interface DecisionRapports {
  automatique: boolean;
  decide_le: string;
  source: string;
}

export interface ParamsServeur {
  adresse: string;
  code: string | null;
  motDePasse: string | null;
  phrase: string | null;
  clePhrase: string | null;
  empreinteConfirmee: string | null;
}

export type ObstacleConnexion =
  | { type: 'empreinte-a-confirmer'; empreinte: string }
  | { type: 'mot-de-passe'; refuse: boolean }
  | { type: 'phrase-de-passe'; cle: string; refusee: boolean };

export type IssueConnexion =
  | { etape: 'connecte'; etat: EtatQel }
  | { etape: 'obstacle'; obstacle: ObstacleConnexion };

export interface MajApp {
  actuelle: string;
  disponible: string | null;
  notes: string | null;
  date: string | null;
  mode: ModeMaj;
  message: string | null;
}

export interface MiseAJourQel {
  installee: string | null;
  disponible: string | null;
  aJour: boolean;
  message: string | null;
  distant: boolean;
  bloquee: boolean;
}

export interface ProgressionMaj {
  etape: EtapeMaj;
  recu: number;
  total: number | null;
}

export interface ActionNotification {
  idAccord?: string;
  action: ActionAccord;
  conversation?: string;
}

export interface EvenementInstallation {
  etape: EtapeInstallateur;
  statut: StatutEtape;
  ligne: string | null;
  fini: boolean;
  reussi: boolean;
  message: string | null;
  espaceInsuffisant: boolean;
  rapportInstalleur: RapportInstalleur | null;
  annulee: boolean;
  siteInjoignable: boolean;
}

// Each closed set's words, for a value read from elsewhere (stored, or sent by the gateway).
export const MOTS = {
  StatutPasserelle: ['arretee', 'demarrage', 'prete', 'erreur', 'externe'],
  ModeConnexion: ['local', 'ssh', 'direct'],
  Theme: ['systeme', 'clair', 'sombre'],
  SourceVoix: ['qel', 'systeme'],
  QuoiOuvrir: ['site', 'lien', 'donnees', 'journaux', 'fichier'],
  ChoixAccord: ['once', 'session', 'always', 'deny'],
  ModeAccords: ['manual', 'smart', 'off'],
  FormatExport: ['markdown', 'json'],
  Plateforme: ['linux', 'macos', 'windows'],
  ModeMaj: ['integree', 'lien'],
  EtapeMaj: ['telechargement', 'installation', 'installee'],
  EtapeInstallateur: ['preparation', 'telechargement', 'outils', 'dependances', 'commande', 'fin'],
  StatutEtape: ['info', 'en-cours', 'faite', 'echec'],
  EtapeRapport: ['installation', 'espace-disque', 'mise-a-jour', 'passerelle', 'interface', 'plantage', 'autre'],
  SourceRapport: ['qel-desktop', 'install.sh'],
  RapportInstalleur: ['automatique', 'propose'],
  ActionAccord: ['default', 'once', 'deny'],
  RoleMessage: ['user', 'assistant', 'tool', 'system'],
  Fournisseur: ['openrouter', 'anthropic', 'openai-api', 'gemini', 'deepseek', 'xai', 'lmstudio', 'custom'],
} as const satisfies { readonly [N: string]: readonly string[] };

export interface ChangementsConversation {
  titre?: string | null;
  epinglee?: boolean | null;
  archivee?: boolean | null;
}

// The gateway's run events, told apart by `event`: every other value as the gateway sent it.
export const EVENEMENTS_TACHE = {
  MESSAGE_DELTA: 'message.delta',
  MESSAGE_INTERIM: 'message.interim',
  TOOL_STARTED: 'tool.started',
  TOOL_COMPLETED: 'tool.completed',
  SUBAGENT_START: 'subagent.start',
  SUBAGENT_COMPLETE: 'subagent.complete',
  APPROVAL_REQUEST: 'approval.request',
  APPROVAL_RESPONDED: 'approval.responded',
  RUN_COMPLETED: 'run.completed',
  RUN_FAILED: 'run.failed',
  RUN_CANCELLED: 'run.cancelled',
  RUN_INTERRUPTED: 'run.interrupted',
} as const;

export type EvenementTache =
  | { event: 'message.delta'; run_id: unknown; generation?: unknown; timestamp?: unknown; delta?: unknown }
  | {
      event: 'message.interim';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      already_streamed?: unknown;
      text?: unknown;
    }
  | {
      event: 'tool.started';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      tool?: unknown;
      preview?: unknown;
    }
  | {
      event: 'tool.completed';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      tool?: unknown;
      error?: unknown;
      preview?: unknown;
    }
  | {
      event: 'subagent.start';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      subagent_id?: unknown;
      task_index?: unknown;
      goal?: unknown;
      preview?: unknown;
    }
  | {
      event: 'subagent.complete';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      subagent_id?: unknown;
      task_index?: unknown;
      status?: unknown;
      summary?: unknown;
      preview?: unknown;
    }
  | {
      event: 'approval.request';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      command?: unknown;
      description?: unknown;
      reason?: unknown;
      pattern_description?: unknown;
      choices?: unknown;
      request_id?: unknown;
    }
  | { event: 'approval.responded'; run_id: unknown; generation?: unknown; timestamp?: unknown; choice?: unknown }
  | {
      event: 'run.completed';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      output?: unknown;
      final_response?: unknown;
      error?: unknown;
      usage?: unknown;
    }
  | {
      event: 'run.failed';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      output?: unknown;
      final_response?: unknown;
      error?: unknown;
      usage?: unknown;
    }
  | {
      event: 'run.cancelled';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      output?: unknown;
      final_response?: unknown;
      error?: unknown;
      usage?: unknown;
    }
  | {
      event: 'run.interrupted';
      run_id: unknown;
      generation?: unknown;
      timestamp?: unknown;
      output?: unknown;
      final_response?: unknown;
      error?: unknown;
      usage?: unknown;
    };

export type NomEvenementTache = EvenementTache['event'];
export type EvenementTacheDe<N extends NomEvenementTache> = Extract<EvenementTache, { event: N }>;

// The page's events: their channels and payloads.
export const EVENEMENTS = {
  ETAT: 'qel://etat',
  EVENEMENT: 'qel://evenement',
  INSTALLATION: 'qel://installation',
  MAJ_APP: 'qel://maj-app',
  NOTIFICATION: 'qel://notification',
} as const;

export interface ChargesEvenements {
  'qel://etat': EtatQel;
  'qel://evenement': EvenementTache;
  'qel://installation': EvenementInstallation;
  'qel://maj-app': ProgressionMaj;
  'qel://notification': ActionNotification;
}

// Each subscription of the bridge and the payload it hands over.
export interface ChargesAbonnements {
  surEtat: EtatQel;
  surEvenement: EvenementTache;
  surInstallation: EvenementInstallation;
  surMajApp: ProgressionMaj;
  surNotification: ActionNotification;
}

export const ABONNEMENTS: { readonly [A in keyof ChargesAbonnements]: keyof ChargesEvenements } = {
  surEtat: EVENEMENTS.ETAT,
  surEvenement: EVENEMENTS.EVENEMENT,
  surInstallation: EVENEMENTS.INSTALLATION,
  surMajApp: EVENEMENTS.MAJ_APP,
  surNotification: EVENEMENTS.NOTIFICATION,
};

// Each command's argument object; undefined: the command is called without one.
export interface ArgumentsCommandes {
  etat_qel: undefined;
  lire_reglages: undefined;
  ecrire_reglages: { reglages: Reglages };
  lire_journal: { limite: number };
  ajouter_journal: { entree: EntreeJournal };
  ouvrir: { quoi: QuoiOuvrir; cible: string | null };
  notifier: { titre: string; corps: string; accord: string | null; conversation: string | null };
  copier_texte: { texte: string };
  redemarrer_app: undefined;
  installer_qel: { version: string | null };
  annuler_installation: undefined;
  verifier_espace: undefined;
  rapport_installeur: undefined;
  demarrer_passerelle: undefined;
  arreter_passerelle: undefined;
  redemarrer_passerelle: undefined;
  ecrire_mode_accords: { mode: ModeAccords };
  enregistrer_modele: { config: ConfigModele };
  verifier_modele: { config: ConfigModele };
  envoyer_message: { sessionId: string | null; texte: string };
  repondre_accord: { runId: string; choix: ChoixAccord; requestId: string | null };
  arreter_tache: { runId: string };
  lister_conversations: undefined;
  lister_archivees: undefined;
  lire_conversation: { sessionId: string };
  modifier_conversation: {
    sessionId: string;
    titre: string | null;
    epinglee: boolean | null;
    archivee: boolean | null;
  };
  supprimer_conversation: { sessionId: string };
  rechercher_conversations: { texte: string; archivees: boolean | null };
  capacites_conversations: undefined;
  exporter_conversation: { sessionId: string; format: FormatExport };
  capacites_voix: undefined;
  synthetiser_voix: { texte: string; vitesse: number | null };
  connecter_serveur: { params: ParamsServeur };
  connecter_serveur_direct: { url: string; cle: string };
  reconnecter_serveur: undefined;
  utiliser_qel_local: undefined;
  preparer_rapport: { etape: EtapeRapport; message: string };
  envoyer_rapport: { rapport: Rapport };
  signaler_erreur_interface: { message: string; pile: string | null };
  decider_rapports_automatiques: { automatique: boolean };
  nettoyer_texte: { texte: string };
  verifier_maj_app: undefined;
  installer_maj_app: undefined;
  annuler_maj_app: undefined;
  verifier_mise_a_jour: undefined;
}

// Each command's answer: a JSON value of its described type, raw bytes, or null.
export interface ReponsesCommandes {
  etat_qel: EtatQel;
  lire_reglages: Reglages;
  ecrire_reglages: null;
  lire_journal: EntreeJournal[];
  ajouter_journal: null;
  ouvrir: null;
  notifier: null;
  copier_texte: null;
  redemarrer_app: null;
  installer_qel: null;
  annuler_installation: null;
  verifier_espace: BilanEspace;
  rapport_installeur: Rapport | null;
  demarrer_passerelle: EtatQel;
  arreter_passerelle: EtatQel;
  redemarrer_passerelle: EtatQel;
  ecrire_mode_accords: null;
  enregistrer_modele: null;
  verifier_modele: VerificationModele;
  envoyer_message: TacheLancee;
  repondre_accord: null;
  arreter_tache: null;
  lister_conversations: Conversation[];
  lister_archivees: Conversation[];
  lire_conversation: MessageConversation[];
  modifier_conversation: Conversation;
  supprimer_conversation: null;
  rechercher_conversations: ResultatRecherche[];
  capacites_conversations: CapacitesConversations;
  exporter_conversation: string;
  capacites_voix: CapacitesVoix;
  synthetiser_voix: ArrayBuffer;
  connecter_serveur: IssueConnexion;
  connecter_serveur_direct: IssueConnexion;
  reconnecter_serveur: EtatQel;
  utiliser_qel_local: EtatQel;
  preparer_rapport: Rapport;
  envoyer_rapport: ReferenceRapport;
  signaler_erreur_interface: boolean;
  decider_rapports_automatiques: DecisionRapports;
  nettoyer_texte: string;
  verifier_maj_app: MajApp;
  installer_maj_app: null;
  annuler_maj_app: null;
  verifier_mise_a_jour: MiseAJourQel;
}

export type NomCommande = keyof ArgumentsCommandes;
export type Appel = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
export type Ecoute = <T>(nom: string, gestionnaire: (e: EvenementNatif<T>) => void) => Promise<() => void>;
export type FinAbonnement = () => void;

// A described command and its argument object, or none for a command described without one.
type ArgumentsAppel<N extends NomCommande> = ArgumentsCommandes[N] extends undefined ? [] : [ArgumentsCommandes[N]];

// The shell's call typed by the command description: an undescribed name, a missing, extra or ill-typed key, or
// a result that is not the command's answer, fails the type check.
export function appelDecrit(appeler: Appel) {
  return <N extends NomCommande, T extends ReponsesCommandes[N] = ReponsesCommandes[N]>(
    nom: N,
    ...args: ArgumentsAppel<N>
  ) => appeler(nom, args[0]) as Promise<T>;
}

// The page's bridge: one method per command and per event.
export interface Pont {
  etat(): Promise<EtatQel>;
  reglages(): Promise<Reglages>;
  ecrireReglages(reglages: Reglages): Promise<null>;
  journal(limite: number): Promise<EntreeJournal[]>;
  ajouterJournal(entree: EntreeJournal): Promise<null>;
  ouvrir(quoi: QuoiOuvrir, cible?: string | null): Promise<null>;
  notifier(titre: string, corps: string, accord?: string | null, conversation?: string | null): Promise<null>;
  copierTexte(texte: string): Promise<null>;
  redemarrerApp(): Promise<null>;
  installerQel(version?: string | null): Promise<null>;
  annulerInstallation(): Promise<null>;
  verifierEspace(): Promise<BilanEspace>;
  rapportInstalleur(): Promise<Rapport | null>;
  demarrerPasserelle(): Promise<EtatQel>;
  arreterPasserelle(): Promise<EtatQel>;
  redemarrerPasserelle(): Promise<EtatQel>;
  ecrireModeAccords(mode: ModeAccords): Promise<null>;
  enregistrerModele(config: ConfigModele): Promise<null>;
  verifierModele(config: ConfigModele): Promise<VerificationModele>;
  envoyer(sessionId: string | null, texte: string): Promise<TacheLancee>;
  repondreAccord(runId: string, choix: ChoixAccord, requestId?: string | null): Promise<null>;
  arreterTache(runId: string): Promise<null>;
  conversations(): Promise<Conversation[]>;
  listerArchivees(): Promise<Conversation[]>;
  messages(sessionId: string): Promise<MessageConversation[]>;
  modifierConversation(sessionId: string, changements?: ChangementsConversation): Promise<Conversation>;
  supprimerConversation(sessionId: string): Promise<null>;
  rechercherConversations(texte: string, archivees?: boolean | null): Promise<ResultatRecherche[]>;
  capacitesConversations(): Promise<CapacitesConversations>;
  exporterConversation(sessionId: string, format: FormatExport): Promise<string>;
  capacitesVoix(): Promise<CapacitesVoix>;
  synthetiserVoix(texte: string, vitesse?: number | null): Promise<ArrayBuffer>;
  connecterServeur(params: ParamsServeur): Promise<IssueConnexion>;
  connecterServeurDirect(url: string, cle: string): Promise<IssueConnexion>;
  reconnecterServeur(): Promise<EtatQel>;
  utiliserQelLocal(): Promise<EtatQel>;
  preparerRapport(etape: EtapeRapport, message: string): Promise<Rapport>;
  envoyerRapport(rapport: Rapport): Promise<ReferenceRapport>;
  signalerErreurInterface(message: string, pile?: string | null): Promise<boolean>;
  deciderRapportsAutomatiques(automatique: boolean): Promise<DecisionRapports>;
  nettoyerTexte(texte: string): Promise<string>;
  verifierMajApp(): Promise<MajApp>;
  installerMajApp(): Promise<null>;
  annulerMajApp(): Promise<null>;
  verifierMiseAJour(): Promise<MiseAJourQel>;
  surEtat(rappel: (charge: EtatQel) => void): Promise<FinAbonnement>;
  surEvenement(rappel: (charge: EvenementTache) => void): Promise<FinAbonnement>;
  surInstallation(rappel: (charge: EvenementInstallation) => void): Promise<FinAbonnement>;
  surMajApp(rappel: (charge: ProgressionMaj) => void): Promise<FinAbonnement>;
  surNotification(rappel: (charge: ActionNotification) => void): Promise<FinAbonnement>;
}

export function construirePont(appeler: Appel, ecouter: Ecoute): Pont {
  const c = appelDecrit(appeler);
  const abonner =
    <N extends keyof ChargesEvenements>(nom: N) =>
    (rappel: (charge: ChargesEvenements[N]) => void) =>
      ecouter<ChargesEvenements[N]>(nom, (e) => rappel(e.payload));
  return {
    etat: () => c('etat_qel'),
    reglages: () => c('lire_reglages'),
    ecrireReglages: (reglages) => c('ecrire_reglages', { reglages }),
    journal: (limite) => c('lire_journal', { limite }),
    ajouterJournal: (entree) => c('ajouter_journal', { entree }),
    ouvrir: (quoi, cible) => c('ouvrir', { quoi, cible: cible ?? null }),
    notifier: (titre, corps, accord, conversation) =>
      c('notifier', { titre, corps, accord: accord ?? null, conversation: conversation ?? null }),
    copierTexte: (texte) => c('copier_texte', { texte }),
    redemarrerApp: () => c('redemarrer_app'),
    installerQel: (version) => c('installer_qel', { version: version ?? null }),
    annulerInstallation: () => c('annuler_installation'),
    verifierEspace: () => c('verifier_espace'),
    rapportInstalleur: () => c('rapport_installeur'),
    demarrerPasserelle: () => c('demarrer_passerelle'),
    arreterPasserelle: () => c('arreter_passerelle'),
    redemarrerPasserelle: () => c('redemarrer_passerelle'),
    ecrireModeAccords: (mode) => c('ecrire_mode_accords', { mode }),
    enregistrerModele: (config) => c('enregistrer_modele', { config }),
    verifierModele: (config) => c('verifier_modele', { config }),
    envoyer: (sessionId, texte) => c('envoyer_message', { sessionId, texte }),
    repondreAccord: (runId, choix, requestId) => c('repondre_accord', { runId, choix, requestId: requestId ?? null }),
    arreterTache: (runId) => c('arreter_tache', { runId }),
    conversations: () => c('lister_conversations'),
    listerArchivees: () => c('lister_archivees'),
    messages: (sessionId) => c('lire_conversation', { sessionId }),
    modifierConversation: (sessionId, changements = {}) =>
      c('modifier_conversation', {
        sessionId,
        titre: changements.titre ?? null,
        epinglee: changements.epinglee ?? null,
        archivee: changements.archivee ?? null,
      }),
    supprimerConversation: (sessionId) => c('supprimer_conversation', { sessionId }),
    rechercherConversations: (texte, archivees) =>
      c('rechercher_conversations', { texte, archivees: archivees ?? false }),
    capacitesConversations: () => c('capacites_conversations'),
    exporterConversation: (sessionId, format) => c('exporter_conversation', { sessionId, format }),
    capacitesVoix: () => c('capacites_voix'),
    synthetiserVoix: (texte, vitesse) => c('synthetiser_voix', { texte, vitesse: vitesse ?? null }),
    connecterServeur: (params) => c('connecter_serveur', { params }),
    connecterServeurDirect: (url, cle) => c('connecter_serveur_direct', { url, cle }),
    reconnecterServeur: () => c('reconnecter_serveur'),
    utiliserQelLocal: () => c('utiliser_qel_local'),
    preparerRapport: (etape, message) => c('preparer_rapport', { etape, message }),
    envoyerRapport: (rapport) => c('envoyer_rapport', { rapport }),
    signalerErreurInterface: (message, pile) => c('signaler_erreur_interface', { message, pile: pile ?? null }),
    deciderRapportsAutomatiques: (automatique) => c('decider_rapports_automatiques', { automatique }),
    nettoyerTexte: (texte) => c('nettoyer_texte', { texte }),
    verifierMajApp: () => c('verifier_maj_app'),
    installerMajApp: () => c('installer_maj_app'),
    annulerMajApp: () => c('annuler_maj_app'),
    verifierMiseAJour: () => c('verifier_mise_a_jour'),
    surEtat: abonner(EVENEMENTS.ETAT),
    surEvenement: abonner(EVENEMENTS.EVENEMENT),
    surInstallation: abonner(EVENEMENTS.INSTALLATION),
    surMajApp: abonner(EVENEMENTS.MAJ_APP),
    surNotification: abonner(EVENEMENTS.NOTIFICATION),
  };
}

// The page's only way to the native commands and events: names and argument keys are checked against the types
// generated from the command description (commandes.gen.ts).
import type { ArgumentsCommandes, NomCommande, ReponsesCommandes } from './commandes.gen';
import type { EvenementNatif } from './coquille/ipc';
import type {
  CapacitesConversations,
  CapacitesVoix,
  Conversation,
  EntreeJournal,
  EtatQel,
  MessageConversation,
  Reglages,
  ResultatRecherche,
  TacheLancee,
} from './types';

export type Appel = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
export type Ecoute = <T>(nom: string, gestionnaire: (e: EvenementNatif<T>) => void) => Promise<() => void>;
export type FinAbonnement = () => void;

export interface ChangementsConversation {
  titre?: string | null;
  epinglee?: boolean | null;
  archivee?: boolean | null;
}

export interface Pont {
  etat(): Promise<EtatQel>;
  installerQel(version?: string | null): Promise<unknown>;
  verifierEspace(): Promise<unknown>;
  rapportInstalleur(): Promise<unknown>;
  annulerInstallation(): Promise<unknown>;
  surInstallation(rappel: (evenement: unknown) => void): Promise<FinAbonnement>;
  verifierModele(config: unknown): Promise<unknown>;
  enregistrerModele(config: unknown): Promise<unknown>;
  ecrireModeAccords(mode: string): Promise<unknown>;
  demarrerPasserelle(): Promise<EtatQel>;
  arreterPasserelle(): Promise<EtatQel>;
  redemarrerPasserelle(): Promise<EtatQel>;
  surEtat(rappel: (etat: EtatQel) => void): Promise<FinAbonnement>;
  conversations(): Promise<Conversation[]>;
  messages(sessionId: string): Promise<MessageConversation[]>;
  supprimerConversation(sessionId: string): Promise<unknown>;
  capacitesConversations(): Promise<CapacitesConversations>;
  modifierConversation(sessionId: string, changements?: ChangementsConversation): Promise<Conversation>;
  listerArchivees(): Promise<Conversation[]>;
  rechercherConversations(texte: string, archivees?: boolean | null): Promise<ResultatRecherche[]>;
  exporterConversation(sessionId: string, format: 'markdown' | 'json'): Promise<string>;
  capacitesVoix(): Promise<CapacitesVoix>;
  synthetiserVoix(texte: string, vitesse?: number | null): Promise<ArrayBuffer>;
  envoyer(sessionId: string | null, texte: string): Promise<TacheLancee>;
  surEvenement(rappel: (evenement: unknown) => void): Promise<FinAbonnement>;
  repondreAccord(runId: string, choix: string, requestId?: string | null): Promise<unknown>;
  arreterTache(runId: string): Promise<unknown>;
  verifierMiseAJour(): Promise<unknown>;
  verifierMajApp(): Promise<unknown>;
  installerMajApp(): Promise<unknown>;
  annulerMajApp(): Promise<unknown>;
  redemarrerApp(): Promise<unknown>;
  surMajApp(rappel: (evenement: unknown) => void): Promise<FinAbonnement>;
  journal(limite: number): Promise<EntreeJournal[]>;
  ajouterJournal(entree: EntreeJournal): Promise<unknown>;
  reglages(): Promise<Partial<Reglages>>;
  ecrireReglages(reglages: Reglages): Promise<unknown>;
  ouvrir(quoi: string, cible?: string | null): Promise<unknown>;
  notifier(titre: string, corps: string): Promise<unknown>;
  preparerRapport(etape: string, message: string): Promise<unknown>;
  nettoyerTexte(texte: string): Promise<string>;
  envoyerRapport(rapport: unknown): Promise<unknown>;
  deciderRapportsAutomatiques(automatique: boolean): Promise<unknown>;
  signalerErreurInterface(message: string, pile?: string | null): Promise<boolean>;
  connecterServeur(params: unknown): Promise<unknown>;
  connecterServeurDirect(url: string, cle: string): Promise<unknown>;
  reconnecterServeur(): Promise<EtatQel>;
  utiliserQelLocal(): Promise<EtatQel>;
}

// A described command and its argument object, or none for a command described without one.
type ArgumentsAppel<N extends NomCommande> = ArgumentsCommandes[N] extends undefined ? [] : [ArgumentsCommandes[N]];

// The shell's call typed by the command description: an undescribed name, a missing, extra or ill-typed key, or
// a result that cannot be the command's kind of answer, fails the type check. A JSON answer's shape is the
// caller's knowledge: it passes through as the shell delivers it.
export function appelDecrit(appeler: Appel) {
  return <N extends NomCommande, T extends ReponsesCommandes[N] = ReponsesCommandes[N]>(
    nom: N,
    ...args: ArgumentsAppel<N>
  ) => appeler(nom, args[0]) as Promise<T>;
}

export function construirePont(appeler: Appel, ecouter: Ecoute): Pont {
  const c = appelDecrit(appeler);
  const abonner =
    <T>(nom: string) =>
    (rappel: (charge: T) => void) =>
      ecouter<T>(nom, (e) => rappel(e.payload));
  return {
    etat: () => c('etat_qel'),
    installerQel: (version) => c('installer_qel', { version: version ?? null }),
    verifierEspace: () => c('verifier_espace'),
    rapportInstalleur: () => c('rapport_installeur'),
    annulerInstallation: () => c('annuler_installation'),
    surInstallation: abonner('qel://installation'),
    verifierModele: (config) => c('verifier_modele', { config }),
    enregistrerModele: (config) => c('enregistrer_modele', { config }),
    ecrireModeAccords: (mode) => c('ecrire_mode_accords', { mode }),
    demarrerPasserelle: () => c('demarrer_passerelle'),
    arreterPasserelle: () => c('arreter_passerelle'),
    redemarrerPasserelle: () => c('redemarrer_passerelle'),
    surEtat: abonner<EtatQel>('qel://etat'),
    conversations: () => c('lister_conversations'),
    messages: (sessionId) => c('lire_conversation', { sessionId }),
    supprimerConversation: (sessionId) => c('supprimer_conversation', { sessionId }),
    capacitesConversations: () => c('capacites_conversations'),
    modifierConversation: (sessionId, changements = {}) =>
      c('modifier_conversation', {
        sessionId,
        titre: changements.titre ?? null,
        epinglee: changements.epinglee ?? null,
        archivee: changements.archivee ?? null,
      }),
    listerArchivees: () => c('lister_archivees'),
    rechercherConversations: (texte, archivees) =>
      c('rechercher_conversations', { texte, archivees: archivees ?? false }),
    exporterConversation: (sessionId, format) => c('exporter_conversation', { sessionId, format }),
    capacitesVoix: () => c('capacites_voix'),
    synthetiserVoix: (texte, vitesse) => c('synthetiser_voix', { texte, vitesse: vitesse ?? null }),
    envoyer: (sessionId, texte) => c('envoyer_message', { sessionId: sessionId ?? null, texte }),
    surEvenement: abonner('qel://evenement'),
    repondreAccord: (runId, choix, requestId) => c('repondre_accord', { runId, choix, requestId: requestId ?? null }),
    arreterTache: (runId) => c('arreter_tache', { runId }),
    verifierMiseAJour: () => c('verifier_mise_a_jour'),
    verifierMajApp: () => c('verifier_maj_app'),
    installerMajApp: () => c('installer_maj_app'),
    annulerMajApp: () => c('annuler_maj_app'),
    redemarrerApp: () => c('redemarrer_app'),
    surMajApp: abonner('qel://maj-app'),
    journal: (limite) => c('lire_journal', { limite }),
    ajouterJournal: (entree) => c('ajouter_journal', { entree }),
    reglages: () => c('lire_reglages'),
    ecrireReglages: (reglages) => c('ecrire_reglages', { reglages }),
    ouvrir: (quoi, cible) => c('ouvrir', { quoi, cible: cible ?? null }),
    notifier: (titre, corps) => c('notifier', { titre, corps }),
    preparerRapport: (etape, message) => c('preparer_rapport', { etape, message }),
    nettoyerTexte: (texte) => c('nettoyer_texte', { texte }),
    envoyerRapport: (rapport) => c('envoyer_rapport', { rapport }),
    deciderRapportsAutomatiques: (automatique) => c('decider_rapports_automatiques', { automatique }),
    signalerErreurInterface: (message, pile) => c('signaler_erreur_interface', { message, pile: pile ?? null }),
    connecterServeur: (params) => c('connecter_serveur', { params }),
    connecterServeurDirect: (url, cle) => c('connecter_serveur_direct', { url, cle }),
    reconnecterServeur: () => c('reconnecter_serveur'),
    utiliserQelLocal: () => c('utiliser_qel_local'),
  };
}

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

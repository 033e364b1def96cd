// Records exchanged with the native side, as the commands answer them: declared once in the command
// description, generated into commandes.gen.ts.
import { MOTS, type StatutPasserelle } from './commandes.gen';

export type {
  ActionAccord,
  ActionNotification,
  BilanEspace,
  CapacitesConversations,
  CapacitesVoix,
  ChoixAccord,
  ConfigModele,
  Conversation,
  DecisionRapports,
  EntreeJournal,
  EtapeInstallateur,
  EtapeMaj,
  EtapeRapport,
  EtatConnexion,
  EtatModele,
  EtatPasserelle,
  EtatQel,
  EvenementInstallation,
  EvenementTache,
  EvenementTacheDe,
  FormatExport,
  Fournisseur,
  IssueConnexion,
  MajApp,
  MessageConversation,
  MiseAJourQel,
  ModeAccords,
  ModeConnexion,
  ModeMaj,
  NomEvenementTache,
  ObstacleConnexion,
  ParamsServeur,
  Plateforme,
  ProgressionMaj,
  QuoiOuvrir,
  Rapport,
  RapportInstalleur,
  ReferenceRapport,
  Reglages,
  ResultatRecherche,
  RoleMessage,
  SourceRapport,
  SourceVoix,
  StatutEtape,
  StatutPasserelle,
  SystemeRapport,
  TacheLancee,
  Theme,
  VerificationModele,
  VolumeDisque,
} from './commandes.gen';
// The gateway's run events by name, as the page's fold knows them.
export { EVENEMENTS_TACHE } from './commandes.gen';

/** Whether a value read from elsewhere (stored, or sent by the gateway) is one of a closed set's words. */
export function estMot<N extends keyof typeof MOTS>(ensemble: N, v: unknown): v is (typeof MOTS)[N][number] {
  return (MOTS[ensemble] as readonly unknown[]).includes(v);
}

/** An external gateway answers like one the app started itself. */
export function passerelleActive(statut: StatutPasserelle): boolean {
  return statut === 'prete' || statut === 'externe';
}

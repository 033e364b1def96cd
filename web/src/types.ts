// Records exchanged with the native side, as the commands answer them: declared once in the command
// description, generated into commandes.gen.ts.
import type { StatutPasserelle } from './commandes.gen';

export type {
  ActionNotification,
  BilanEspace,
  CapacitesConversations,
  CapacitesVoix,
  ConfigModele,
  Conversation,
  DecisionRapports,
  EntreeJournal,
  EtatConnexion,
  EtatModele,
  EtatPasserelle,
  EtatQel,
  EvenementInstallation,
  EvenementTache,
  EvenementTacheDe,
  IssueConnexion,
  MajApp,
  MessageConversation,
  MiseAJourQel,
  NomEvenementTache,
  ObstacleConnexion,
  ParamsServeur,
  ProgressionMaj,
  Rapport,
  ReferenceRapport,
  Reglages,
  ResultatRecherche,
  StatutPasserelle,
  SystemeRapport,
  TacheLancee,
  VerificationModele,
  VolumeDisque,
} from './commandes.gen';
// The gateway's run events by name, as the page's fold knows them.
export { EVENEMENTS_TACHE } from './commandes.gen';

/** An external gateway answers like one the app started itself. */
export function passerelleActive(statut: StatutPasserelle): boolean {
  return statut === 'prete' || statut === 'externe';
}

// Records exchanged with the native side, as the commands answer them: declared once in the command
// description, generated into commandes.gen.ts.
import type { StatutPasserelle } from './commandes.gen';

export type {
  BilanEspace,
  CapacitesConversations,
  CapacitesVoix,
  Conversation,
  DecisionRapports,
  EntreeJournal,
  EtatConnexion,
  EtatModele,
  EtatPasserelle,
  EtatQel,
  EvenementInstallation,
  IssueConnexion,
  MajApp,
  MessageConversation,
  MiseAJourQel,
  ObstacleConnexion,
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

/** An external gateway answers like one the app started itself. */
export function passerelleActive(statut: StatutPasserelle): boolean {
  return statut === 'prete' || statut === 'externe';
}

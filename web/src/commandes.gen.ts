// Generated from src/commandes/commandes.json by scripts/generer_commandes.py: edit the description.
// After a change: python3 scripts/generer_commandes.py --ts web/src/commandes.gen.ts

// Each command's argument object; undefined: the command is called without one.
export interface ArgumentsCommandes {
  etat_qel: undefined;
  lire_reglages: undefined;
  ecrire_reglages: { reglages: unknown };
  lire_journal: { limite: number };
  ajouter_journal: { entree: unknown };
  ouvrir: { quoi: string; cible: string | null };
  notifier: { titre: string; corps: string };
  redemarrer_app: undefined;
  installer_qel: { version: string | null };
  annuler_installation: undefined;
  verifier_espace: undefined;
  rapport_installeur: undefined;
  demarrer_passerelle: undefined;
  arreter_passerelle: undefined;
  redemarrer_passerelle: undefined;
  ecrire_mode_accords: { mode: string };
  enregistrer_modele: { config: unknown };
  verifier_modele: { config: unknown };
  envoyer_message: { sessionId: string | null; texte: string };
  repondre_accord: { runId: string; choix: string; requestId: string | null };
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
  exporter_conversation: { sessionId: string; format: 'markdown' | 'json' };
  capacites_voix: undefined;
  synthetiser_voix: { texte: string; vitesse: number | null };
  connecter_serveur: { params: unknown };
  connecter_serveur_direct: { url: string; cle: string };
  reconnecter_serveur: undefined;
  utiliser_qel_local: undefined;
  preparer_rapport: { etape: string; message: string };
  envoyer_rapport: { rapport: unknown };
  signaler_erreur_interface: { message: string; pile: string | null };
  decider_rapports_automatiques: { automatique: boolean };
  nettoyer_texte: { texte: string };
  verifier_maj_app: undefined;
  installer_maj_app: undefined;
  annuler_maj_app: undefined;
  verifier_mise_a_jour: undefined;
}

// Each command's answer: a JSON value (its shape is the caller's knowledge), raw bytes, or null.
export interface ReponsesCommandes {
  etat_qel: unknown;
  lire_reglages: unknown;
  ecrire_reglages: null;
  lire_journal: unknown;
  ajouter_journal: null;
  ouvrir: null;
  notifier: null;
  redemarrer_app: null;
  installer_qel: null;
  annuler_installation: null;
  verifier_espace: unknown;
  rapport_installeur: unknown;
  demarrer_passerelle: unknown;
  arreter_passerelle: unknown;
  redemarrer_passerelle: unknown;
  ecrire_mode_accords: null;
  enregistrer_modele: null;
  verifier_modele: unknown;
  envoyer_message: unknown;
  repondre_accord: null;
  arreter_tache: null;
  lister_conversations: unknown;
  lister_archivees: unknown;
  lire_conversation: unknown;
  modifier_conversation: unknown;
  supprimer_conversation: null;
  rechercher_conversations: unknown;
  capacites_conversations: unknown;
  exporter_conversation: unknown;
  capacites_voix: unknown;
  synthetiser_voix: ArrayBuffer;
  connecter_serveur: unknown;
  connecter_serveur_direct: unknown;
  reconnecter_serveur: unknown;
  utiliser_qel_local: unknown;
  preparer_rapport: unknown;
  envoyer_rapport: unknown;
  signaler_erreur_interface: unknown;
  decider_rapports_automatiques: unknown;
  nettoyer_texte: unknown;
  verifier_maj_app: unknown;
  installer_maj_app: null;
  annuler_maj_app: null;
  verifier_mise_a_jour: unknown;
}

export type NomCommande = keyof ArgumentsCommandes;

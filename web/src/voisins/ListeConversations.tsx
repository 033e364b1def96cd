import type { Conversation } from '../types';

export interface ProprietesListeConversations {
  convs: readonly Conversation[];
  actuelle: string | null;
  masquees: readonly string[];
  revision: number;
  surOuvrir: (id: string) => void;
  surChanger: () => Promise<void>;
  surSupprimer: (conversation: Conversation) => void;
}

// Placeholder until the sidebar's conversation list is written.
export function ListeConversations(_props: ProprietesListeConversations) {
  return null;
}

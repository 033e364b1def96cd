import { BandeauArret } from '../BandeauArret';
import { CadrePage } from '../ecrans/CadrePage';
import { useQel } from '../fournisseur';
import type { PageNav } from '../racine/navigation';
import { passerelleActive } from '../types';

export interface ProprietesPageConversation {
  surPage: (page: PageNav) => void;
  titre: string | null;
  surSuppression: (sessionId: string) => void | Promise<void>;
}

// Placeholder until the conversation page is written: its welcome heading and the stopped-gateway banner.
export function PageConversation(_props: ProprietesPageConversation) {
  const { etat } = useQel();
  return (
    <CadrePage titre="Nouvelle conversation">
      {!passerelleActive(etat.passerelle.statut) && <BandeauArret />}
    </CadrePage>
  );
}

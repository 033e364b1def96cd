import { BandeauArret } from '../BandeauArret';
import { CadrePage } from '../ecrans/CadrePage';
import { useQel } from '../fournisseur';
import type { PageNav } from '../racine/navigation';

export interface ProprietesPageConversation {
  surPage: (page: PageNav) => void;
  titre: string | null;
  surSuppression: (sessionId: string) => void | Promise<void>;
}

// Placeholder until the conversation page is written: its welcome heading and the stopped-gateway banner.
export function PageConversation(_props: ProprietesPageConversation) {
  const { etat } = useQel();
  const statut = etat.passerelle.statut;
  return (
    <CadrePage titre="Nouvelle conversation">
      {statut !== 'prete' && statut !== 'externe' && <BandeauArret />}
    </CadrePage>
  );
}

import { CadrePage } from '../commun/CadrePage';
import type { PageNav } from '../commun/navigation';
import { useEtatQel } from '../session';
import { passerelleActive } from '../types';
import { BandeauArret } from './BandeauArret';

export interface ProprietesPageConversation {
  surPage: (page: PageNav) => void;
  titre: string | null;
  surSuppression: (sessionId: string) => void | Promise<void>;
}

// Placeholder until the conversation page is written: its welcome heading and the stopped-gateway banner.
export function PageConversation(_props: ProprietesPageConversation) {
  const active = useEtatQel((e) => passerelleActive(e.passerelle.statut));
  return <CadrePage titre="Nouvelle conversation">{!active && <BandeauArret />}</CadrePage>;
}

import { CadrePage } from '../commun/CadrePage';
import type { PageNav } from '../commun/navigation';

// Placeholder until the lens page is written.
export function PageLentille(_props: { surPage: (page: PageNav) => void }) {
  return <CadrePage titre="Lentille" />;
}

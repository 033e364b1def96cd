import { CadrePage } from '../ecrans/CadrePage';
import type { PageNav } from '../racine/navigation';

// Placeholder until the lens page is written.
export function PageLentille(_props: { surPage: (page: PageNav) => void }) {
  return <CadrePage titre="Lentille" />;
}

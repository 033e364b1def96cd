import { CadrePage } from '../commun/CadrePage';
import type { PageNav } from '../commun/navigation';

// Placeholder until the approvals page is written.
export function PageAccords(_props: { surPage: (page: PageNav) => void }) {
  return <CadrePage titre="Accords" />;
}

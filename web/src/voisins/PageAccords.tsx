import { CadrePage } from '../ecrans/CadrePage';
import type { PageNav } from '../racine/navigation';

// Placeholder until the approvals page is written.
export function PageAccords(_props: { surPage: (page: PageNav) => void }) {
  return <CadrePage titre="Accords" />;
}

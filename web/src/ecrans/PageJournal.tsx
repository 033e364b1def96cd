import { CadrePage } from './CadrePage';

// Placeholder until the journal page is written.
export function PageJournal() {
  return <CadrePage titre="Journal" />;
}

import { CadrePage } from './CadrePage';

// Placeholder until the settings page is written.
export function PageReglages() {
  return <CadrePage titre="Réglages" />;
}

import { BarriereErreur } from '../rapports/BarriereErreur';
import { Aiguillage } from './Aiguillage';
import { Demarrage } from './Demarrage';
// The splash's rules; the splash itself is also rendered alone at build time, where no sheet is imported.
import './demarrage.css';
import { FournisseurQel } from './FournisseurQel';

export function Application() {
  return (
    <FournisseurQel chargement={<Demarrage />}>
      <BarriereErreur>
        <Aiguillage />
      </BarriereErreur>
    </FournisseurQel>
  );
}

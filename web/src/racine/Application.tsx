import { BarriereErreur } from '../rapports/BarriereErreur';
import { Aiguillage } from './Aiguillage';
import { Demarrage } from './Demarrage';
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

import { FournisseurQel } from '../fournisseur';
import { BarriereErreur } from '../voisins/BarriereErreur';
import { Aiguillage } from './Aiguillage';
import { Demarrage } from './Demarrage';

export function Application() {
  return (
    <FournisseurQel chargement={<Demarrage />}>
      <BarriereErreur>
        <Aiguillage />
      </BarriereErreur>
    </FournisseurQel>
  );
}

import { useQel } from '../fournisseur';
import { PileToasts } from './PileToasts';

export function Toasts() {
  const { toasts, fermerToast } = useQel();
  return <PileToasts toasts={toasts} fermer={fermerToast} />;
}

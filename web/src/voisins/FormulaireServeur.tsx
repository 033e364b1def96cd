import type { EtatQel } from '../types';

// Placeholder until the server connection form is written.
export function FormulaireServeur(_props: { surConnecte: (etat: EtatQel) => void }) {
  return null;
}

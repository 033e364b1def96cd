import { useState } from 'preact/hooks';
import { Parcours } from '../ecrans/Parcours';
import { useQel } from '../fournisseur';
import { AlerteCopie } from '../voisins/AlerteCopie';
import { Fenetre } from './Fenetre';
import { Toasts } from './Toasts';

// Chosen once from the first snapshot and settings: later ones never bring the onboarding back.
export function Aiguillage() {
  const { etat, reglages } = useQel();
  const [parcours, setParcours] = useState(
    () => !reglages.parcoursTermine || (etat.connexion.mode === 'local' && (!etat.installe || !etat.configure)),
  );
  return (
    <>
      {parcours ? <Parcours surFin={() => setParcours(false)} /> : <Fenetre />}
      <AlerteCopie />
      <Toasts />
    </>
  );
}

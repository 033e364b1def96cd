import { useState } from 'preact/hooks';
import { PileToasts } from '../commun/PileToasts';
import { depot } from '../depot';
import { Parcours } from '../ecrans/Parcours';
import { lireEtatQel } from '../session';
import { AlerteCopie } from '../majs/AlerteCopie';
import { Fenetre } from './Fenetre';

// Chosen once from the first snapshot and settings: later ones never bring the onboarding back. Read, not
// selected: the whole page sits under this component, and a status push must not re-render it.
export function Aiguillage() {
  const [parcours, setParcours] = useState(() => {
    const reglages = depot.lire().reglages;
    const etat = lireEtatQel();
    return !reglages.parcoursTermine || (etat.connexion.mode === 'local' && (!etat.installe || !etat.configure));
  });
  return (
    <>
      {parcours ? <Parcours surFin={() => setParcours(false)} /> : <Fenetre />}
      <AlerteCopie />
      {/* The main window places its own stack. */}
      {parcours && <PileToasts />}
    </>
  );
}

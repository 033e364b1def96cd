import './majs.css';
import { useState } from 'preact/hooks';
import { Icone } from '../composants';
import { useEtatQel } from '../session';
import { typo } from '../typo';
import { ouvrirTelechargement } from './etatMaj';

// A damaged copy of the application (a check of another platform: here the snapshot never reports one).
export function AlerteCopie() {
  const copieAbimee = useEtatQel((e) => e.copieAbimee);
  const [fermee, setFermee] = useState(false);
  if (!copieAbimee || fermee) return null;
  return (
    <div class="alerte-copie" role="alert">
      <div class="rangee-alerte">
        <Icone nom="triangle-alert" />
        <div class="corps">
          <p class="t-fort">{typo`Cette copie de Qel Doveroz est incomplète ou abîmée.`}</p>
          <p class="t-sub haut-6">
            {typo`macOS ne peut pas vérifier tous ses fichiers : la copie a peut-être été interrompue, par exemple faute de place sur le disque. Réinstallez Qel Doveroz : téléchargez-le à nouveau, puis glissez-le dans Applications en remplaçant l’ancien.`}
          </p>
          <p class="t-mono selectionnable haut-6">{copieAbimee}</p>
          <div class="rangee-btn haut-12">
            <button type="button" class="btn principal petit" onClick={() => ouvrirTelechargement().catch(() => {})}>
              Réinstaller Qel Doveroz
            </button>
            <button type="button" class="btn texte petit" onClick={() => setFermee(true)}>
              Plus tard
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

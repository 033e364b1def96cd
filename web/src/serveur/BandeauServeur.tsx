import { useState } from 'preact/hooks';
import { Icone } from '../composants';
import { useEtatQel } from '../session';
import { reconnecterServeur } from './serveur';

// The remote branch of the stopped-assistant banner: the server does not answer, or the connection is under way.
export function BandeauServeur() {
  const { statut, message } = useEtatQel((e) => e.passerelle);
  const [occupe, setOccupe] = useState(false);
  const enCours = statut === 'demarrage' || occupe;

  const reconnecter = async () => {
    setOccupe(true);
    await reconnecterServeur();
    setOccupe(false);
  };

  return (
    <div class={`${statut === 'erreur' ? 'bandeau erreur' : 'bandeau vigilance'} haut-20`} role="status">
      <Icone nom={statut === 'erreur' ? 'circle-alert' : 'server'} />
      <div class="corps">
        <p class="t-fort">{enCours ? 'Connexion à votre serveur…' : 'Le serveur Qel ne répond pas.'}</p>
        {message ? <p class="t-sub selectionnable">{message}</p> : null}
      </div>
      {!enCours && (
        <button type="button" class="btn principal petit" onClick={reconnecter}>
          Se reconnecter
        </button>
      )}
    </div>
  );
}

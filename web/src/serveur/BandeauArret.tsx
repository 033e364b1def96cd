import { useState } from 'preact/hooks';
import { Icone } from '../composants';
import { useEtatQel } from '../session';
import { typo } from '../typo';
import { BoutonRapport } from '../rapports/BoutonRapport';
import { BandeauServeur } from './BandeauServeur';
import { demarrerPasserelle } from './serveur';

// What a problem report says when the gateway does not start; an empty message counts as none.
export function texteEchecPasserelle(message: string | null): string {
  return `Qel ne démarre pas : ${message || 'erreur de la passerelle'}`;
}

// Says that the local assistant is not running, and starts it. `titre` says what the stop keeps from the user
// (in place of "Qel est à l’arrêt.").
export function BandeauArret({ titre }: { titre?: string } = {}) {
  const local = useEtatQel((e) => e.connexion.mode === 'local');
  const { statut, message } = useEtatQel((e) => e.passerelle);
  const [demarrageDemande, setDemarrageDemande] = useState(false);
  if (!local) return <BandeauServeur />;

  const demarrer = async () => {
    setDemarrageDemande(true);
    await demarrerPasserelle();
    setDemarrageDemande(false);
  };

  return (
    <div class={`${statut === 'erreur' ? 'bandeau erreur' : 'bandeau vigilance'} haut-20`} role="status">
      <Icone nom={statut === 'erreur' ? 'circle-alert' : 'power'} />
      <div class="corps">
        <p class="t-fort">{statut === 'demarrage' ? 'Je démarre…' : (titre ?? typo`Qel est à l’arrêt.`)}</p>
        {message ? <p class="t-sub selectionnable">{message}</p> : null}
        {statut === 'erreur' && <BoutonRapport etape="passerelle" message={texteEchecPasserelle(message)} />}
      </div>
      {statut !== 'demarrage' && (
        <button type="button" class="btn principal petit" disabled={demarrageDemande} onClick={demarrer}>
          {demarrageDemande ? 'Je démarre…' : 'Démarrer Qel'}
        </button>
      )}
    </div>
  );
}

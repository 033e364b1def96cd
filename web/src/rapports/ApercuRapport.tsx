// What the report will hold, as the user reads it before sending: the step, the system, the journal's end and,
// on demand, the exact content.
import { typo } from '../typo';
import { libelleEtapeRapport, RETIRES, type EtapeRapport, type Rapport } from './rapports';

export interface ProprietesApercu {
  rapport: Rapport;
  etape: EtapeRapport;
  aEnvoyer: Rapport;
  voirContenu: boolean;
  basculer: () => void;
}

export function ApercuRapport({ rapport, etape, aEnvoyer, voirContenu, basculer }: ProprietesApercu) {
  const installeur = rapport.source === 'install.sh';
  return (
    <>
      <dl class="lignes-rapport">
        <dt>Étape</dt>
        <dd>{libelleEtapeRapport(etape)}</dd>
        <dt>{installeur ? 'Installeur' : 'Application'}</dt>
        <dd>
          {installeur ? `install.sh · Qel ${rapport.version} · ${rapport.systeme.detail}` : rapport.systeme.detail}
        </dd>
        <dt>Système</dt>
        <dd>
          {rapport.systeme.version} ({rapport.systeme.arch})
        </dd>
      </dl>
      {rapport.journal.trim() !== '' ? (
        <>
          <p class="t-sub">{typo`Fin du journal technique. ${RETIRES} en sont retirés.`}</p>
          <pre class="console selectionnable journal-rapport">{rapport.journal}</pre>
        </>
      ) : (
        <p class="t-sub">Aucun journal technique joint.</p>
      )}
      <button type="button" class="btn texte petit" aria-expanded={voirContenu} onClick={basculer}>
        {voirContenu ? 'Masquer le contenu exact' : 'Voir le contenu exact'}
      </button>
      {voirContenu && <pre class="console selectionnable contenu-exact">{JSON.stringify(aEnvoyer, null, 2)}</pre>}
    </>
  );
}

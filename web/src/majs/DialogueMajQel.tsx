import { Dialogue } from '../commun/Dialogue';
import { EspaceInsuffisant } from '../installation/EspaceInsuffisant';
import { BoutonRapport } from '../rapports/BoutonRapport';
import { typo } from '../typo';
import { annulerInstallation } from '../installation/suivi';
import { useMajQel, type EtapeMajQel } from './useMajQel';

const LIGNES_MONTREES = 12;

type MajQel = ReturnType<typeof useMajQel>;

// Updates the local assistant with its installer, showing its output.
export function DialogueMajQel({ cible, surFin }: { cible: string | null; surFin: (ok: boolean) => void }) {
  const m = useMajQel(cible);
  const { etape, espace } = m;
  const fermer = () => surFin(etape === 'fini');
  const titre =
    etape === 'fini'
      ? typo`Qel est à jour.`
      : cible
        ? typo`Mettre à jour Qel vers la version ${cible}`
        : 'Mettre à jour Qel';

  return (
    <Dialogue nom="Mettre à jour Qel" fermer={etape === 'encours' ? () => {} : fermer}>
      {espace && etape !== 'encours' ? (
        <EspaceInsuffisant
          compact
          espace={espace}
          verification={m.verification}
          surReessayer={() => void m.demarrer()}
          surAnnuler={() => surFin(false)}
          apresEchec={etape === 'echec'}
        />
      ) : (
        <>
          <h2 class="t-titre2">{titre}</h2>
          <p class="t-sub haut-8">
            {typo`Vos conversations, votre mémoire et vos réglages sont conservés. La version actuelle reste disponible pour un retour arrière.`}
          </p>
          <SuiviMajQel m={m} />
          <BoutonsMajQel m={m} fermer={fermer} surFin={surFin} />
        </>
      )}
    </Dialogue>
  );
}

// The installer's progress, its last lines and its outcome.
function SuiviMajQel({ m }: { m: MajQel }) {
  const { etape, lignes, message, modeRapport } = m;
  return (
    <>
      {etape !== 'pret' && (
        <div
          class={`${etape === 'encours' ? 'progression indeterminee' : 'progression'} haut-16`}
          role="progressbar"
          aria-label="Mise à jour de Qel"
        >
          <span style={{ width: etape === 'fini' ? '100%' : '30%' }} />
        </div>
      )}
      {lignes.length > 0 && <pre class="console haut-14">{lignes.slice(-LIGNES_MONTREES).join('\n')}</pre>}
      {etape === 'echec' && (
        <div class="bandeau erreur haut-14" role="alert">
          <div class="corps">
            <p class="t-fort selectionnable">{message || 'La mise à jour n’a pas abouti.'}</p>
            {m.siteInjoignable ? null : modeRapport === 'automatique' ? (
              <p class="t-sub">{typo`Un rapport part automatiquement, comme vous l’avez accepté. Merci.`}</p>
            ) : (
              <BoutonRapport
                etape="mise-a-jour"
                message={`La mise à jour de Qel n’a pas abouti : ${message ?? ''}`}
                installeur={modeRapport === 'propose'}
              />
            )}
          </div>
        </div>
      )}
      {etape === 'annulee' && (
        <div class="bandeau haut-14" role="status">
          <div class="corps">
            <p class="t-fort">{typo`${message || 'Mise à jour annulée.'}`}</p>
          </div>
        </div>
      )}
    </>
  );
}

const FINALES: readonly EtapeMajQel[] = ['fini', 'echec', 'annulee'];

function BoutonsMajQel({ m, fermer, surFin }: { m: MajQel; fermer: () => void; surFin: (ok: boolean) => void }) {
  const { etape, verification } = m;
  return (
    <div class="rangee-btn haut-18 a-droite">
      {etape === 'pret' && (
        <>
          <button type="button" class="btn texte" onClick={() => surFin(false)}>
            Plus tard
          </button>
          <button type="button" class="btn principal" disabled={verification} onClick={() => void m.demarrer()}>
            {verification ? 'Vérification…' : 'Mettre à jour'}
          </button>
        </>
      )}
      {etape === 'encours' && (
        <button type="button" class="btn secondaire" onClick={() => void annulerInstallation()}>
          Annuler
        </button>
      )}
      {FINALES.includes(etape) && (
        <button type="button" class="btn principal" onClick={fermer}>
          Fermer
        </button>
      )}
    </div>
  );
}

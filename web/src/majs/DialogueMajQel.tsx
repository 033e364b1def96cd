import { useEffect, useState } from 'preact/hooks';
import { Dialogue } from '../commun/Dialogue';
import { EspaceInsuffisant } from '../installation/EspaceInsuffisant';
import { bilanInconnu, lireBilan, lireEvenement, type BilanEspace } from '../installation/installation';
import { texteErreur } from '../pont';
import { toast, usePont } from '../session';
import { typo } from '../typo';
import { BoutonRapport } from '../rapports/BoutonRapport';

type Etape = 'pret' | 'encours' | 'fini' | 'echec' | 'annulee';

const LIGNES_GARDEES = 201;
const LIGNES_MONTREES = 12;

// Updates the local assistant with its installer, showing its output.
export function DialogueMajQel({ cible, surFin }: { cible: string | null; surFin: (ok: boolean) => void }) {
  const p = usePont();
  const [lignes, setLignes] = useState<readonly string[]>([]);
  const [etape, setEtape] = useState<Etape>('pret');
  const [message, setMessage] = useState<string | null>(null);
  const [espace, setEspace] = useState<BilanEspace | null>(null);
  const [verification, setVerification] = useState(false);
  const [modeRapport, setModeRapport] = useState<string | null>(null);
  const [siteInjoignable, setSiteInjoignable] = useState(false);

  useEffect(() => {
    let fin: (() => void) | null = null;
    let parti = false;
    void p
      .surInstallation((brut) => {
        const e = lireEvenement(brut);
        if (!e) return;
        if (e.ligne !== null) setLignes((l) => [...l, e.ligne!].slice(-LIGNES_GARDEES));
        if (!e.fini) return;
        setEtape(e.reussi ? 'fini' : e.annulee ? 'annulee' : 'echec');
        setMessage(e.message);
        setModeRapport(e.rapportInstalleur);
        setSiteInjoignable(e.siteInjoignable);
        if (e.reussi) toast(typo`Qel est à jour.`);
        else if (e.espaceInsuffisant)
          p.verifierEspace().then(
            (b) => setEspace(lireBilan(b) ?? bilanInconnu()),
            () => setEspace(bilanInconnu()),
          );
      })
      .then((f) => (parti ? f() : (fin = f)));
    return () => {
      parti = true;
      fin?.();
    };
  }, [p]);

  const demarrer = async () => {
    setVerification(true);
    setModeRapport(null);
    const bilan = await p.verifierEspace().then(lireBilan, () => null);
    setVerification(false);
    if (bilan && !bilan.suffisant) {
      setEspace(bilan);
      return;
    }
    setEspace(null);
    setEtape('encours');
    try {
      await p.installerQel(cible);
    } catch (erreur) {
      setEtape('echec');
      setMessage(texteErreur(erreur));
    }
  };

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
          verification={verification}
          surReessayer={() => void demarrer()}
          surAnnuler={() => surFin(false)}
          apresEchec={etape === 'echec'}
        />
      ) : (
        <>
          <h2 class="t-titre2">{titre}</h2>
          <p class="t-sub" style={{ marginTop: '8px' }}>
            {typo`Vos conversations, votre mémoire et vos réglages sont conservés. La version actuelle reste disponible pour un retour arrière.`}
          </p>
          {etape !== 'pret' && (
            <div
              class={etape === 'encours' ? 'progression indeterminee' : 'progression'}
              role="progressbar"
              aria-label="Mise à jour de Qel"
              style={{ marginTop: '16px' }}
            >
              <span style={{ width: etape === 'fini' ? '100%' : '30%' }} />
            </div>
          )}
          {lignes.length > 0 && (
            <pre class="console" style={{ marginTop: '14px' }}>
              {lignes.slice(-LIGNES_MONTREES).join('\n')}
            </pre>
          )}
          {etape === 'echec' && (
            <div class="bandeau erreur" style={{ marginTop: '14px' }} role="alert">
              <div class="corps">
                <p class="t-fort selectionnable">{message || 'La mise à jour n’a pas abouti.'}</p>
                {siteInjoignable ? null : modeRapport === 'automatique' ? (
                  <p class="t-sub">{typo`Un rapport part automatiquement, comme vous l’avez accepté. Merci.`}</p>
                ) : (
                  // The reports' button (problem reports feature); a placeholder renders nothing until it lands.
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
            <div class="bandeau" style={{ marginTop: '14px' }} role="status">
              <div class="corps">
                <p class="t-fort">{typo`${message || 'Mise à jour annulée.'}`}</p>
              </div>
            </div>
          )}
          <div class="rangee-btn" style={{ marginTop: '18px', justifyContent: 'flex-end' }}>
            {etape === 'pret' && (
              <>
                <button type="button" class="btn texte" onClick={() => surFin(false)}>
                  Plus tard
                </button>
                <button type="button" class="btn principal" disabled={verification} onClick={() => void demarrer()}>
                  {verification ? 'Vérification…' : 'Mettre à jour'}
                </button>
              </>
            )}
            {etape === 'encours' && (
              <button type="button" class="btn secondaire" onClick={() => void p.annulerInstallation()}>
                Annuler
              </button>
            )}
            {(etape === 'fini' || etape === 'echec' || etape === 'annulee') && (
              <button type="button" class="btn principal" onClick={fermer}>
                Fermer
              </button>
            )}
          </div>
        </>
      )}
    </Dialogue>
  );
}

import './installation.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useFocusRetenu } from '../commun/focus';
import { Icone } from '../composants';
import { useEtatQel } from '../session';
import { typo } from '../typo';
import { BoutonRapport } from '../rapports/BoutonRapport';
import { EspaceInsuffisant } from './EspaceInsuffisant';
import { etapesInstallation, nombreFaites, type StatutEtape, type StatutsEtapes } from './installation';
import {
  arreterInstallation,
  demarrerInstallation,
  useEtatInstallation,
  useSuiteInstallee,
  useSuiviInstallation,
  type EtatInstallation,
} from './suivi';

interface ProprietesPartieRapport {
  rapport: string | null;
  texte: string;
  siteInjoignable: boolean;
}

function PartieRapport({ rapport, texte, siteInjoignable }: ProprietesPartieRapport) {
  // A report goes to the project site: when that site could not be reached, offering to send one would fail too.
  if (siteInjoignable) return null;
  if (rapport === 'automatique') {
    return <p class="t-sub haut-6">{typo`Un rapport part automatiquement, comme vous l’avez accepté. Merci.`}</p>;
  }
  return (
    <BoutonRapport
      etape="installation"
      message={`L’installation de Qel n’a pas abouti : ${texte}`}
      installeur={rapport === 'propose'}
    />
  );
}

// What a step's line shows: where it stands, or `attente` before it starts (an info line marks none).
type Affiche = Exclude<StatutEtape, 'info'> | 'attente';

function MarqueEtape({ statut }: { statut: Affiche }) {
  return (
    <span class="marque-etape" aria-hidden="true">
      {statut === 'faite' && <Icone nom="check" taille={14} />}
      {statut === 'echec' && <Icone nom="x" taille={14} />}
      {statut === 'en-cours' && <span class="anneau tourne" />}
    </span>
  );
}

const LIBELLES_STATUT: Readonly<Record<Affiche, string>> = {
  faite: 'faite',
  echec: 'échouée',
  'en-cours': 'en cours',
  attente: 'à venir',
};

export function EtapeInstallation({ surSuite }: { surSuite: () => void }) {
  const possible = useEtatQel((e) => e.installationPossible);
  useSuiviInstallation();
  const installation = useEtatInstallation((e) => e);
  const [detail, setDetail] = useState(false);
  useSuiteInstallee(surSuite);
  const { espace, enCours, reussi, echec } = installation;

  if (!possible) return <InstallationImpossible />;
  if (espace !== null && !enCours && !reussi) {
    return (
      <EspaceInsuffisant
        espace={espace}
        verification={installation.verification}
        surReessayer={demarrerInstallation}
        apresEchec={echec !== null}
        enPlus={
          echec !== null ? (
            <div class="haut-10">
              <PartieRapport
                rapport={installation.rapport}
                texte={echec}
                siteInjoignable={installation.siteInjoignable}
              />
            </div>
          ) : null
        }
      />
    );
  }
  return (
    <VueInstallation
      installation={installation}
      detail={detail}
      basculerDetail={() => setDetail((d) => !d)}
      annuler={arreterInstallation}
    />
  );
}

function InstallationImpossible() {
  const raison = useEtatQel((e) => e.raisonInstallationImpossible);
  return (
    <div>
      <h1 class="t-titre1">Installer Qel sur cet ordinateur</h1>
      <div class="bandeau vigilance haut-24" role="alert">
        <Icone nom="triangle-alert" />
        <div class="corps">
          {raison ? typo`${raison}` : typo`L’installation automatique n’est pas disponible sur ce système.`}
        </div>
      </div>
    </div>
  );
}

interface ProprietesVue {
  installation: EtatInstallation;
  detail: boolean;
  basculerDetail: () => void;
  annuler: () => void;
}

function VueInstallation({ installation, detail, basculerDetail, annuler }: ProprietesVue) {
  const { statuts, lignes, enCours, echec, annulee, reussi, verification } = installation;
  const incomplete = useEtatQel((e) => e.installationIncomplete);
  const principal = useRef<HTMLButtonElement>(null);
  const annulation = useRef<HTMLButtonElement>(null);
  const vue = useRef<HTMLDivElement>(null);
  const boutonPrincipal = !enCours && !reussi;
  useEffect(() => {
    if (boutonPrincipal) principal.current?.focus();
  }, [boutonPrincipal]);
  // "Installer Qel" gives way to "Annuler" while the installation runs: the focus follows it; when "Annuler"
  // goes with the installation's end, the title saying so takes it until the next step.
  useFocusRetenu(vue, (v) => annulation.current ?? principal.current ?? v.querySelector<HTMLElement>('h1'));

  const reparation = incomplete !== null && !reussi;
  const titre = reussi ? 'Qel est installé.' : reparation ? 'Qel est à réparer' : 'J’installe Qel sur votre ordinateur';
  const libelleBouton = verification
    ? 'Vérification…'
    : echec !== null
      ? 'Réessayer'
      : reparation
        ? 'Réparer l’installation'
        : 'Installer Qel';

  return (
    <div ref={vue}>
      <h1 class="t-titre1" tabIndex={-1}>
        {titre}
      </h1>
      <p class="t-lead haut-10">
        {reparation
          ? typo`Qel est installé sur cet ordinateur, mais incomplet : ${incomplete}. Je le réinstalle, en quelques minutes ; vos conversations et vos réglages sont conservés.`
          : typo`Quelques minutes, une seule fois. Qel s’installe dans votre dossier personnel, sans droits administrateur, et chaque téléchargement est vérifié.`}
      </p>
      <ListeEtapes statuts={statuts} />
      {(enCours || reussi) && <Progression enCours={enCours} faites={nombreFaites(statuts)} />}
      {echec !== null && <BandeauEchec installation={installation} echec={echec} />}
      {annulee !== null && (
        <div class="bandeau haut-20" role="status">
          <Icone nom="circle-stop" />
          <div class="corps">
            <p class="t-fort">{typo`${annulee}`}</p>
          </div>
        </div>
      )}
      {lignes.length > 0 && <Detail lignes={lignes} ouvert={detail} basculer={basculerDetail} />}
      <div class="rangee-btn haut-28">
        {boutonPrincipal && (
          <button
            type="button"
            ref={principal}
            class="btn principal grand"
            disabled={verification}
            onClick={demarrerInstallation}
          >
            {libelleBouton}
          </button>
        )}
        {enCours && (
          <button type="button" ref={annulation} class="btn secondaire grand" onClick={annuler}>
            Annuler
          </button>
        )}
      </div>
    </div>
  );
}

function ListeEtapes({ statuts }: { statuts: StatutsEtapes }) {
  return (
    <ol class="etapes-install haut-24" aria-live="polite" aria-label="Étapes de l’installation">
      {etapesInstallation.map((e) => {
        const s = statuts[e.id];
        const affiche = s === 'faite' || s === 'echec' || s === 'en-cours' ? s : 'attente';
        return (
          <li key={e.id} class={`etape-install ${affiche}`}>
            <MarqueEtape statut={affiche} />
            <span class="libelle">{typo`${e.libelle}`}</span>
            <span class="sr-only">{` : ${LIBELLES_STATUT[affiche]}`}</span>
          </li>
        );
      })}
    </ol>
  );
}

function Progression({ enCours, faites }: { enCours: boolean; faites: number }) {
  return (
    <div
      class={`${enCours && faites === 0 ? 'progression indeterminee' : 'progression'} haut-20`}
      role="progressbar"
      aria-label="Progression de l’installation"
      aria-valuemin={0}
      aria-valuemax={etapesInstallation.length}
      aria-valuenow={faites}
    >
      <span style={{ width: `${Math.max(6, (faites / etapesInstallation.length) * 100)}%` }} />
    </div>
  );
}

function BandeauEchec({ installation, echec }: { installation: EtatInstallation; echec: string }) {
  const { rapport, siteInjoignable } = installation;
  return (
    <div class="bandeau erreur haut-20" role="alert">
      <Icone nom={siteInjoignable ? 'wifi-off' : 'circle-alert'} />
      <div class="corps">
        <p class="t-fort">{typo`Je suis désolé : l’installation n’a pas abouti.`}</p>
        <p class="t-sub selectionnable">{echec}</p>
        <PartieRapport rapport={rapport} texte={echec} siteInjoignable={siteInjoignable} />
      </div>
    </div>
  );
}

// The installer's own lines, scrolled to the newest.
interface ProprietesDetail {
  lignes: readonly string[];
  ouvert: boolean;
  basculer: () => void;
}

function Detail({ lignes, ouvert, basculer }: ProprietesDetail) {
  const console_ = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    const el = console_.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lignes, ouvert]);
  return (
    <>
      <button
        type="button"
        class="btn texte haut-12"
        aria-expanded={ouvert}
        aria-controls="detail-installation"
        onClick={basculer}
      >
        {ouvert ? 'Masquer le détail' : 'Voir le détail'}
      </button>
      {ouvert && (
        <pre id="detail-installation" class="console defile haut-8" ref={console_}>
          {lignes.join('\n')}
        </pre>
      )}
    </>
  );
}

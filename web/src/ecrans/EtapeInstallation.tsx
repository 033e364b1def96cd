import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useFocusRetenu } from '../commun/focus';
import { Icone } from '../composants';
import { texteErreur, type Pont } from '../pont';
import { lireEtatQel, rafraichir, toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import type { EtatQel } from '../types';
import { BoutonRapport } from '../rapports/BoutonRapport';
import { EspaceInsuffisant } from '../installation/EspaceInsuffisant';
import {
  ajouterLigne,
  annulerEnCours,
  arreterEnCours,
  bilanInconnu,
  etapesInstallation,
  lireBilan,
  lireEvenement,
  lireModeEnAttente,
  marquerEtape,
  nombreFaites,
  oublierModeEnAttente,
  toutesFaites,
  type BilanEspace,
  type StatutsEtapes,
} from '../installation/installation';

const DELAI_SUITE = 700;

interface ProprietesPartieRapport {
  rapport: string | null;
  texte: string;
  siteInjoignable: boolean;
}

function PartieRapport({ rapport, texte, siteInjoignable }: ProprietesPartieRapport) {
  // A report goes to the project site: when that site could not be reached, offering to send one would fail too.
  if (siteInjoignable) return null;
  if (rapport === 'automatique') {
    return (
      <p class="t-sub" style={{ marginTop: '6px' }}>
        {typo`Un rapport part automatiquement, comme vous l’avez accepté. Merci.`}
      </p>
    );
  }
  return (
    <BoutonRapport
      etape="installation"
      message={`L’installation de Qel n’a pas abouti : ${texte}`}
      installeur={rapport === 'propose'}
    />
  );
}

function MarqueEtape({ statut }: { statut: string }) {
  return (
    <span class="marque-etape" aria-hidden="true">
      {statut === 'faite' && <Icone nom="check" taille={14} />}
      {statut === 'echec' && <Icone nom="x" taille={14} />}
      {statut === 'en-cours' && <span class="anneau tourne" />}
    </span>
  );
}

const LIBELLES_STATUT: Record<string, string> = {
  faite: 'faite',
  echec: 'échouée',
  'en-cours': 'en cours',
  attente: 'à venir',
};

interface Installation {
  statuts: StatutsEtapes;
  lignes: readonly string[];
  enCours: boolean;
  echec: string | null;
  annulee: string | null;
  siteInjoignable: boolean;
  reussi: boolean;
  espace: BilanEspace | null;
  verification: boolean;
  rapport: string | null;
  demarrer(): Promise<void>;
}

// The installation as the native events tell it: the steps, the installer's lines and how it ended.
function useInstallation(p: Pont): Installation {
  const [statuts, setStatuts] = useState<StatutsEtapes>({});
  const [lignes, setLignes] = useState<readonly string[]>([]);
  const [enCours, setEnCours] = useState(false);
  const [echec, setEchec] = useState<string | null>(null);
  const [annulee, setAnnulee] = useState<string | null>(null);
  const [siteInjoignable, setSiteInjoignable] = useState(false);
  const [reussi, setReussi] = useState(false);
  const [espace, setEspace] = useState<BilanEspace | null>(null);
  const [verification, setVerification] = useState(false);
  const [rapport, setRapport] = useState<string | null>(null);

  useEffect(() => {
    let fini = false;
    let fin: (() => void) | null = null;
    p.surInstallation((brut) => {
      const e = lireEvenement(brut);
      if (!e || fini) return;
      setLignes((l) => ajouterLigne(l, e.ligne));
      setStatuts((s) => marquerEtape(s, e.etape, e.statut));
      if (!e.fini) return;
      setEnCours(false);
      if (e.reussi) {
        setReussi(true);
        setStatuts(toutesFaites());
        return;
      }
      if (e.annulee) {
        setAnnulee(e.message ?? 'Installation annulée.');
        setStatuts(annulerEnCours);
        return;
      }
      setEchec(e.message ?? 'L’installation n’a pas abouti.');
      setSiteInjoignable(e.siteInjoignable);
      setRapport(e.rapportInstalleur);
      setStatuts(arreterEnCours);
      if (e.espaceInsuffisant) {
        p.verifierEspace().then(
          (b) => !fini && setEspace(lireBilan(b) ?? bilanInconnu()),
          () => !fini && setEspace(bilanInconnu()),
        );
      }
    }).then(
      (f) => (fini ? f() : (fin = f)),
      () => {},
    );
    return () => {
      fini = true;
      fin?.();
    };
  }, [p]);

  const demarrer = async () => {
    setEchec(null);
    setAnnulee(null);
    setSiteInjoignable(false);
    setRapport(null);
    setVerification(true);
    let bilan: BilanEspace | null = null;
    try {
      bilan = lireBilan(await p.verifierEspace());
    } catch {
      // The installation checks the space again before it downloads anything.
    }
    setVerification(false);
    if (bilan && !bilan.suffisant) {
      setEspace(bilan);
      return;
    }
    setEspace(null);
    setLignes([]);
    setStatuts({ preparation: 'en-cours' });
    setEnCours(true);
    try {
      await p.installerQel(null);
    } catch (erreur) {
      setEnCours(false);
      setEchec(texteErreur(erreur));
    }
  };

  return { statuts, lignes, enCours, echec, annulee, siteInjoignable, reussi, espace, verification, rapport, demarrer };
}

// Once installed: a fresh snapshot, the approval mode chosen before Qel was there, a toast, then the next step.
function useSuiteInstallee(p: Pont, reussi: boolean, surSuite: () => void): void {
  const sequenceFaite = useRef(false);
  useEffect(() => {
    if (!reussi || sequenceFaite.current) return;
    sequenceFaite.current = true;
    let minuteur: ReturnType<typeof setTimeout> | undefined;
    let fini = false;
    (async () => {
      let nouvel: EtatQel = lireEtatQel();
      try {
        nouvel = await rafraichir();
      } catch {
        // The snapshot on screen stands in for the new one.
      }
      const mode = lireModeEnAttente();
      if (mode && nouvel.installe) {
        try {
          await p.ecrireModeAccords(mode);
          // Applied once: a later repair must not bring back this old choice.
          oublierModeEnAttente();
        } catch {
          // Qel keeps its own default; the choice stays for a later try.
        }
      }
      if (fini) return;
      toast(typo`Qel ${nouvel.versionQel ?? ''} est installé.`);
      minuteur = setTimeout(surSuite, DELAI_SUITE);
    })();
    return () => {
      fini = true;
      clearTimeout(minuteur);
    };
  }, [reussi]);
}

export function EtapeInstallation({ surSuite }: { surSuite: () => void }) {
  const p = usePont();
  const possible = useEtatQel((e) => e.installationPossible);
  const installation = useInstallation(p);
  const [detail, setDetail] = useState(false);
  useSuiteInstallee(p, installation.reussi, surSuite);
  const { espace, enCours, reussi, echec } = installation;

  if (!possible) return <InstallationImpossible />;
  if (espace !== null && !enCours && !reussi) {
    return (
      <EspaceInsuffisant
        espace={espace}
        verification={installation.verification}
        surReessayer={installation.demarrer}
        apresEchec={echec !== null}
        enPlus={
          echec !== null ? (
            <div style={{ marginTop: '10px' }}>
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
      annuler={() => {
        p.annulerInstallation().catch(() => {});
      }}
    />
  );
}

function InstallationImpossible() {
  const raison = useEtatQel((e) => e.raisonInstallationImpossible);
  return (
    <div>
      <h1 class="t-titre1">Installer Qel sur cet ordinateur</h1>
      <div class="bandeau vigilance" style={{ marginTop: '24px' }} role="alert">
        <Icone nom="triangle-alert" />
        <div class="corps">
          {raison ? typo`${raison}` : typo`L’installation automatique n’est pas disponible sur ce système.`}
        </div>
      </div>
    </div>
  );
}

interface ProprietesVue {
  installation: Installation;
  detail: boolean;
  basculerDetail: () => void;
  annuler: () => void;
}

function VueInstallation({ installation, detail, basculerDetail, annuler }: ProprietesVue) {
  const { statuts, lignes, enCours, echec, annulee, reussi, verification, demarrer } = installation;
  const incomplete = useEtatQel((e) => e.installationIncomplete);
  const principal = useRef<HTMLButtonElement>(null);
  const annulation = useRef<HTMLButtonElement>(null);
  const vue = useRef<HTMLDivElement>(null);
  const boutonPrincipal = !enCours && !reussi;
  useEffect(() => {
    if (boutonPrincipal) principal.current?.focus();
  }, [boutonPrincipal]);
  // "Installer Qel" gives way to "Annuler" while the installation runs: the focus follows it.
  useFocusRetenu(vue, () => annulation.current ?? principal.current);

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
      <h1 class="t-titre1">{titre}</h1>
      <p class="t-lead" style={{ marginTop: '10px' }}>
        {reparation
          ? typo`Qel est installé sur cet ordinateur, mais incomplet : ${incomplete}. Je le réinstalle, en quelques minutes ; vos conversations et vos réglages sont conservés.`
          : typo`Quelques minutes, une seule fois. Qel s’installe dans votre dossier personnel, sans droits administrateur, et chaque téléchargement est vérifié.`}
      </p>
      <ListeEtapes statuts={statuts} />
      {(enCours || reussi) && <Progression enCours={enCours} faites={nombreFaites(statuts)} />}
      {echec !== null && <BandeauEchec installation={installation} echec={echec} />}
      {annulee !== null && (
        <div class="bandeau" style={{ marginTop: '20px' }} role="status">
          <Icone nom="circle-stop" />
          <div class="corps">
            <p class="t-fort">{typo`${annulee}`}</p>
          </div>
        </div>
      )}
      {lignes.length > 0 && <Detail lignes={lignes} ouvert={detail} basculer={basculerDetail} />}
      <div class="rangee-btn" style={{ marginTop: '28px' }}>
        {boutonPrincipal && (
          <button type="button" ref={principal} class="btn principal grand" disabled={verification} onClick={demarrer}>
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
    <ol class="etapes-install" style={{ marginTop: '24px' }} aria-live="polite" aria-label="Étapes de l’installation">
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
      class={enCours && faites === 0 ? 'progression indeterminee' : 'progression'}
      role="progressbar"
      aria-label="Progression de l’installation"
      aria-valuemin={0}
      aria-valuemax={etapesInstallation.length}
      aria-valuenow={faites}
      style={{ marginTop: '20px' }}
    >
      <span style={{ width: `${Math.max(6, (faites / etapesInstallation.length) * 100)}%` }} />
    </div>
  );
}

function BandeauEchec({ installation, echec }: { installation: Installation; echec: string }) {
  const { rapport, siteInjoignable } = installation;
  return (
    <div class="bandeau erreur" style={{ marginTop: '20px' }} role="alert">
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
        class="btn texte"
        style={{ marginTop: '12px' }}
        aria-expanded={ouvert}
        aria-controls="detail-installation"
        onClick={basculer}
      >
        {ouvert ? 'Masquer le détail' : 'Voir le détail'}
      </button>
      {ouvert && (
        <pre id="detail-installation" class="console defile" style={{ marginTop: '8px' }} ref={console_}>
          {lignes.join('\n')}
        </pre>
      )}
    </>
  );
}

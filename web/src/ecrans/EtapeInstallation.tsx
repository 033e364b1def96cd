import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Icone } from '../composants';
import { texteErreur } from '../pont';
import { rafraichir, toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import type { EtatQel } from '../types';
import { BoutonRapport } from '../voisins/BoutonRapport';
import { EspaceInsuffisant } from './EspaceInsuffisant';
import {
  ajouterLigne,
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
} from './installation';

const DELAI_SUITE = 700;

function PartieRapport({ rapport, texte }: { rapport: string | null; texte: string }) {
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

const LIBELLES_STATUT: Record<string, string> = { faite: 'faite', echec: 'échouée', 'en-cours': 'en cours', attente: 'à venir' };

export function EtapeInstallation({ surSuite }: { surSuite: () => void }) {
  const p = usePont();
  const etat = useEtatQel();
  const [statuts, setStatuts] = useState<StatutsEtapes>({});
  const [lignes, setLignes] = useState<readonly string[]>([]);
  const [enCours, setEnCours] = useState(false);
  const [echec, setEchec] = useState<string | null>(null);
  const [detail, setDetail] = useState(false);
  const [reussi, setReussi] = useState(false);
  const [espace, setEspace] = useState<BilanEspace | null>(null);
  const [verification, setVerification] = useState(false);
  const [rapport, setRapport] = useState<string | null>(null);
  const sequenceFaite = useRef(false);
  const console_ = useRef<HTMLPreElement>(null);
  const principal = useRef<HTMLButtonElement>(null);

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
      setEchec(e.message ?? 'L’installation n’a pas abouti.');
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

  useEffect(() => {
    if (!reussi || sequenceFaite.current) return;
    sequenceFaite.current = true;
    let minuteur: ReturnType<typeof setTimeout> | undefined;
    let fini = false;
    (async () => {
      let nouvel: EtatQel = etat;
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

  useLayoutEffect(() => {
    const el = console_.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lignes, detail]);

  const demarrer = async () => {
    setEchec(null);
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

  const annuler = () => {
    p.annulerInstallation().catch(() => {});
  };

  const installationPossible = etat.installationPossible;
  const vueEspace = installationPossible && espace !== null && !enCours && !reussi;
  const boutonPrincipal = installationPossible && !vueEspace && !enCours && !reussi;
  useEffect(() => {
    if (boutonPrincipal) principal.current?.focus();
  }, [boutonPrincipal]);

  if (!installationPossible) {
    return (
      <div>
        <h1 class="t-titre1">Installer Qel sur cet ordinateur</h1>
        <div class="bandeau vigilance" style={{ marginTop: '24px' }} role="alert">
          <Icone nom="triangle-alert" />
          <div class="corps">
            {etat.raisonInstallationImpossible
              ? typo`${etat.raisonInstallationImpossible}`
              : typo`L’installation automatique n’est pas disponible sur ce système.`}
          </div>
        </div>
      </div>
    );
  }

  if (vueEspace) {
    return (
      <EspaceInsuffisant
        espace={espace}
        verification={verification}
        surReessayer={demarrer}
        apresEchec={echec !== null}
        enPlus={
          echec !== null ? (
            <div style={{ marginTop: '10px' }}>
              <PartieRapport rapport={rapport} texte={echec} />
            </div>
          ) : null
        }
      />
    );
  }

  const reparation = etat.installationIncomplete !== null && !reussi;
  const faites = nombreFaites(statuts);
  const titre = reussi ? 'Qel est installé.' : reparation ? 'Qel est à réparer' : 'J’installe Qel sur votre ordinateur';
  const libelleBouton = verification
    ? 'Vérification…'
    : echec !== null
      ? 'Réessayer'
      : reparation
        ? 'Réparer l’installation'
        : 'Installer Qel';

  return (
    <div>
      <h1 class="t-titre1">{titre}</h1>
      <p class="t-lead" style={{ marginTop: '10px' }}>
        {reparation
          ? typo`Qel est installé sur cet ordinateur, mais incomplet : ${etat.installationIncomplete}. Je le réinstalle, en quelques minutes ; vos conversations et vos réglages sont conservés.`
          : typo`Quelques minutes, une seule fois. Qel s’installe dans votre dossier personnel, sans droits administrateur, et chaque téléchargement est vérifié.`}
      </p>
      <ol
        class="etapes-install"
        style={{ marginTop: '24px' }}
        aria-live="polite"
        aria-label="Étapes de l’installation"
      >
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
      {(enCours || reussi) && (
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
      )}
      {echec !== null && (
        <div class="bandeau erreur" style={{ marginTop: '20px' }} role="alert">
          <Icone nom="circle-alert" />
          <div class="corps">
            <p class="t-fort">{typo`Je suis désolé : l’installation n’a pas abouti.`}</p>
            <p class="t-sub selectionnable">{echec}</p>
            <PartieRapport rapport={rapport} texte={echec} />
          </div>
        </div>
      )}
      {lignes.length > 0 && (
        <>
          <button
            type="button"
            class="btn texte"
            style={{ marginTop: '12px' }}
            aria-expanded={detail}
            aria-controls="detail-installation"
            onClick={() => setDetail((d) => !d)}
          >
            {detail ? 'Masquer le détail' : 'Voir le détail'}
          </button>
          {detail && (
            <pre id="detail-installation" class="console defile" style={{ marginTop: '8px' }} ref={console_}>
              {lignes.join('\n')}
            </pre>
          )}
        </>
      )}
      <div class="rangee-btn" style={{ marginTop: '28px' }}>
        {boutonPrincipal && (
          <button type="button" ref={principal} class="btn principal grand" disabled={verification} onClick={demarrer}>
            {libelleBouton}
          </button>
        )}
        {enCours && (
          <button type="button" class="btn secondaire grand" onClick={annuler}>
            Annuler
          </button>
        )}
      </div>
    </div>
  );
}

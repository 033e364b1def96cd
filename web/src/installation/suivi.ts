// The installation as the page follows it: its progress folded from the native events (a small store of its own,
// replaced whole at each change), the installation commands, and what follows a success. The installation screen
// renders this state; it never reaches the bridge itself. The assistant's update (majs/) runs the same installer
// through the same commands.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { creerMagasin } from '../magasin';
import { texteErreur, type FinAbonnement } from '../pont';
import { lireEtatQel, pontPret, rafraichir, toast } from '../session';
import { typo } from '../typo';
import type { BilanEspace, EtatQel, EvenementInstallation } from '../types';
import { ecrireModeAccords } from '../modele/modele';
import {
  ajouterLigne,
  annulerEnCours,
  arreterEnCours,
  bilanInconnu,
  lireModeEnAttente,
  marquerEtape,
  oublierModeEnAttente,
  toutesFaites,
  type StatutsEtapes,
} from './installation';

// The installation commands.
export const suivreEvenementsInstallation = (
  rappel: (evenement: EvenementInstallation) => void,
): Promise<FinAbonnement> => pontPret().surInstallation(rappel);
export const verifierEspace = (): Promise<BilanEspace> => pontPret().verifierEspace();
export const installerQel = (version: string | null): Promise<null> => pontPret().installerQel(version);
export const annulerInstallation = (): Promise<null> => pontPret().annulerInstallation();

export interface EtatInstallation {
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
}

const installation = creerMagasin<EtatInstallation>({
  statuts: {},
  lignes: [],
  enCours: false,
  echec: null,
  annulee: null,
  siteInjoignable: false,
  reussi: false,
  espace: null,
  verification: false,
  rapport: null,
});
const changer = installation.changer;
export const useEtatInstallation = installation.use;
// The screen being followed: an answer or an event that comes after it went is dropped.
let ecran = 0;

function recevoir(e: EvenementInstallation, mien: number): void {
  if (mien !== ecran) return;
  changer((etat) => ({
    ...etat,
    lignes: ajouterLigne(etat.lignes, e.ligne),
    statuts: marquerEtape(etat.statuts, e.etape, e.statut),
  }));
  if (!e.fini) return;
  changer({ enCours: false });
  if (e.reussi) {
    changer({ reussi: true, statuts: toutesFaites() });
    return;
  }
  if (e.annulee) {
    changer({ annulee: e.message ?? 'Installation annulée.', statuts: annulerEnCours(installation.lire().statuts) });
    return;
  }
  changer({
    echec: e.message ?? 'L’installation n’a pas abouti.',
    siteInjoignable: e.siteInjoignable,
    rapport: e.rapportInstalleur,
    statuts: arreterEnCours(installation.lire().statuts),
  });
  if (e.espaceInsuffisant) {
    verifierEspace().then(
      (b) => mien === ecran && changer({ espace: b }),
      () => mien === ecran && changer({ espace: bilanInconnu() }),
    );
  }
}

// The installation screen's state, from its first show: the events are followed for as long as it shows, and a
// screen shown later starts afresh.
export function useSuiviInstallation(): void {
  useLayoutEffect(() => {
    const mien = ++ecran;
    let fin: FinAbonnement | null = null;
    suivreEvenementsInstallation((e) => recevoir(e, mien)).then(
      (f) => (mien === ecran ? (fin = f) : f()),
      () => {},
    );
    return () => {
      if (mien === ecran) {
        ecran++;
        installation.reinitialiser();
      }
      fin?.();
    };
  }, []);
}

// Checks the space first, then starts the installer; its events tell the rest.
export async function demarrerInstallation(): Promise<void> {
  const mien = ecran;
  changer({ echec: null, annulee: null, siteInjoignable: false, rapport: null, verification: true });
  let bilan: BilanEspace | null = null;
  try {
    bilan = await verifierEspace();
  } catch {
    // The installation checks the space again before it downloads anything.
  }
  if (mien !== ecran) return;
  changer({ verification: false });
  if (bilan && !bilan.suffisant) {
    changer({ espace: bilan });
    return;
  }
  changer({ espace: null, lignes: [], statuts: { preparation: 'en-cours' }, enCours: true });
  try {
    await installerQel(null);
  } catch (erreur) {
    if (mien === ecran) changer({ enCours: false, echec: texteErreur(erreur) });
  }
}

export function arreterInstallation(): void {
  annulerInstallation().catch(() => {});
}

const DELAI_SUITE = 700;

// Once installed: a fresh snapshot, the approval mode chosen before Qel was there, a toast, then the next step.
export function useSuiteInstallee(surSuite: () => void): void {
  const reussi = useEtatInstallation((e) => e.reussi);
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
          await ecrireModeAccords(mode);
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

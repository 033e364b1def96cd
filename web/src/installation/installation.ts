// The installation's progress as the page folds it from the native events.
import { estMot, type BilanEspace, type EtapeInstallateur, type ModeAccords, type StatutEtape } from '../types';
export type { BilanEspace, EvenementInstallation, StatutEtape, VolumeDisque } from '../types';

// The steps shown, in the installer's order; its closing event (`fin`) is not one of them.
export const etapesInstallation: readonly { id: EtapeInstallateur; libelle: string }[] = [
  { id: 'preparation', libelle: 'Préparation' },
  { id: 'telechargement', libelle: 'Téléchargement de Qel et vérification de son empreinte' },
  { id: 'outils', libelle: 'Outils d’installation' },
  { id: 'dependances', libelle: 'Python et composants de Qel' },
  { id: 'commande', libelle: 'Commande qel' },
];

export type StatutsEtapes = Readonly<Partial<Record<EtapeInstallateur, StatutEtape>>>;

// The line just received is kept after the last 400 before it.
const LIGNES_GARDEES = 400;

export function ajouterLigne(lignes: readonly string[], ligne: unknown): readonly string[] {
  if (typeof ligne !== 'string' || ligne === '') return lignes;
  return [...lignes.slice(-LIGNES_GARDEES), ligne];
}

// The installer announces when a step begins, rarely when it ends: a step counts as done once a later one begins.
export function marquerEtape(statuts: StatutsEtapes, etape: EtapeInstallateur, statut: StatutEtape): StatutsEtapes {
  if (statut === 'info') return statuts;
  const suite: Partial<Record<EtapeInstallateur, StatutEtape>> = { ...statuts, [etape]: statut };
  const rang = etapesInstallation.findIndex((e) => e.id === etape);
  for (const e of etapesInstallation.slice(0, Math.max(rang, 0))) {
    if (suite[e.id] !== 'echec') suite[e.id] = 'faite';
  }
  return suite;
}

export function toutesFaites(): StatutsEtapes {
  return Object.fromEntries(etapesInstallation.map((e) => [e.id, 'faite']));
}

export function arreterEnCours(statuts: StatutsEtapes): StatutsEtapes {
  return Object.fromEntries(Object.entries(statuts).map(([id, s]) => [id, s === 'en-cours' ? 'echec' : s]));
}

// A cancel is no failure: the step under way simply did not happen.
export function annulerEnCours(statuts: StatutsEtapes): StatutsEtapes {
  return Object.fromEntries(Object.entries(statuts).filter(([, s]) => s !== 'en-cours'));
}

export function nombreFaites(statuts: StatutsEtapes): number {
  return etapesInstallation.filter((e) => statuts[e.id] === 'faite').length;
}

export const bilanInconnu = (): BilanEspace => ({ suffisant: false, manque: 0, volumes: [], besoinQel: null });

// The approval mode chosen during the onboarding while Qel was not installed yet.
export const CLE_MODE_ACCORDS = 'qel-mode-accords';

export function lireModeEnAttente(): ModeAccords | null {
  try {
    const mode = sessionStorage.getItem(CLE_MODE_ACCORDS);
    return estMot('ModeAccords', mode) ? mode : null;
  } catch {
    return null;
  }
}

export function garderModeEnAttente(mode: ModeAccords): void {
  try {
    sessionStorage.setItem(CLE_MODE_ACCORDS, mode);
  } catch {
    // Without session storage the mode keeps the assistant's default.
  }
}

export function oublierModeEnAttente(): void {
  try {
    sessionStorage.removeItem(CLE_MODE_ACCORDS);
  } catch {
    // Nothing stored, nothing to forget.
  }
}

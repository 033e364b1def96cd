// The page's side of updates: the last answers of the two checks, the progress of an application update and
// what the user dismissed. A small store of its own, replaced whole at each change, and the update commands:
// the update screens select and render, and call these.
import { creerMagasin } from '../magasin';
import { useOuvertes } from '../conversations/ouvertes';
import { texteErreur, type Pont } from '../pont';
import { definirEtat, lireEtatQel, pontPret, rafraichir, toast } from '../session';
import { HOTE_SITE } from '../site';
import { typo } from '../typo';
import type { EtatQel } from '../types';
import type { MajApp, MiseAJourQel, ModeMaj, ProgressionMaj } from '../types';
export type { MajApp, MiseAJourQel, ModeMaj, ProgressionMaj } from '../types';

export type GenreMaj = 'app' | 'qel';

// The application's check as the page keeps it: one that failed knows no mode, and offers nothing.
export type VerificationApp = Omit<MajApp, 'mode'> & { mode: ModeMaj | null };

export interface EtatMaj {
  app: VerificationApp | null;
  qel: MiseAJourQel | null;
  verification: boolean;
  ecartees: Readonly<Partial<Record<GenreMaj, string>>>;
  installation: ProgressionMaj | null;
  enCours: boolean;
  // The user stopped the download: its failure is the answer to that click, not an error.
  annulee: boolean;
  dialogueQel: boolean;
}

export const etatMaj = creerMagasin<EtatMaj>({
  app: null,
  qel: null,
  verification: false,
  ecartees: {},
  installation: null,
  enCours: false,
  annulee: false,
  dialogueQel: false,
});
const changer = etatMaj.changer;
export const useMaj = etatMaj.use;

export const CLE_SERVEUR_VU = 'qel-desktop.maj.serveur-vu';

export function serveurVu(): string | null {
  try {
    return localStorage.getItem(CLE_SERVEUR_VU);
  } catch {
    return null;
  }
}

export function ouvrirDialogueMajQel(ouvert: boolean): void {
  changer({ dialogueQel: ouvert });
}

export function ecarterMaj(genre: GenreMaj, version: string, garder = false): void {
  if (garder) {
    try {
      localStorage.setItem(CLE_SERVEUR_VU, version);
    } catch {
      // A full or refused storage only forgets the choice at the next start.
    }
  }
  changer({ ecartees: { ...etatMaj.lire().ecartees, [genre]: version } });
}

// None while the size is unknown: the bar is then indeterminate.
export function pourcentage(p: ProgressionMaj | null): number | null {
  if (!p || !p.total) return null;
  return Math.min(100, Math.round((p.recu / p.total) * 100));
}

// The main button's text during an update.
export function libelleProgression(installation: ProgressionMaj | null): string {
  if (installation?.etape === 'installation') return 'Installation…';
  const pct = pourcentage(installation);
  return pct === null ? 'Téléchargement…' : `${pct} %`;
}

// What the application's update offers, decided once from its mode and state for the banner and the settings:
// the restart once an update is installed, whatever a later check said; else, for an offer, the new package's
// page for a package the system installs, the update itself for a self-contained image; nothing without an
// offer, or when a failed check knows no mode.
export type ActionMajApp = 'telecharger' | 'mettreAJour' | 'redemarrer';

export function actionMajApp({ app, installation }: EtatMaj): ActionMajApp | null {
  if (installation?.etape === 'installee') return 'redemarrer';
  if (!app?.disponible) return null;
  if (app.mode === 'lien') return 'telecharger';
  return app.mode === 'integree' ? 'mettreAJour' : null;
}

// A download under way may be stopped; not once the image is being replaced.
export const majAnnulable = ({ enCours, installation }: EtatMaj): boolean =>
  enCours && installation?.etape !== 'installation' && installation?.etape !== 'installee';

export function useTacheEnCours(): boolean {
  return useOuvertes((v) => Object.values(v.taches).some((t) => t.statut === 'en-cours' || t.statut === 'attente'));
}

export const TACHE_EN_COURS = 'Après la tâche en cours';

export function ouvrirTelechargement() {
  return pontPret().ouvrir('lien', `https://${HOTE_SITE}/telecharger/`);
}

export async function verifierMajs(p: Pont, instantane: EtatQel): Promise<void> {
  if (etatMaj.lire().verification) return;
  changer({ verification: true });
  const local = instantane.connexion.mode === 'local';
  const [app, qel] = await Promise.all([
    p.verifierMajApp().then(
      (r) => r,
      (erreur): VerificationApp => ({
        actuelle: instantane.versionApp,
        disponible: null,
        notes: null,
        date: null,
        mode: null,
        message: texteErreur(erreur),
      }),
    ),
    local && !instantane.installe
      ? Promise.resolve(null)
      : p.verifierMiseAJour().then(
          (r) => r,
          (erreur): MiseAJourQel => ({
            installee: null,
            disponible: null,
            aJour: false,
            message: texteErreur(erreur),
            distant: !local,
            bloquee: false,
          }),
        ),
  ]);
  // A new check brings back every dismissed notice but a remote assistant's one, remembered across starts.
  const vu = qel?.distant ? serveurVu() : null;
  changer({ app, qel, verification: false, ecartees: vu ? { qel: vu } : {} });
}

export async function lancerMajApp(
  p: Pont,
  _instantane: EtatQel,
  tacheEnCours: boolean,
  toast: (texte: string, erreur?: boolean) => unknown,
): Promise<void> {
  if (etatMaj.lire().enCours) return;
  if (tacheEnCours) {
    toast(typo`Qel est au travail : la mise à jour attendra la fin de la tâche.`);
    return;
  }
  const ecartees = { ...etatMaj.lire().ecartees };
  delete ecartees.app;
  changer({ enCours: true, annulee: false, installation: null, ecartees });
  let desabonner: (() => void) | null = null;
  try {
    desabonner = await p.surMajApp((charge) => changer({ installation: charge }));
    await p.installerMajApp();
  } catch (erreur) {
    if (etatMaj.lire().annulee) toast(texteErreur(erreur));
    else toast(texteErreur(erreur), true);
    changer({ installation: null });
  } finally {
    desabonner?.();
    changer({ enCours: false });
  }
}

// Stops the download under way; the install's own answer then says it was cancelled.
export async function annulerMajApp(p: Pont, toast: (texte: string, erreur?: boolean) => unknown): Promise<void> {
  const { enCours, annulee } = etatMaj.lire();
  if (!enCours || annulee) return;
  changer({ annulee: true });
  try {
    await p.annulerMajApp();
  } catch (erreur) {
    changer({ annulee: false });
    toast(texteErreur(erreur), true);
  }
}

// The commands as the screens call them: with the open session's bridge and the snapshot of that moment.
export const verifierMajsMaintenant = (): Promise<void> => verifierMajs(pontPret(), lireEtatQel());

export const mettreAJourApp = (tacheEnCours: boolean): Promise<void> =>
  lancerMajApp(pontPret(), lireEtatQel(), tacheEnCours, toast);

export const arreterMajApp = (): Promise<void> => annulerMajApp(pontPret(), toast);

export const redemarrerApp = () => pontPret().redemarrerApp();

export const ouvrirLienNotes = (adresse: string): void => void pontPret().ouvrir('lien', adresse);

// The assistant's update dialog closed: a fresh check, and the gateway started again after an update.
export async function finirMajQel(ok: boolean): Promise<void> {
  ouvrirDialogueMajQel(false);
  try {
    await verifierMajs(pontPret(), await rafraichir());
    if (ok) definirEtat(await pontPret().demarrerPasserelle());
  } catch (erreur) {
    toast(texteErreur(erreur), true);
  }
}

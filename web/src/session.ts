// The bridge, the status snapshot, the settings and the toasts: parts of the store that the provider fills
// at start-up, and the actions every screen calls on them. A screen selects only what it shows, so a status
// push re-renders the screens that show the status and no others.
import { depot, modifierDepot, useDepot, type EtatDepot } from './depot';
import type { Pont } from './pont';
import { reglagesParDefaut, themeSombre } from './reglages';
import { creerFileToasts, type OptionsToast, type RaisonPause, type Toast } from './toasts';
import type { EtatQel, Reglages } from './types';

const ABSENT = Symbol('absent');

function horsFournisseur(nom: string): Error {
  return new Error(`${nom} hors du fournisseur`);
}

// Under the provider the bridge is always there: its children show only once the start-up is done.
export function usePont(): Pont {
  const p = useDepot((e) => e.pont);
  if (!p) throw horsFournisseur('usePont');
  return p;
}

export function useEtatQel(): EtatQel;
export function useEtatQel<T>(selecteur: (etat: EtatQel) => T): T;
export function useEtatQel<T>(selecteur?: (etat: EtatQel) => T): T | EtatQel {
  // The store's own selector never throws: it also runs when the provider goes away.
  const valeur = useDepot((e) => (e.qel === null ? ABSENT : selecteur ? selecteur(e.qel) : e.qel));
  if (valeur === ABSENT) throw horsFournisseur('useEtatQel');
  return valeur;
}

// For what is read once, when a screen first shows, and must not re-render it at every push.
export function lireEtatQel(): EtatQel {
  const etat = depot.lire().qel;
  if (!etat) throw horsFournisseur('lireEtatQel');
  return etat;
}

// For the feature modules' actions, called from screens under the provider.
export function pontPret(): Pont {
  const p = depot.lire().pont;
  if (!p) throw horsFournisseur('pont');
  return p;
}

// Whether the provider has opened the session: the bridge and the first snapshot are there.
export const sessionOuverte = (e: EtatDepot) => e.pont !== null;

// Hands a link, a folder or a file to the desktop (`quoi`: one of the words of `QuoiOuvrir`).
export const ouvrirSurLeBureau = (...args: Parameters<Pont['ouvrir']>): Promise<null> => pontPret().ouvrir(...args);

export const pageSombre = (e: EtatDepot) => themeSombre(e.reglages.theme, e.systemeSombre);
export const animationsReduites = (e: EtatDepot) => e.reglages.reduireAnimations || e.systemeReduit;

// What happens to the page's conversations when another gateway, or another start of it, comes into use;
// `memeOrdinateur`: this computer's gateway before and after (another start of it).
type ChangementPasserelle = (e: EtatDepot, memeOrdinateur: boolean) => EtatDepot;
let surChangement: ChangementPasserelle = (e) => e;

export function definirChangementPasserelle(changement: ChangementPasserelle): void {
  surChangement = changement;
}

// Snapshots may arrive out of order (a command's answer after a newer push): the generation only moves on.
function avecEtat(e: EtatDepot, etat: EtatQel): EtatDepot {
  const generation = etat.generation;
  if (e.generation !== null && generation <= e.generation) return { ...e, qel: etat };
  const suite = { ...e, qel: etat, generation };
  if (e.generation === null) return suite;
  return surChangement(suite, e.qel?.connexion.mode === 'local' && etat.connexion.mode === 'local');
}

export function definirEtat(etat: EtatQel): void {
  const avant = depot.lire().generation;
  modifierDepot((e) => avecEtat(e, etat));
  const apres = depot.lire().generation;
  if (avant !== null && apres !== null && apres > avant) file.oublierPasserelle(apres);
}

export async function rafraichir(): Promise<EtatQel> {
  const etat = await pontPret().etat();
  definirEtat(etat);
  return etat;
}

let ecritures: Promise<unknown> = Promise.resolve();

// Shown at once; writes leave one after another, so the newest choice is the one that stays on disk.
export function changerReglages(changements: Partial<Reglages>): Promise<void> {
  const p = pontPret();
  const fusion = { ...depot.lire().reglages, ...changements };
  modifierDepot((e) => ({ ...e, reglages: fusion }));
  const ecriture = ecritures.then(() => p.ecrireReglages(fusion));
  ecritures = ecriture.catch(() => {});
  return ecriture.then(() => {});
}

const nouvelleFile = () => creerFileToasts((toasts) => modifierDepot((e) => ({ ...e, toasts })));
let file = nouvelleFile();

export function toast(texte: string, erreur = false, options: OptionsToast = {}): number {
  return file.ajouter(texte, erreur, options);
}

// A toast about the gateway in use: the next gateway, or the next start of this one, takes it away.
export function toastPasserelle(texte: string, erreur = false): number {
  return file.ajouter(texte, erreur, { passerelle: depot.lire().generation ?? 0 });
}

export function fermerToast(id: number): void {
  file.fermer(id);
}

export function suspendreToast(id: number, raison: RaisonPause): void {
  file.suspendre(id, raison);
}

export function reprendreToast(id: number, raison: RaisonPause): void {
  file.reprendre(id, raison);
}

// The undo that the newest toast still offers (a deletion, an archiving), run as its "Annuler" would be.
export function annulerDernier(): boolean {
  return file.annulerDernier();
}

export function offreAnnulation(): number | null {
  return file.offreAnnulation();
}

export function definirSysteme(systeme: Partial<Pick<EtatDepot, 'systemeSombre' | 'systemeReduit'>>): void {
  modifierDepot((e) => ({ ...e, ...systeme }));
}

// The page leaves its splash in this one change.
export function ouvrirSession(pont: Pont, etat: EtatQel, reglages: Reglages): void {
  modifierDepot((e) => ({ ...avecEtat(e, etat), pont, reglages }));
}

// When the provider goes away, the next one starts again from the splash, the defaults and no toast.
export function fermerSession(): void {
  file.arreter();
  file = nouvelleFile();
  ecritures = Promise.resolve();
  modifierDepot((e) => ({ ...e, pont: null, qel: null, reglages: reglagesParDefaut, toasts: [] }));
}

// The application's context as one value: the bridge, the snapshot, the settings, the toasts, the theme and the
// actions on them.
export interface ContexteQel {
  p: Pont;
  etat: EtatQel;
  reglages: Reglages;
  toasts: readonly Toast[];
  sombre: boolean;
  reduire: boolean;
  rafraichir: typeof rafraichir;
  definirEtat: typeof definirEtat;
  changerReglages: typeof changerReglages;
  toast: typeof toast;
  fermerToast: typeof fermerToast;
}

// One value per state of the store, so that a selector returning the whole context sees it unchanged as long
// as the store is.
const contextes = new WeakMap<EtatDepot, ContexteQel>();

function contexte(e: EtatDepot): ContexteQel | typeof ABSENT {
  if (e.pont === null || e.qel === null) return ABSENT;
  let c = contextes.get(e);
  if (!c) {
    c = {
      p: e.pont,
      etat: e.qel,
      reglages: e.reglages,
      toasts: e.toasts,
      sombre: pageSombre(e),
      reduire: animationsReduites(e),
      rafraichir,
      definirEtat,
      changerReglages,
      toast,
      fermerToast,
    };
    contextes.set(e, c);
  }
  return c;
}

// The hook screens use. A screen passes a selector and renders again only when what it selects changes;
// without one it gets the whole context and renders again at every change of the store.
export function useQel(): ContexteQel;
export function useQel<T>(selecteur: (q: ContexteQel) => T): T;
export function useQel<T>(selecteur?: (q: ContexteQel) => T): T | ContexteQel {
  // The store's own selector never throws: it also runs when the provider goes away.
  const valeur = useDepot((e) => {
    const c = contexte(e);
    return c === ABSENT ? ABSENT : selecteur ? selecteur(c) : c;
  });
  if (valeur === ABSENT) throw horsFournisseur('useQel');
  return valeur;
}

// The assistant's model and approval mode, as the onboarding and the settings choose them: the check of a
// provider's key with its answer (a small store of its own, replaced whole at each change), the save, and the
// approval mode. The model screens render the form; they never reach the bridge themselves.
import { useLayoutEffect, useState } from 'preact/hooks';
import { creerMagasin } from '../magasin';
import { texteErreur } from '../pont';
import { ouvrirSurLeBureau, pontPret, rafraichir, toast } from '../session';
import { typo } from '../typo';
import type { ConfigModele, ModeAccords } from '../types';
import { cleFournisseur, fournisseursModele, modelePrefere, type FournisseurModele } from './fournisseurs';

export type Champ = 'adresse' | 'cle' | 'modele';

// `champs`: the fields a refusal is about, which say so to assistive technology and point to its message.
export interface ResultatVerification {
  ok: boolean;
  message: string;
  champs: readonly Champ[];
}

// What the last check or save said, and whether one is under way.
export interface EtatVerification {
  resultat: ResultatVerification | null;
  modeles: readonly string[];
  occupe: boolean;
}

const verification = creerMagasin<EtatVerification>({ resultat: null, modeles: [], occupe: false });
const changer = verification.changer;
export const useVerification = verification.use;

// The number of the last check asked for: an answer about a card, an address or a key that changed meanwhile
// is dropped.
let demandeCourante = 0;

// The last answer no longer holds: the card, the address or the key changed.
export function oublierResultat(): void {
  demandeCourante += 1;
  changer({ resultat: null });
}

function reinitialiser(): void {
  demandeCourante += 1;
  verification.reinitialiser();
}

// Checks the key against the provider; the models it lists come back for the form to pick one.
// `champs`: the fields the check sent, which a refusal is about.
export async function verifierModele(
  config: ConfigModele,
  champs: readonly Champ[],
): Promise<readonly string[] | null> {
  changer({ occupe: true });
  oublierResultat();
  const demande = demandeCourante;
  try {
    const v = await pontPret().verifierModele(config);
    if (demande !== demandeCourante) return null;
    changer({ resultat: { ok: v.ok, message: v.message, champs } });
    if (!v.ok || v.modeles.length === 0) return null;
    changer({ modeles: v.modeles });
    return v.modeles;
  } catch (erreur) {
    if (demande === demandeCourante) changer({ resultat: { ok: false, message: texteErreur(erreur), champs } });
    return null;
  } finally {
    changer({ occupe: false });
  }
}

// Saves the choice into the assistant's configuration; true when it is saved and the snapshot read again.
export async function enregistrerModele(config: ConfigModele): Promise<boolean> {
  changer({ occupe: true });
  try {
    await pontPret().enregistrerModele(config);
    await rafraichir();
    return true;
  } catch (erreur) {
    toast(texteErreur(erreur), true);
    return false;
  } finally {
    changer({ occupe: false });
  }
}

export function refuserSansModele(): void {
  oublierResultat();
  changer({ resultat: { ok: false, message: typo`Choisissez un modèle dans la liste.`, champs: ['modele'] } });
}

export const ouvrirLienCle = (lien: string): void => {
  ouvrirSurLeBureau('lien', lien).catch((erreur: unknown) => toast(texteErreur(erreur), true));
};

// The approval mode, written into the assistant's configuration.
export const ecrireModeAccords = (mode: ModeAccords): Promise<null> => pontPret().ecrireModeAccords(mode);

// What the form holds, the last check's answer, and the two actions: check the key, then save. The check's
// answer belongs to the form shown: it goes with it, and a form shown later starts without one.
export function useChoixModele(surSuite: () => void) {
  useLayoutEffect(() => reinitialiser, []);
  const [choisi, setChoisi] = useState<FournisseurModele>(fournisseursModele[0]);
  // Each card keeps the key typed for it: a key belongs to its provider and is never sent to another's address.
  const [cles, setCles] = useState<Readonly<Record<string, string>>>({});
  const cle = cles[cleFournisseur(choisi)] ?? '';
  const setCle = (valeur: string) => setCles((c) => ({ ...c, [cleFournisseur(choisi)]: valeur }));
  const [cleVisible, setCleVisible] = useState(false);
  const [adresse, setAdresse] = useState(fournisseursModele[0].baseUrl ?? '');
  const [modele, setModele] = useState('');
  const resultat = useVerification((e) => e.resultat);
  const modeles = useVerification((e) => e.modeles);
  const occupe = useVerification((e) => e.occupe);

  const choisir = (f: FournisseurModele) => {
    oublierResultat();
    setChoisi(f);
    setAdresse(f.baseUrl ?? '');
    changer({ modeles: [] });
    setModele(f.suggestions[0] ?? '');
  };

  const config = (): ConfigModele => ({
    fournisseur: choisi.id,
    modele: modele.trim(),
    baseUrl: adresse.trim() || null,
    cle: cle.trim() || null,
  });

  const verifier = async () => {
    const entree = choisi;
    // What the check sent: a refusal is about these fields.
    const champs: Champ[] = [];
    if (entree.baseUrlModifiable) champs.push('adresse');
    if (entree.cleRequise || entree.baseUrlModifiable) champs.push('cle');
    const liste = await verifierModele(config(), champs);
    if (liste) setModele((m) => (m.trim() && liste.includes(m.trim()) ? m.trim() : modelePrefere(entree, liste)));
  };

  const enregistrer = async () => {
    if (!modele.trim()) {
      refuserSansModele();
      return;
    }
    if (await enregistrerModele(config())) surSuite();
  };

  // A typed address or key makes the last answer stale.
  const apresSaisie = (changerValeur: (valeur: string) => void) => (valeur: string) => {
    changerValeur(valeur);
    oublierResultat();
  };
  return {
    choisi,
    cle,
    cleVisible,
    adresse,
    modele,
    modeles,
    resultat,
    occupe,
    choisir,
    setModele,
    verifier,
    enregistrer,
    changerAdresse: apresSaisie(setAdresse),
    changerCle: apresSaisie(setCle),
    basculerCle: () => setCleVisible((v) => !v),
  };
}

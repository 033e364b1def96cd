// The connection to Qel: the local gateway started, a server reached over SSH or directly, the link to it
// restored. Each command's fresh snapshot goes into the store; the connection screens render it.
import { texteErreur } from '../pont';
import { definirEtat, pontPret, toast } from '../session';
import type { EtatQel, IssueConnexion, ObstacleConnexion } from '../types';
export type { IssueConnexion };
// What the server asks for before the connection is made.
export type Obstacle = ObstacleConnexion;

export interface ParametresSsh {
  adresse: string;
  code: string | null;
  motDePasse: string | null;
  phrase: string | null;
  clePhrase: string | null;
  empreinteConfirmee: string | null;
}

export async function connecterParSsh(parametres: ParametresSsh): Promise<IssueConnexion> {
  return pontPret().connecterServeur(parametres);
}

export async function connecterDirectement(url: string, cle: string): Promise<IssueConnexion> {
  return pontPret().connecterServeurDirect(url, cle);
}

// The two banner actions: a failure is said in a toast, the snapshot shows the rest.
async function appliquer(commande: () => Promise<EtatQel>): Promise<void> {
  try {
    definirEtat(await commande());
  } catch (erreur) {
    toast(texteErreur(erreur), true);
  }
}

export const demarrerPasserelle = (): Promise<void> => appliquer(() => pontPret().demarrerPasserelle());

export const reconnecterServeur = (): Promise<void> => appliquer(() => pontPret().reconnecterServeur());

// The connection to Qel: the local gateway started, a server reached over SSH or directly, the link to it
// restored. Each command's fresh snapshot goes into the store; the connection screens render it.
import { texteErreur } from '../pont';
import { definirEtat, pontPret, toastPasserelle } from '../session';
import { typo } from '../typo';
import {
  passerelleActive,
  type EtatQel,
  type IssueConnexion,
  type ObstacleConnexion,
  type ParamsServeur,
} from '../types';
export type { IssueConnexion, ParamsServeur };
// What the server asks for before the connection is made.
export type Obstacle = ObstacleConnexion;

export async function connecterParSsh(parametres: ParamsServeur): Promise<IssueConnexion> {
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
    toastPasserelle(texteErreur(erreur), true);
  }
}

// The gateway's and the connection's commands as the screens call them: each answers the fresh snapshot.
export const commandesPasserelle = {
  demarrer: (): Promise<EtatQel> => pontPret().demarrerPasserelle(),
  redemarrer: (): Promise<EtatQel> => pontPret().redemarrerPasserelle(),
  arreter: (): Promise<EtatQel> => pontPret().arreterPasserelle(),
  reconnecter: (): Promise<EtatQel> => pontPret().reconnecterServeur(),
};

export const demarrerPasserelle = (): Promise<void> => appliquer(commandesPasserelle.demarrer);

export const reconnecterServeur = (): Promise<void> => appliquer(commandesPasserelle.reconnecter);

// Forgetting the server does not start anything here: the local Qel is started as "Démarrer" would, and the
// toast says it runs only once it does.
export async function revenirAuLocal(): Promise<void> {
  const pasDemarre = (raison: string | null) =>
    toastPasserelle(
      typo`Le serveur est oublié, mais Qel n’a pas démarré sur cet ordinateur${raison ? ` : ${raison}` : '.'}`,
      true,
    );
  let etat = await pontPret().utiliserQelLocal();
  definirEtat(etat);
  if (!etat.installe) {
    toastPasserelle(
      typo`Le serveur est oublié. Qel n’est pas installé sur cet ordinateur : redémarrez l’application pour l’installer.`,
    );
    return;
  }
  if (!passerelleActive(etat.passerelle.statut)) {
    try {
      etat = await commandesPasserelle.demarrer();
      definirEtat(etat);
    } catch (erreur) {
      pasDemarre(texteErreur(erreur));
      return;
    }
  }
  if (passerelleActive(etat.passerelle.statut)) toastPasserelle('Qel tourne de nouveau sur cet ordinateur.');
  else pasDemarre(etat.passerelle.message);
}

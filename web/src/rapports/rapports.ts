// The problem reports: the report as the native side gives and takes it, what the dialog derives from it, and
// the report commands. The report screens render; they never reach the bridge themselves.
import { obtenirPont } from '../pont';
import { pontPret, rafraichir } from '../session';
import type { EtapeRapport, Rapport } from '../types';
export type { EtapeRapport, Rapport, SystemeRapport } from '../types';

// The steps a report is sent from on the page; the program's own reports go without this dialog.
const libellesEtapesRapport: Partial<Record<EtapeRapport, string>> = {
  installation: 'Installation de Qel',
  'mise-a-jour': 'Mise à jour de Qel',
  passerelle: 'Démarrage de Qel',
  autre: 'Autre problème',
};

// What the cleaning takes out of a report's texts (rapport/nettoyage.cpp): said under the description and over the
// journal. Only French phone numbers are recognised, which the sentence says.
export const RETIRES = 'Chemins personnels, clés et autres secrets, adresses e-mail et numéros de téléphone français';

export function libelleEtapeRapport(etape: EtapeRapport): string {
  return libellesEtapesRapport[etape] ?? '';
}

// The report that leaves: the received one, agreed to, with the description typed and the contact given (the
// contact last, and only when it holds something).
export function rapportAEnvoyer(recu: Rapport, texte: string, contact: string): Rapport {
  const { contact: _ancien, ...reste } = recu;
  const r: Rapport = { ...reste, consentement: true, message: texte };
  const c = contact.trim();
  return c ? { ...r, contact: c } : r;
}

export function rapportEnvoyable(recu: Rapport | null, texte: string): boolean {
  return recu !== null && (texte.trim() !== '' || recu.journal.trim() !== '');
}

// The installer's own report when it left one, else the report the native side prepares for this step.
export async function preparerRapport(etape: EtapeRapport, message: string, installeur: boolean): Promise<Rapport> {
  const p = pontPret();
  if (installeur) {
    const r = await p.rapportInstalleur();
    if (r) return r;
  }
  return p.preparerRapport(etape, message);
}

export const nettoyerTexte = (texte: string): Promise<string> => pontPret().nettoyerTexte(texte);

// Sends the report; its reference comes back.
export async function envoyerRapport(rapport: Rapport): Promise<string> {
  const reponse = await pontPret().envoyerRapport(rapport);
  return reponse.id;
}

// The answer to the onboarding question, then the snapshot that now holds it.
export async function deciderRapportsAutomatiques(automatique: boolean): Promise<void> {
  await pontPret().deciderRapportsAutomatiques(automatique);
  await rafraichir();
}

// A rendering error may come before the session opens or after it ends: the bridge is awaited, not taken from
// the store. True when an automatic report is on its way.
export async function signalerErreurInterface(message: string, pile: string): Promise<boolean> {
  const p = await obtenirPont();
  return (await p.signalerErreurInterface(message, pile)) === true;
}

// The problem report as the native side gives and takes it, and what the dialog derives from it.

export interface SystemeRapport {
  os: string;
  version: string;
  arch: string;
  detail: string;
}

export interface Rapport {
  source: string;
  consentement: boolean;
  version: string;
  systeme: SystemeRapport;
  etape: string;
  message: string;
  journal: string;
  contact?: string;
  automatique?: boolean;
  occurrences?: number;
}

export const libellesEtapesRapport: Record<string, string> = {
  installation: 'Installation de Qel',
  'mise-a-jour': 'Mise à jour de Qel',
  passerelle: 'Démarrage de Qel',
  autre: 'Autre problème',
};

export function libelleEtapeRapport(etape: string): string {
  return Object.hasOwn(libellesEtapesRapport, etape) ? libellesEtapesRapport[etape] : '';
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

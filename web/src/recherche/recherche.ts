// Find in the conversation: the engine's own find, through the window shell. It finds what the page has drawn.
export type Sens = 'nouvelle' | 'suivante' | 'precedente';

export interface Reponse {
  trouve: boolean;
  nombre?: number;
}

// Matches counted at most by the shell; one more means "more than that".
export const RESULTATS_MAX = 999;

async function appeler(cmd: string, args: Record<string, unknown> | null): Promise<unknown> {
  const { invoke } = await import('../coquille/core');
  return invoke(cmd, args ?? undefined);
}

export async function chercher(texte: string, sens: Sens): Promise<Reponse> {
  const r = (await appeler('plugin:find|search', { texte, sens })) as Reponse | null;
  return { trouve: !!r?.trouve, nombre: typeof r?.nombre === 'number' ? r.nombre : undefined };
}

// Ending a find puts the focus on the match found, as the engine leaves it: the caller then puts it where it means.
export function finirRecherche(): Promise<void> {
  return appeler('plugin:find|finish', null).then(
    () => {},
    () => {},
  );
}

// "2 sur 14", "Aucun résultat": what the bar shows and says of the matches.
export function texteCompte(index: number, nombre: number): string {
  if (nombre === 0) return 'Aucun résultat';
  return nombre > RESULTATS_MAX ? `${index} sur plus de ${RESULTATS_MAX}` : `${index} sur ${nombre}`;
}

// The next match's rank, round the matches, as the engine goes round them.
export function rangSuivant(index: number, nombre: number, sens: Sens): number {
  if (nombre === 0) return 0;
  if (sens === 'nouvelle') return 1;
  // Past the count the place is only known going forward from the first.
  if (nombre > RESULTATS_MAX) return sens === 'suivante' ? index + 1 : Math.max(1, index - 1);
  return sens === 'suivante' ? (index % nombre) + 1 : ((index - 2 + nombre) % nombre) + 1;
}

// What the sidebar's list shows and where its menu opens: pure functions, tested by tables.
import type { Conversation } from '../types';

export type VueListe = 'recentes' | 'archivees';

export function sansAccents(texte: string): string {
  return texte
    .normalize('NFD')
    .replace(/\p{Diacritic}/gu, '')
    .toLowerCase();
}

// Pinned first, then the most recent; Array.prototype.sort is stable, so equal keys keep their order.
export function lignesAffichees(
  source: readonly Conversation[],
  masquees: readonly string[],
  recherche: string,
): Conversation[] {
  const q = sansAccents(recherche.trim());
  return source
    .filter((c) => !masquees.includes(c.id))
    .filter((c) => q === '' || sansAccents(`${c.titre ?? ''} ${c.apercu ?? ''}`).includes(q))
    .sort((a, b) => Number(!!b.epinglee) - Number(!!a.epinglee) || (b.derniere ?? 0) - (a.derniere ?? 0));
}

export const LARGEUR_MENU = 232;
const HAUTEUR_MENU: Record<VueListe, number> = { recentes: 260, archivees: 190 };
const MARGE = 8;

// Below its button when it fits in the window, else above it; never past the window's top or left edge.
export function placerMenu(
  bouton: Pick<DOMRect, 'top' | 'bottom' | 'right'>,
  vue: VueListe,
  hauteurFenetre: number,
): { haut: number; gauche: number } {
  const hauteur = HAUTEUR_MENU[vue];
  const haut =
    bouton.bottom + 4 + hauteur <= hauteurFenetre ? bouton.bottom + 4 : Math.max(MARGE, bouton.top - hauteur - 4);
  return { haut, gauche: Math.max(MARGE, bouton.right - LARGEUR_MENU) };
}

export function nomsExport(chemin: string): { dossier: string; fichier: string } {
  const morceaux = chemin.split(/[/\\]/);
  return { fichier: morceaux[morceaux.length - 1], dossier: morceaux.length > 1 ? morceaux[morceaux.length - 2] : '' };
}

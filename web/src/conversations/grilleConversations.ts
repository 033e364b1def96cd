// The sidebar's conversations are one stop of the keyboard, a grid of two columns (the conversation, its actions):
// Tab reaches the cell last used (the conversation on screen, else the first row, at first), the arrows move from
// cell to cell, Home and End to the row's ends, Ctrl+Home and Ctrl+End to the first and the last row; Shift+F10 or
// the context-menu key opens the row's menu. However long the list, Tab goes past it in one press.
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { RefObject } from 'preact';

// A row's two cells: the conversation's button (or the field that renames it), then its actions button.
const CELLULES = '.conv-item, .renommage, .menu-conv-btn';

const lignesVisibles = (grille: HTMLElement) => [...grille.querySelectorAll<HTMLElement>('.conv-ligne:not([hidden])')];

const atteignable = (e: HTMLElement | null | undefined): e is HTMLElement => !!e && !(e as HTMLButtonElement).disabled;

// The row's cell in that column, or the row's first when that one cannot take the focus (a busy row's actions).
function cellule(ligne: HTMLElement | undefined, colonne: number): HTMLElement | null {
  if (!ligne) return null;
  const cellules = [...ligne.querySelectorAll<HTMLElement>(CELLULES)];
  const voulue = cellules[Math.min(colonne, cellules.length - 1)];
  return atteignable(voulue) ? voulue : (cellules.find(atteignable) ?? null);
}

// Where a key takes the focus from `actif`, a cell of the grid; null for a key the grid leaves alone.
export function cibleGrille(grille: HTMLElement, actif: HTMLElement, e: KeyboardEvent): HTMLElement | null {
  if (e.altKey || e.metaKey) return null;
  const ligne = actif.closest<HTMLElement>('.conv-ligne');
  if (!ligne || !grille.contains(ligne)) return null;
  const lignes = lignesVisibles(grille);
  const i = lignes.indexOf(ligne);
  const colonne = actif.classList.contains('menu-conv-btn') ? 1 : 0;
  // The rename field keeps its own keys.
  if (actif.classList.contains('renommage')) return null;
  switch (e.key) {
    case 'ArrowDown':
      return cellule(lignes[Math.min(i + 1, lignes.length - 1)], colonne);
    case 'ArrowUp':
      return cellule(lignes[Math.max(i - 1, 0)], colonne);
    case 'ArrowRight':
      return cellule(ligne, 1);
    case 'ArrowLeft':
      return cellule(ligne, 0);
    case 'Home':
      return e.ctrlKey ? cellule(lignes[0], colonne) : cellule(ligne, 0);
    case 'End':
      return e.ctrlKey ? cellule(lignes[lignes.length - 1], colonne) : cellule(ligne, 1);
    default:
      return null;
  }
}

const ouvreMenu = (e: KeyboardEvent) => e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey);

// The cell Tab reaches: the one given when it can take the focus, else the conversation on screen, else the
// first row's. Every other cell is out of the Tab order.
export function placerArret(grille: HTMLElement, voulue: HTMLElement | null): HTMLElement | null {
  const visible = (e: HTMLElement | null) =>
    !!e && e.isConnected && grille.contains(e) && !e.closest('.conv-ligne[hidden]') && atteignable(e);
  const arret = visible(voulue)
    ? voulue
    : (grille.querySelector<HTMLElement>('.conv-ligne:not([hidden]) .conv-item[aria-current="true"]') ??
      grille.querySelector<HTMLElement>('.conv-ligne:not([hidden]) :is(.conv-item, .renommage)'));
  for (const e of grille.querySelectorAll<HTMLElement>('[tabindex="0"]')) if (e !== arret) e.tabIndex = -1;
  if (arret && arret.tabIndex !== 0) arret.tabIndex = 0;
  return arret;
}

// The grid's keys and focus, for its element; the stop is placed again after every render that changes what it
// shows (`cle`: the rows shown, the conversation on screen, a busy row, a row being renamed).
export function useGrilleConversations(grille: RefObject<HTMLElement | null>, cle: readonly unknown[]) {
  const arret = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (grille.current) arret.current = placerArret(grille.current, arret.current);
  }, cle);
  return {
    onFocusCapture: (e: FocusEvent) => {
      const cible = e.target as HTMLElement;
      if (grille.current && cible.matches(CELLULES)) arret.current = placerArret(grille.current, cible);
    },
    onKeyDown: (e: KeyboardEvent) => {
      const g = grille.current;
      const actif = document.activeElement as HTMLElement | null;
      if (!g || !actif || !g.contains(actif)) return;
      if (ouvreMenu(e)) {
        const bouton = actif.closest('.conv-ligne')?.querySelector<HTMLButtonElement>('.menu-conv-btn');
        if (!atteignable(bouton)) return;
        e.preventDefault();
        bouton.click();
        return;
      }
      const cible = cibleGrille(g, actif, e);
      if (!cible) return;
      e.preventDefault();
      if (cible !== actif) cible.focus();
    },
  };
}

import { dessins } from './dessins';
import type { Dessin } from './types';

export type { Dessin };

export interface Dimensions {
  h?: number;
  w?: number;
}

export interface Choix {
  cut?: string | null;
  size?: string | null;
}

export interface ModuleLogo {
  data: Readonly<Record<string, Dessin>>;
  html(cle: string, dim?: Dimensions, choix?: Choix): string;
  hydrate(racine?: ParentNode): void;
}

declare global {
  interface Window {
    QelLogo?: ModuleLogo;
  }
}

const REMPLI = 'fill="currentColor"';
const styles = {
  core: 'style="fill:var(--logo-core, currentColor)"',
  human: 'style="fill:var(--logo-human, var(--human, #C9601C))"',
  done: 'style="fill:var(--logo-done, var(--done, #15936C))"',
  bg: 'style="fill:var(--qel-bleu-900, #0A1430)"',
  orbitTuile: 'style="fill:var(--qel-lin, #F8F4EE)"',
  coreTuile: 'style="fill:var(--qel-lueur-500, #7FD8FF)"',
};

function rapport(vb: string): number {
  const [, , l, h] = vb.split(/\s+/).map(Number);
  return l / h;
}

// Width planned for the drawing: the given width, else the height times the box's ratio.
function largeur(nom: string, dim: Dimensions): number {
  const w = dim.w ?? 0;
  if (w > 0) return w;
  return (dim.h ?? 0) * rapport(dessins[nom].vb);
}

const dans = (x: number, min: number, max: number) => x > min && x < max;

function choisir(cle: string, dim: Dimensions, choix: Choix): { nom: string; label: string } {
  const h = dim.h ?? 0;
  const petit = (nom: string) => (choix.size ? choix.size === 'perle' : dans(largeur(nom, dim), 0, 32));
  switch (cle) {
    case 'symbol-small':
      return { nom: 'small', label: 'Qel' };
    case 'symbol-waiting':
      return { nom: petit('waiting') ? 'waitingSmall' : 'waiting', label: 'Qel — votre accord est attendu' };
    case 'symbol-done':
      return { nom: petit('done') ? 'doneSmall' : 'done', label: 'Qel — c’est fait' };
    case 'wordmark': {
      const texte = choix.cut ? choix.cut === 'texte' : dans(h, 0, 24);
      return { nom: texte ? 'wordmarkText' : 'wordmark', label: 'Qel' };
    }
    case 'lockup': {
      const texte = choix.cut ? choix.cut === 'texte' : dans((h * 103.2) / 232, 0, 24);
      return { nom: texte ? 'lockupText' : 'lockup', label: 'Qel' };
    }
    case 'tile': {
      const grand = choix.size ? choix.size === 'complet' : Math.max(h, dim.w ?? 0) >= 48;
      return { nom: grand ? 'tileLarge' : 'tile', label: 'Qel' };
    }
    default:
      return { nom: 'symbol', label: 'Qel' };
  }
}

const chemin = (d: string | undefined, remplissage: string) => (d ? `<path d="${d}" ${remplissage}/>` : '');

function parties(nom: string, d: Dessin): string {
  if (nom.startsWith('tile')) {
    return chemin(d.bg, styles.bg) + chemin(d.orbit, styles.orbitTuile) + chemin(d.core, styles.coreTuile);
  }
  if (nom.startsWith('wordmark')) return chemin(d.d, REMPLI);
  if (nom.startsWith('lockup')) {
    return (
      chemin(d.orbit, REMPLI) +
      chemin(d.core, styles.core) +
      `<path d="${d.word}" ${REMPLI} transform="translate(${d.wx} ${d.wy})"/>`
    );
  }
  const orbite = chemin(d.orbit, nom.startsWith('done') ? styles.done : REMPLI);
  return orbite + chemin(d.human, styles.human) + chemin(d.core, styles.core);
}

export function html(cle: string, dim: Dimensions = {}, choix: Choix = {}): string {
  const { nom, label } = choisir(cle, dim, choix);
  const d = dessins[nom];
  return (
    `<svg viewBox="${d.vb}" xmlns="http://www.w3.org/2000/svg" role="img" focusable="false" aria-label="${label}">` +
    `${parties(nom, d)}</svg>`
  );
}

export const STYLE_SVG = 'height:100%;width:auto;display:block;overflow:visible';

export function hydrate(racine: ParentNode = document): void {
  racine.querySelectorAll<HTMLElement>('[data-logo]:not([data-logo-done])').forEach((el) => {
    if (!el.style.display) el.style.display = 'inline-flex';
    const calculee = parseFloat(getComputedStyle(el).height);
    const h = calculee > 0 ? calculee : el.getBoundingClientRect().height || 0;
    el.innerHTML = html(el.dataset.logo ?? '', { h, w: 0 }, { cut: el.dataset.cut, size: el.dataset.size });
    el.setAttribute('data-logo-done', '1');
    el.querySelectorAll('svg').forEach((svg) => svg.setAttribute('style', STYLE_SVG));
  });
}

export const QelLogo: ModuleLogo = { data: dessins, html, hydrate };

if (typeof window !== 'undefined') {
  window.QelLogo = QelLogo;
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => hydrate());
  else hydrate();
}

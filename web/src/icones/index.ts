import { icones } from './table';

export { icones };

const ELEMENT = /<(path|circle|ellipse|rect|line|polyline|polygon)\b([^>]*)>/g;

function attribut(attrs: string, nom: string): string | undefined {
  return new RegExp(`\\b${nom}="([^"]*)"`).exec(attrs)?.[1];
}

const nombre = (attrs: string, nom: string) => parseFloat(attribut(attrs, nom) ?? '') || 0;
// String() of a number is its shortest round-trip decimal form; -0 prints as 0.
const n = (x: number) => String(x);

function ellipse(cx: number, cy: number, rx: number, ry: number): string {
  return `M${n(cx - rx)} ${n(cy)}a${n(rx)} ${n(ry)} 0 1 0 ${n(2 * rx)} 0a${n(rx)} ${n(ry)} 0 1 0 ${n(-2 * rx)} 0`;
}

function rectangle(attrs: string): string {
  const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((a) => nombre(attrs, a));
  const rayon = attribut(attrs, 'rx') ?? attribut(attrs, 'ry');
  const s = Math.min(rayon === undefined ? 0 : parseFloat(rayon) || 0, w / 2, h / 2);
  if (s <= 0) return `M${n(x)} ${n(y)}h${n(w)}v${n(h)}h${n(-w)}z`;
  const quart = (dx: number, dy: number) => `a${n(s)} ${n(s)} 0 0 1 ${n(dx)} ${n(dy)}`;
  return (
    `M${n(x + s)} ${n(y)}h${n(w - 2 * s)}${quart(s, s)}v${n(h - 2 * s)}${quart(-s, s)}` +
    `h${n(-(w - 2 * s))}${quart(-s, -s)}v${n(-(h - 2 * s))}${quart(s, -s)}z`
  );
}

function points(attrs: string, ferme: boolean): string {
  const v = (attribut(attrs, 'points') ?? '')
    .split(/[\s,]+/)
    .filter(Boolean)
    .map(Number);
  let d = '';
  for (let i = 0; i + 1 < v.length; i += 2) d += `${i === 0 ? 'M' : 'L'}${n(v[i])} ${n(v[i + 1])}`;
  return ferme && d ? `${d}z` : d;
}

// Turns an icon's markup into one SVG path-data text per element, for canvas drawing.
export function cheminsSvg(balisage: string): string[] {
  const chemins: string[] = [];
  for (const [, balise, attrs] of balisage.matchAll(ELEMENT)) {
    let d = '';
    switch (balise) {
      case 'path':
        d = attribut(attrs, 'd') ?? '';
        break;
      case 'circle': {
        const r = nombre(attrs, 'r');
        d = ellipse(nombre(attrs, 'cx'), nombre(attrs, 'cy'), r, r);
        break;
      }
      case 'ellipse':
        d = ellipse(nombre(attrs, 'cx'), nombre(attrs, 'cy'), nombre(attrs, 'rx'), nombre(attrs, 'ry'));
        break;
      case 'rect':
        d = rectangle(attrs);
        break;
      case 'line':
        d = `M${n(nombre(attrs, 'x1'))} ${n(nombre(attrs, 'y1'))}L${n(nombre(attrs, 'x2'))} ${n(nombre(attrs, 'y2'))}`;
        break;
      case 'polyline':
      case 'polygon':
        d = points(attrs, balise === 'polygon');
        break;
    }
    if (d) chemins.push(d);
  }
  return chemins;
}

export const ICONES_GRAPHE = [
  'square-terminal',
  'globe',
  'file-text',
  'database',
  'book-open',
  'mail',
  'image',
  'users',
  'code',
  'calendar-clock',
  'wrench',
  'search',
  'monitor',
  'folder',
  'hand-helping',
] as const;

interface ModuleGraphe {
  registerIcon?: (nom: string, chemins: string[]) => void;
}

let iconesEnregistrees = false;

// The graph module may load after the first lens: each lens calls this before creating its graph.
export function enregistrerIconesGraphe(): void {
  if (iconesEnregistrees) return;
  const graphe = (window as unknown as { QelGraph?: ModuleGraphe }).QelGraph;
  if (typeof graphe?.registerIcon !== 'function') return;
  iconesEnregistrees = true;
  for (const nom of ICONES_GRAPHE) graphe.registerIcon(nom, cheminsSvg(icones[nom]));
}

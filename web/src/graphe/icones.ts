// Icons the graph strokes on its canvas: lists of SVG path data on a 24-unit
// grid. The interface's own icon set replaces some of these by registering
// its versions at start.

const INTEGREES: Record<string, string[]> = {
  'shopping-basket': [
    'M3 10h18l-1.6 8.4a2 2 0 0 1-2 1.6H6.6a2 2 0 0 1-2-1.6z',
    'M7 10l4-6',
    'M17 10l-4-6',
    'M9.5 13.5v3',
    'M14.5 13.5v3',
  ],
  'hand-helping': [
    'M2 13h3v8H2',
    'M5 14h5l4 1.4a1.5 1.5 0 0 1-.9 2.9L10 17.5',
    'M5 20h8.5l7.3-4.9a1.6 1.6 0 0 0-1.9-2.6L14.5 15',
    'M14 3.5a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0-5 0',
  ],
  'file-text': ['M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z', 'M14 3v6h6', 'M8 13h8', 'M8 17h6'],
  'calendar-clock': [
    'M21 10V6a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h6',
    'M8 2v4',
    'M16 2v4',
    'M3 10h8',
    'M11.5 16.5a5.5 5.5 0 1 0 11 0a5.5 5.5 0 1 0-11 0',
    'M17 14v2.5l1.6 1',
  ],
  utensils: ['M4 3v6a3 3 0 0 0 6 0V3', 'M7 3v18', 'M19 21V3c-2.2 1-3.5 3.6-3.5 7v4H19'],
  'graduation-cap': ['M2 9.5 12 4.5l10 5-10 5z', 'M6 11.5V16c3 2.5 9 2.5 12 0v-4.5', 'M22 9.5V15'],
  truck: [
    'M3 6h10v11H3z',
    'M13 9h4.5l3.5 4v4h-2',
    'M9 17h6',
    'M5 17.5a2 2 0 1 0 4 0a2 2 0 1 0-4 0',
    'M15 17.5a2 2 0 1 0 4 0a2 2 0 1 0-4 0',
  ],
  check: ['M20 6 9 17l-5-5'],
  user: ['M8 7a4 4 0 1 0 8 0a4 4 0 1 0-8 0', 'M4 21v-1a6 6 0 0 1 6-6h4a6 6 0 0 1 6 6v1'],
  phone: [
    'M5.2 3.5h3l1.8 4.6-2.2 1.5a11.5 11.5 0 0 0 6.6 6.6l1.5-2.2 4.6 1.8v3a2 2 0 0 1-2.2 2A17 17 0 0 1 3.2 5.7a2 2 0 0 1 2-2.2z',
  ],
  headset: [
    'M3.5 14v-2a8.5 8.5 0 0 1 17 0v2',
    'M3.5 13.5h2.5a1 1 0 0 1 1 1v4a1 1 0 0 1-1 1H5.5a2 2 0 0 1-2-2z',
    'M20.5 13.5H18a1 1 0 0 0-1 1v4a1 1 0 0 0 1 1h1a1.5 1.5 0 0 0 1.5-1.5z',
    'M19.5 19.5a4 4 0 0 1-4 2.5h-2',
  ],
  wrench: [
    'M15 3a5 5 0 0 0-4.7 6.7L3.6 16.4a2.1 2.1 0 0 0 3 3l6.7-6.7A5 5 0 0 0 21 9l-3 3-2.8-.2L15 9l3-3A5 5 0 0 0 15 3z',
  ],
  'chef-hat': ['M7 14.5a4 4 0 0 1-1.3-7.8 6.3 6.3 0 0 1 12.6 0A4 4 0 0 1 17 14.5', 'M7 14v6.5h10V14', 'M7 17.5h10'],
  stamp: ['M9 3.5h6v3l-1.2 5.5h-3.6L9 6.5z', 'M4 12h16v4.5H4z', 'M5.5 20.5h13'],
  'chevron-up': ['m18 15-6-6-6 6'],
};

const SANS_TIRETS: number[] = [];
const table = new Map<string, string[]>(Object.entries(INTEGREES));
const chemins = new Map<string, Path2D | null>();

export const NOMS_INTEGRES: readonly string[] = Object.freeze(Object.keys(INTEGREES));

function cheminsDisponibles(): boolean {
  return typeof Path2D === 'function';
}

/** The built path of an icon, cached; null when unknown or without path objects. */
export function icone(nom: string | null | undefined): Path2D | null {
  if (!nom || !cheminsDisponibles()) return null;
  const connu = chemins.get(nom);
  if (connu !== undefined) return connu;
  const donnees = table.get(nom);
  let p: Path2D | null = null;
  if (donnees) {
    try {
      p = new Path2D();
      for (const d of donnees) p.addPath(new Path2D(d));
    } catch {
      p = null;
    }
  }
  chemins.set(nom, p);
  return p;
}

export function enregistrerIcone(nom: string, donnees: readonly string[]): void {
  if (typeof nom !== 'string' || nom === '' || !Array.isArray(donnees)) return;
  table.set(
    nom,
    donnees.filter((d) => typeof d === 'string' && d !== ''),
  );
  chemins.delete(nom);
}

/** Strokes an icon centred on (x, y) at `taille` pixels; the caller sets the colour. */
export function tracerIcone(
  ctx: CanvasRenderingContext2D,
  chemin: Path2D | null,
  x: number,
  y: number,
  taille: number,
  epaisseur: number,
): void {
  if (!chemin) return;
  const k = taille / 24;
  ctx.save();
  ctx.translate(x - taille / 2, y - taille / 2);
  ctx.scale(k, k);
  ctx.lineWidth = epaisseur / k;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.setLineDash(SANS_TIRETS);
  ctx.stroke(chemin);
  ctx.restore();
}

// The lens panel: one picture of the graph module kept in step with its
// properties, with room for the page's own texts and buttons over it.

import './lentille.css';
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { enregistrerIconesGraphe } from '../icones';
import { typographier } from '../typo';
import type { QelGraphApi } from './global';
import type { InstanceGraphe } from './instance';
import type { EntreeNoeud, Marges } from './modele';

/** The core alone: where a new task starts from. */
export const noeudNoyau: EntreeNoeud = { id: 'qel', kind: 'core' };

/** The agents shown before any task has run. */
export const equipeInitiale: readonly EntreeNoeud[] = [
  noeudNoyau,
  { id: 'terminal', kind: 'agent', state: 'idle', label: 'Terminal', icon: 'square-terminal' },
  { id: 'web', kind: 'agent', state: 'idle', label: 'Web', icon: 'globe' },
  { id: 'fichiers', kind: 'agent', state: 'idle', label: 'Fichiers', icon: 'file-text' },
  { id: 'memoire', kind: 'agent', state: 'idle', label: 'Mémoire', icon: 'database' },
  { id: 'planning', kind: 'agent', state: 'idle', label: 'Planning', icon: 'calendar-clock' },
  { id: 'messages', kind: 'agent', state: 'idle', label: 'Messages', icon: 'mail' },
];

export interface ProprietesGrapheLentille {
  noeuds: readonly EntreeNoeud[];
  phase?: string;
  variante?: 'hero' | 'bar';
  reduireAnimations?: boolean;
  sombre?: boolean;
  etiquettes?: string | false;
  marge?: Marges;
  hauteur?: number | string;
  className?: string;
  statut?: ComponentChildren;
  actions?: ComponentChildren;
  dessus?: ComponentChildren;
  description?: string;
  /** The status the picture writes (the bar's first line), when the page knows better than the picture. */
  texteStatut?: string;
  /** The bar's second line, in the neutral tone, when the page knows better than the picture. */
  texteDetail?: string;
  surClic?: () => void;
}

const DESCRIPTION = typographier('La Lentille : ce que fait Qel en ce moment');

function module(): QelGraphApi | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as { QelGraph?: QelGraphApi }).QelGraph;
}

// The first picture the page shows would otherwise be drawn by code the script engine has not compiled yet, with
// text shaping, the fonts and the canvas machinery all cold: a few hundred milliseconds in the first frames of the
// first screen. A rehearsal of both variants on a canvas of their own, at idle time before any lens is made, takes
// that cost out of them.
let repetitionPrevue = false;

function plusTard(f: () => void): void {
  const ric = (globalThis as { requestIdleCallback?: (f: () => void, o: { timeout: number }) => number })
    .requestIdleCallback;
  if (typeof ric === 'function') ric(f, { timeout: 1000 });
  else setTimeout(f, 0);
}

function repeter(variante: 'hero' | 'bar'): void {
  const g = module();
  if (!g || g.instances.length > 0 || typeof document === 'undefined') return;
  enregistrerIconesGraphe();
  const toile = document.createElement('canvas');
  const barre = variante === 'bar';
  g.create(toile, {
    width: 358,
    height: barre ? 56 : 300,
    nodes: [...equipeInitiale],
    phase: 'rest',
    variant: variante,
    labels: 'all',
    background: false,
    status: false,
    chevron: barre,
    time: 0,
  }).destroy();
  toile.width = 0;
  toile.height = 0;
}

/** Rehearses the lens once, when the page is idle, unless a lens is already shown. */
export function repeterLentille(): void {
  if (repetitionPrevue) return;
  repetitionPrevue = true;
  plusTard(() => {
    repeter('hero');
    plusTard(() => repeter('bar'));
  });
}

function memesMarges(a: Marges | undefined, b: Marges | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.top === b.top && a.bottom === b.bottom && a.left === b.left && a.right === b.right;
}

interface Transmis {
  noeuds: readonly EntreeNoeud[];
  phase?: string;
  reduire?: boolean;
  sombre: boolean;
  etiquettes: string | false;
  marge?: Marges;
  texteStatut?: string;
  texteDetail?: string;
}

// What the picture is given of the properties.
function transmis(p: ProprietesGrapheLentille, sombre: boolean, etiquettes: string | false): Transmis {
  return {
    noeuds: p.noeuds,
    phase: p.phase,
    reduire: p.reduireAnimations,
    sombre,
    etiquettes,
    marge: p.marge,
    texteStatut: p.texteStatut,
    texteDetail: p.texteDetail,
  };
}

const liste = (n: readonly EntreeNoeud[]) => (n.length > 0 ? [...n] : [noeudNoyau]);

function creer(g: QelGraphApi, el: HTMLElement, variante: 'hero' | 'bar', t: Transmis): InstanceGraphe {
  return g.create(el, {
    nodes: liste(t.noeuds),
    phase: t.phase,
    variant: variante,
    theme: t.sombre ? 'dark' : 'lens',
    labels: t.etiquettes,
    background: false,
    status: false,
    chevron: variante === 'bar',
    reducedMotion: t.reduire,
    inset: t.marge,
    ...(t.texteStatut !== undefined ? { statusText: t.texteStatut } : {}),
    ...(t.texteDetail !== undefined ? { statusDetail: t.texteDetail } : {}),
  });
}

// Hands the picture what changed since it was last given, and only that.
function transmettre(i: InstanceGraphe, avant: Transmis, t: Transmis): void {
  if (avant.noeuds !== t.noeuds) i.setNodes(liste(t.noeuds));
  if (avant.phase !== t.phase && t.phase !== undefined) i.setPhase(t.phase);
  if (avant.reduire !== t.reduire && t.reduire !== undefined) i.setReducedMotion(t.reduire);
  if (avant.sombre !== t.sombre) i.setTheme(t.sombre ? 'dark' : 'lens');
  if (
    avant.etiquettes !== t.etiquettes ||
    !memesMarges(avant.marge, t.marge) ||
    avant.texteStatut !== t.texteStatut ||
    avant.texteDetail !== t.texteDetail
  ) {
    // Without a text of the page's, the picture says its own status again.
    i.setOptions({ labels: t.etiquettes, inset: t.marge, statusText: t.texteStatut, statusDetail: t.texteDetail });
  }
}

// The picture drawn in the returned element: a variant change gives a fresh picture rather than reshaping the old
// one; every other change is handed to it.
function useImage(t: Transmis, variante: 'hero' | 'bar') {
  const hote = useRef<HTMLDivElement>(null);
  const instance = useRef<InstanceGraphe | null>(null);
  const donne = useRef<Transmis | null>(null);
  useLayoutEffect(() => {
    const el = hote.current;
    const g = module();
    if (!el || !g) return;
    enregistrerIconesGraphe();
    const i = creer(g, el, variante, t);
    instance.current = i;
    donne.current = t;
    return () => {
      i.destroy();
      instance.current = null;
      donne.current = null;
    };
  }, [variante]);

  useEffect(() => {
    const i = instance.current;
    const avant = donne.current;
    if (!i || !avant) return;
    transmettre(i, avant, t);
    donne.current = t;
  });
  return hote;
}

export function GrapheLentille(p: ProprietesGrapheLentille) {
  const variante = p.variante ?? 'hero';
  const hote = useImage(transmis(p, !!p.sombre, p.etiquettes ?? 'auto'), variante);

  const classe = (variante === 'bar' ? 'barre-activite' : 'lentille') + (p.className ? ` ${p.className}` : '');
  const style =
    p.hauteur === undefined ? undefined : { height: typeof p.hauteur === 'number' ? `${p.hauteur}px` : p.hauteur };
  const description = p.description ?? DESCRIPTION;
  const contenu = (
    <>
      <div ref={hote} class="graphe" role="img" aria-label={description} />
      {p.statut !== undefined && p.statut !== null && <div class="etat-lentille">{p.statut}</div>}
      {p.actions !== undefined && p.actions !== null && <div class="actions-lentille">{p.actions}</div>}
      {p.dessus !== undefined && p.dessus !== null && <div class="dessus">{p.dessus}</div>}
    </>
  );
  if (p.surClic) {
    const surClic = p.surClic;
    return (
      <button type="button" class={classe} style={style} aria-label={description} onClick={() => surClic()}>
        {contenu}
      </button>
    );
  }
  return (
    <div class={classe} style={style}>
      {contenu}
    </div>
  );
}

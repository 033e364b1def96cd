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

export function GrapheLentille(p: ProprietesGrapheLentille) {
  const variante = p.variante ?? 'hero';
  const etiquettes = p.etiquettes ?? 'auto';
  const sombre = !!p.sombre;
  const hote = useRef<HTMLDivElement>(null);
  const instance = useRef<InstanceGraphe | null>(null);
  const transmis = useRef<Transmis | null>(null);
  const liste = (n: readonly EntreeNoeud[]) => (n.length > 0 ? [...n] : [noeudNoyau]);

  // A variant change gives a fresh picture rather than reshaping the old one.
  useLayoutEffect(() => {
    const el = hote.current;
    const g = module();
    if (!el || !g) return;
    enregistrerIconesGraphe();
    const i = g.create(el, {
      nodes: liste(p.noeuds),
      phase: p.phase,
      variant: variante,
      theme: sombre ? 'dark' : 'lens',
      labels: etiquettes,
      background: false,
      status: false,
      chevron: variante === 'bar',
      reducedMotion: p.reduireAnimations,
      inset: p.marge,
      ...(p.texteStatut !== undefined ? { statusText: p.texteStatut } : {}),
      ...(p.texteDetail !== undefined ? { statusDetail: p.texteDetail } : {}),
    });
    instance.current = i;
    transmis.current = {
      noeuds: p.noeuds,
      phase: p.phase,
      reduire: p.reduireAnimations,
      sombre,
      etiquettes,
      marge: p.marge,
      texteStatut: p.texteStatut,
      texteDetail: p.texteDetail,
    };
    return () => {
      i.destroy();
      instance.current = null;
      transmis.current = null;
    };
  }, [variante]);

  useEffect(() => {
    const i = instance.current;
    const avant = transmis.current;
    if (!i || !avant) return;
    if (avant.noeuds !== p.noeuds) i.setNodes(liste(p.noeuds));
    if (avant.phase !== p.phase && p.phase !== undefined) i.setPhase(p.phase);
    if (avant.reduire !== p.reduireAnimations && p.reduireAnimations !== undefined)
      i.setReducedMotion(p.reduireAnimations);
    if (avant.sombre !== sombre) i.setTheme(sombre ? 'dark' : 'lens');
    if (
      avant.etiquettes !== etiquettes ||
      !memesMarges(avant.marge, p.marge) ||
      avant.texteStatut !== p.texteStatut ||
      avant.texteDetail !== p.texteDetail
    ) {
      // Without a text of the page's, the picture says its own status again.
      i.setOptions({ labels: etiquettes, inset: p.marge, statusText: p.texteStatut, statusDetail: p.texteDetail });
    }
    transmis.current = {
      noeuds: p.noeuds,
      phase: p.phase,
      reduire: p.reduireAnimations,
      sombre,
      etiquettes,
      marge: p.marge,
      texteStatut: p.texteStatut,
      texteDetail: p.texteDetail,
    };
  });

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

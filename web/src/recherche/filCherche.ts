// The thread as the find bar searches it: where the engine starts from, the match it left, every match of the
// text marked (the one on screen distinctly) and that one brought out from under the bar.
import { correspondances, occurrences, plierMorceaux, type Sens } from './recherche';

export const zoneFil = () => document.querySelector<HTMLElement>('.fil.defile');

// The marks' names, which the stylesheet colours.
export const MARQUE_TOUTES = 'recherche';
export const MARQUE_COURANTE = 'recherche-courante';
// Past this many, the other matches are not marked (the count says "plus de" long before).
const MARQUES_MAX = 5000;
// Elements whose text the engine does not find: out of the layout, or not drawn.
const CACHES = '[hidden], .sr-only, template, script, style';
// Where a block of text ends: no match runs across it.
const BLOCS = 'p, li, pre, td, th, h1, h2, h3, h4, h5, h6, blockquote, div, dt, dd, figcaption, button, label, summary';

// The engine's match, when its selection lies in the thread.
export function selectionDansLeFil(): Range | null {
  const s = document.getSelection();
  const z = zoneFil();
  if (!s || s.rangeCount === 0 || !z) return null;
  const r = s.getRangeAt(0);
  return !r.collapsed && z.contains(r.startContainer) ? r.cloneRange() : null;
}

// The engine finds in the whole window: the find field itself, the sidebar's titles, the header. What it finds
// outside the thread is counted here, folded as the engine folds it, to be taken from its count.
export function compterHorsDuFil(texte: string): number {
  const fil = zoneFil();
  let n = 0;
  const dehors = (e: Element | null) => !!e && !fil?.contains(e) && e.getClientRects().length > 0;
  // The thread itself is not walked through.
  const marche = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) =>
      n === fil
        ? NodeFilter.FILTER_REJECT
        : n.nodeType === Node.TEXT_NODE
          ? NodeFilter.FILTER_ACCEPT
          : NodeFilter.FILTER_SKIP,
  });
  for (let t = marche.nextNode(); t; t = marche.nextNode())
    if (dehors(t.parentElement)) n += occurrences(t.nodeValue ?? '', texte);
  for (const c of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea'))
    if (c.type !== 'password' && dehors(c)) n += occurrences(c.value, texte);
  return n;
}

// The thread's text nodes in reading order, a null where a block ends.
function textesDuFil(z: HTMLElement): { noeuds: (Text | null)[]; morceaux: (string | null)[] } {
  const noeuds: (Text | null)[] = [];
  const morceaux: (string | null)[] = [];
  let blocAvant: Element | null = null;
  const marche = document.createTreeWalker(z, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) =>
      n.nodeType === Node.TEXT_NODE || (n as Element).tagName === 'BR'
        ? NodeFilter.FILTER_ACCEPT
        : (n as Element).matches(CACHES)
          ? NodeFilter.FILTER_REJECT
          : NodeFilter.FILTER_SKIP,
  });
  const coupure = () => {
    if (morceaux.length > 0 && morceaux[morceaux.length - 1] !== null) {
      noeuds.push(null);
      morceaux.push(null);
    }
  };
  for (let n = marche.nextNode(); n; n = marche.nextNode()) {
    if (n.nodeType !== Node.TEXT_NODE) {
      coupure();
      continue;
    }
    const bloc = n.parentElement?.closest(BLOCS) ?? null;
    if (bloc !== blocAvant) coupure();
    blocAvant = bloc;
    noeuds.push(n as Text);
    morceaux.push((n as Text).data);
  }
  return { noeuds, morceaux };
}

// The start of the thread's first element in view, where a new text is looked for from.
function debutDeLaVue(z: HTMLElement): Range | null {
  const haut = z.getBoundingClientRect().top;
  const colonne = z.querySelector('.fil-interieur') ?? z;
  for (const e of colonne.children) {
    if (e.getBoundingClientRect().bottom <= haut) continue;
    const r = document.createRange();
    r.setStartBefore(e);
    r.collapse(true);
    return r;
  }
  return null;
}

const valide = (r: Range | null, z: HTMLElement | null): r is Range =>
  !!r && !!z && !r.collapsed && r.startContainer.isConnected && z.contains(r.startContainer);

function dansLaVue(r: Range, z: HTMLElement): boolean {
  const b = r.getBoundingClientRect();
  const v = z.getBoundingClientRect();
  return b.bottom > v.top && b.top < v.bottom;
}

const registre = (): HighlightRegistry | null => (typeof CSS !== 'undefined' && CSS.highlights) || null;

export class FilCherche {
  private courante: Range | null = null;
  private cache: { texte: string; plages: Range[] } | null = null;
  private observee: HTMLElement | null = null;
  private readonly abonnes = new Set<() => void>();
  private readonly observateur =
    typeof MutationObserver === 'function'
      ? new MutationObserver(() => {
          this.cache = null;
          for (const a of this.abonnes) a();
        })
      : null;

  // Changes of the thread's text, for a count to be made again.
  surChangement(rappel: () => void): () => void {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  }

  // Where the engine's next request starts: the match on screen for a step; for a new text, that match's start
  // when it is still in view (a text typed further stays on it), else the first element in view.
  placerDepart(sens: Sens): void {
    const z = zoneFil();
    const s = document.getSelection();
    if (!z || !s || sens === 'compte') return;
    let depart: Range | null = null;
    if (valide(this.courante, z) && (sens !== 'nouvelle' || dansLaVue(this.courante, z))) {
      depart = this.courante.cloneRange();
      if (sens === 'nouvelle') depart.collapse(true);
    } else depart = debutDeLaVue(z);
    if (!depart) return;
    s.removeAllRanges();
    s.addRange(depart);
  }

  retenir(r: Range | null): void {
    this.courante = r;
  }

  // The thread's matches of `texte`, in reading order, read again only when the thread changed.
  private plages(texte: string): Range[] {
    const z = zoneFil();
    if (z !== this.observee) {
      this.observateur?.disconnect();
      this.observee = z;
      this.cache = null;
      if (z) this.observateur?.observe(z, { childList: true, subtree: true, characterData: true });
    }
    if (!z) return [];
    if (this.cache?.texte === texte) return this.cache.plages;
    const { noeuds, morceaux } = textesDuFil(z);
    const plages = correspondances(plierMorceaux(morceaux), texte, MARQUES_MAX).map((c) => {
      const r = document.createRange();
      r.setStart(noeuds[c.morceauDebut]!, c.debut);
      r.setEnd(noeuds[c.morceauFin]!, c.fin);
      return r;
    });
    this.cache = { texte, plages };
    return plages;
  }

  // Marks every match of `texte` and, distinctly, the engine's; answers its rank among them (0 without one). The
  // engine's match is brought into view, out from under the bar, when `barre` is given.
  marquer(texte: string, barre: HTMLElement | null): number {
    const z = zoneFil();
    const courante = valide(this.courante, z) ? this.courante : null;
    const plages = texte.trim() === '' ? [] : this.plages(texte);
    const reg = registre();
    if (reg) {
      const toutes = new Highlight(...plages);
      const une = new Highlight(...(courante ? [courante] : []));
      une.priority = 1;
      reg.set(MARQUE_TOUTES, toutes);
      reg.set(MARQUE_COURANTE, une);
    }
    if (!courante) return 0;
    if (barre && z) amenerEnVue(courante, z, barre);
    // The first match that does not start before the engine's: its place is the rank.
    let bas = 0;
    let haut = plages.length;
    while (bas < haut) {
      const milieu = (bas + haut) >> 1;
      if (plages[milieu].compareBoundaryPoints(Range.START_TO_START, courante) < 0) bas = milieu + 1;
      else haut = milieu;
    }
    return bas + 1;
  }

  fermer(): void {
    this.courante = null;
    this.cache = null;
    this.observateur?.disconnect();
    this.observee = null;
    const reg = registre();
    reg?.delete(MARQUE_TOUTES);
    reg?.delete(MARQUE_COURANTE);
  }
}

// The engine scrolls its match into the thread's view, but the bar lies over the thread's top: a match under it,
// or not in view at all, is brought to the middle of the view.
function amenerEnVue(r: Range, z: HTMLElement, barre: HTMLElement): void {
  const m = r.getBoundingClientRect();
  const v = z.getBoundingClientRect();
  const b = barre.getBoundingClientRect();
  const sousLaBarre = m.bottom > b.top && m.top < b.bottom && m.right > b.left && m.left < b.right;
  if (!sousLaBarre && m.top >= v.top && m.bottom <= v.bottom) return;
  z.scrollTop += (m.top + m.bottom) / 2 - (v.top + v.bottom) / 2;
}

// The scene's French texts (status line, bar lines, accessible description),
// all built from one list of clauses, and the text-fitting helpers.

import { agentActif, priorite, type Noeud, type Phase } from './modele';

export const NBSP = '\u00A0';
export const NNBSP = '\u202F';
const SEP = NNBSP + '; ';
const DEUX_POINTS = NBSP + ': ';

export function compte(n: number, mot: string, pluriel?: string): string {
  return `${n}${NBSP}${n > 1 ? (pluriel ?? mot + 's') : mot}`;
}

export function liste(items: readonly string[]): string {
  if (items.length === 0) return '';
  if (items.length === 1) return items[0];
  return items.slice(0, -1).join(', ') + ' et ' + items[items.length - 1];
}

export function capitaliser(t: string): string {
  return t === '' ? t : t[0].toUpperCase() + t.slice(1);
}

export function minusculeInitiale(t: string): string {
  return t === '' ? t : t[0].toLowerCase() + t.slice(1);
}

export function premierePartie(t: string): string {
  const i = t.indexOf(',');
  return (i < 0 ? t : t.slice(0, i)).trim();
}

export function prendLeRelais(label: string): string {
  return label + (label.includes(',') ? ',' : '') + ' prend le relais';
}

export interface Clause {
  text: string;
  pr: number;
  node: Noeud;
}

/** What the texts need of an instance. */
export interface SceneTextes {
  phase: Phase;
  nodes: Noeud[];
  opts: { statusText?: string | false; statusDetail?: string };
  /** The agent whose approval was just given. */
  _validId: string | null;
  /** Whether an approval was given a moment ago (the status says so). */
  validant(): boolean;
  actifs(): readonly Noeud[];
}

const vivant = (n: Noeud) => n.state !== 'off' && n.dying === null;
const occupe = (n: Noeud) => n.state === 'thinking' || n.state === 'acting';

function trouver(nodes: readonly Noeud[], id: string | null): Noeud | undefined {
  if (id === null) return undefined;
  for (const n of nodes) if (n.id === id) return n;
  return undefined;
}

function humainsDe(nodes: readonly Noeud[], agent: Noeud): Noeud[] {
  return nodes.filter((h) => h.kind === 'human' && h.parent === agent.id && h.dying === null);
}

function clauseHumain(nodes: readonly Noeud[], n: Noeud): string | null {
  const agent = trouver(nodes, n.parent);
  const nomAgent = agent && agent.label !== '' ? agent.label : 'Qel';
  const L = n.label;
  const c = n.caption;
  switch (n.state) {
    case 'acting':
    case 'thinking':
      return agent && occupe(agent) ? null : `${nomAgent} appelle ${L}`;
    case 'handoff':
      return prendLeRelais(L);
    case 'waiting':
      return `${nomAgent} attend la réponse de ${L}`;
    case 'done':
      return `${L} a répondu`;
    case 'error':
      return `${L} n’est pas disponible` + (c !== '' ? DEUX_POINTS + c : '');
    default:
      return null;
  }
}

function clauseAgent(nodes: readonly Noeud[], n: Noeud): string | null {
  const L = n.label;
  const c = n.caption;
  switch (n.state) {
    case 'thinking':
    case 'acting': {
      const appele = nodes.find((h) => h.kind === 'human' && h.parent === n.id && vivant(h) && occupe(h));
      if (appele) return `${L} appelle ${appele.label}`;
      return c !== '' ? `${L} ${c}` : `${L} ${n.state === 'thinking' ? 'réfléchit' : 'agit'}`;
    }
    case 'waiting': {
      if (n.subject !== '') return `votre accord est attendu pour ${n.subject}`;
      const bas = c.toLowerCase();
      const precision = c !== '' && !bas.includes('accord') && !bas.includes('votre validation');
      return `votre accord est attendu par ${L}` + (precision ? ` (${minusculeInitiale(c)})` : '');
    }
    case 'done':
      return c !== '' ? L + DEUX_POINTS + minusculeInitiale(c) : `${L} a terminé`;
    case 'error':
      return `${L} rencontre un problème` + (c !== '' ? DEUX_POINTS + minusculeInitiale(c) : '');
    case 'handoff': {
      const premier = humainsDe(nodes, n)[0];
      if (premier && premier.state === 'handoff') return null;
      return `${L} passe la main à ${premier ? premier.label : 'un conseiller'}`;
    }
    default:
      return null;
  }
}

export function _clauses(nodes: readonly Noeud[]): Clause[] {
  const res: Clause[] = [];
  for (const n of nodes) {
    if (n.dying !== null || n.state === 'off' || n.state === 'idle') continue;
    const humain = n.kind === 'human';
    const text = humain ? clauseHumain(nodes, n) : clauseAgent(nodes, n);
    if (text !== null) res.push({ text, pr: priorite(n.state) + (humain ? 0.5 : 0), node: n });
  }
  return res;
}

export function _statusText(s: SceneTextes): string {
  if (typeof s.opts.statusText === 'string') return s.opts.statusText;
  const agents = s.actifs();
  const n = agents.length;
  const attente = agents.some((a) => a.state === 'waiting');
  if (s.validant() && !attente) return 'C’est validé';
  switch (s.phase) {
    case 'rest':
      return attente ? 'Votre accord est attendu' : 'Prêt';
    case 'listening':
      return 'Je vous écoute…';
    case 'understanding':
      return 'Je comprends votre demande…';
    case 'planning':
      return 'Je prépare un plan avec ' + compte(n, 'agent');
    case 'done':
      return 'C’est fait';
    default:
      break;
  }
  if (attente) return 'Votre accord est attendu';
  const relais = s.nodes.find((h) => h.kind === 'human' && h.state === 'handoff' && h.dying === null);
  if (relais) return premierePartie(relais.label) + ' prend le relais';
  const travail = agents.filter((a) => occupe(a) || a.state === 'handoff');
  const cl = _clauses(s.nodes);
  if (travail.length > 1) return compte(travail.length, 'agent') + ' au travail';
  if (travail.length === 1) {
    const c = cl.find((x) => x.node === travail[0]);
    return c ? capitaliser(c.text) : compte(1, 'agent') + ' au travail';
  }
  if (agents.some((a) => a.state === 'error')) return 'Un imprévu, je cherche une solution';
  const finis = agents.filter((a) => a.state === 'done');
  if (n > 0 && finis.length === n) return 'Tout est prêt';
  if (finis.length > 0) {
    const c = cl.find((x) => x.node.kind === 'agent' && x.node.state === 'done' && agentActif(x.node));
    if (c) return capitaliser(c.text);
  }
  return 'Qel coordonne ' + compte(n, 'agent');
}

function attenteEnPremier(cl: Clause[], premier: boolean): Clause[] {
  const att = cl.filter((c) => c.node.state === 'waiting');
  const autres = cl.filter((c) => c.node.state !== 'waiting');
  return premier ? att.concat(autres) : autres.concat(att);
}

export function decrire(s: SceneTextes): string {
  const agents = s.actifs();
  const n = agents.length;
  const labels = agents.map((a) => a.label);
  const cl = _clauses(s.nodes);
  switch (s.phase) {
    case 'rest': {
      if (cl.length === 0) {
        if (n === 0) return 'Qel est prêt.';
        return `Qel est prêt. ${compte(n, 'agent')}${n > 1 ? ' sont disponibles' : ' est disponible'}${DEUX_POINTS}${liste(labels)}.`;
      }
      let t =
        'Qel est prêt. ' +
        capitaliser(
          attenteEnPremier(cl, true)
            .map((c) => c.text)
            .join(SEP),
        ) +
        '.';
      const libres = agents.filter((a) => a.state === 'idle');
      if (libres.length > 0) {
        const k = libres.length;
        t += ` ${compte(k, 'autre agent', 'autres agents')}${k > 1 ? ' sont disponibles' : ' est disponible'}${DEUX_POINTS}${liste(libres.map((a) => a.label))}.`;
      }
      return t;
    }
    case 'listening':
      return 'Qel vous écoute.';
    case 'understanding':
      return 'Qel comprend votre demande.';
    case 'planning':
      return 'Qel prépare un plan avec ' + compte(n, 'agent') + (n > 0 ? DEUX_POINTS + liste(labels) : '') + '.';
    default: {
      if (s.phase === 'done' && cl.every((c) => c.node.state === 'done')) {
        const fin = n === 0 ? 'tout est prêt' : compte(n, 'agent') + (n > 1 ? ' ont terminé' : ' a terminé');
        return 'C’est fait' + DEUX_POINTS + fin + '.';
      }
      if (cl.length === 0) return 'Qel coordonne ' + compte(n, 'agent') + '.';
      return (
        'Qel coordonne ' +
        compte(n, 'agent') +
        DEUX_POINTS +
        attenteEnPremier(cl, false)
          .map((c) => c.text)
          .join(SEP) +
        '.'
      );
    }
  }
}

export type Ton = 'waiting' | 'handoff' | 'error' | 'done' | string | null;

export interface TextesBarre {
  primary: string;
  secondary: string;
  tone: Ton;
}

export function _barTexts(s: SceneTextes): TextesBarre {
  const primary = _statusText(s);
  if (typeof s.opts.statusDetail === 'string') return { primary, secondary: s.opts.statusDetail, tone: null };
  const agents = s.actifs();
  const cl = _clauses(s.nodes)
    .map((c, i) => ({ c, i }))
    .sort((a, b) => b.c.pr - a.c.pr || a.i - b.i)
    .map((x) => x.c);
  if (primary === 'C’est validé') {
    const c = cl.find((x) => x.node.id === s._validId);
    return { primary, secondary: c ? capitaliser(c.text) : '', tone: 'done' };
  }
  const finis = agents.filter((a) => a.state === 'done');
  if (s.phase === 'done' || (s.phase === 'executing' && agents.length > 0 && finis.length === agents.length)) {
    // A task that failed or was stopped ends with the agents it cut short: those are named, not the others.
    const echoues = s.phase === 'done' ? agents.filter((a) => a.state === 'error').length : 0;
    if (echoues > 0) {
      const secondary = compte(echoues, 'agent') + (echoues > 1 ? ' n’ont pas abouti' : ' n’a pas abouti');
      return { primary, secondary, tone: 'error' };
    }
    const k = finis.length;
    const secondary = k === 0 ? '' : compte(k, 'agent') + (k > 1 ? ' ont terminé' : ' a terminé');
    return { primary, secondary, tone: 'done' };
  }
  if (s.phase === 'executing' || s.phase === 'rest') {
    const haut = cl[0];
    if (haut && haut.node.kind === 'agent' && haut.node.state === 'waiting') {
      const a = haut.node;
      const detail = a.caption !== '' && a.caption !== primary ? a.caption : a.subject !== '' ? a.subject : 'à valider';
      return { primary, secondary: `${a.label} · ${detail}`, tone: 'waiting' };
    }
    const relais = s.nodes.find((h) => h.kind === 'human' && h.state === 'handoff' && h.dying === null);
    if (relais && primary.includes('prend le relais')) {
      const agent = trouver(s.nodes, relais.parent);
      const secondary = !agent
        ? relais.label
        : agent.caption !== ''
          ? `${agent.label} · ${agent.caption}`
          : `${agent.label} lui passe la main`;
      return { primary, secondary, tone: 'handoff' };
    }
    for (const c of cl) {
      const t = capitaliser(c.text);
      if (t !== primary) return { primary, secondary: t, tone: c.node.state };
    }
    return { primary, secondary: '', tone: null };
  }
  if (s.phase === 'planning') return { primary, secondary: liste(agents.map((a) => a.label)), tone: null };
  return { primary, secondary: '', tone: null };
}

// ---------------------------------------------------------------------------
// Text fitting

const FIN_COUPEE = /[\s,;:·]+$/u;
const PETITS_MOTS = new Set([
  'le',
  'la',
  'les',
  'l’',
  'de',
  'du',
  'des',
  'd’',
  'à',
  'au',
  'aux',
  'un',
  'une',
  'en',
  'et',
  'vos',
  'votre',
  'sa',
  'son',
  'ses',
]);

function lierPoints(t: string): string {
  return t.split(' · ').join(NBSP + '· ');
}

/** Measures texts on one context, with caches emptied when fonts or options change. */
export class Mesureur {
  private largeurs = new Map<string, Map<string, number>>();
  private raccourcis = new Map<string, Map<string, Map<number, string>>>();
  private enveloppes = new Map<string, string[]>();
  private ctx: CanvasRenderingContext2D | null;

  constructor(ctx: CanvasRenderingContext2D | null) {
    this.ctx = ctx;
  }

  oublier(): void {
    this.largeurs.clear();
    this.raccourcis.clear();
    this.enveloppes.clear();
  }

  largeur(police: string, texte: string): number {
    let table = this.largeurs.get(police);
    if (!table) {
      table = new Map();
      this.largeurs.set(police, table);
    }
    let l = table.get(texte);
    if (l === undefined) {
      if (!this.ctx) return 0;
      if (this.ctx.font !== police) this.ctx.font = police;
      l = this.ctx.measureText(texte).width;
      table.set(texte, l);
    }
    return l;
  }

  raccourcir(police: string, texte: string, max: number): string {
    if (this.largeur(police, texte) <= max) return texte;
    // Looked up without building a key: a text too long for its room is shortened again at every frame.
    let parPolice = this.raccourcis.get(police);
    if (!parPolice) this.raccourcis.set(police, (parPolice = new Map()));
    let parTexte = parPolice.get(texte);
    if (!parTexte) parPolice.set(texte, (parTexte = new Map()));
    const connu = parTexte.get(max);
    if (connu !== undefined) return connu;
    const car = Array.from(texte);
    let n = car.length - 1;
    while (n > 1 && this.largeur(police, car.slice(0, n).join('') + '…') > max) n--;
    const res = car.slice(0, Math.max(1, n)).join('').replace(FIN_COUPEE, '') + '…';
    parTexte.set(max, res);
    return res;
  }

  /** Lines of at most `max` pixels (the same array for the same question: do not change it). */
  envelopper(police: string, texte: string, max: number, lignesMax: number): string[] {
    const cle = police + '\n' + max + '\n' + lignesMax + '\n' + texte;
    let res = this.enveloppes.get(cle);
    if (!res) {
      res = this.envelopperSansCache(police, texte, max, lignesMax);
      this.enveloppes.set(cle, res);
    }
    return res;
  }

  private envelopperSansCache(police: string, texte: string, max: number, lignesMax: number): string[] {
    const mots = lierPoints(texte)
      .split(' ')
      .filter((m) => m !== '');
    const lignes: string[][] = [];
    let courante: string[] = [];
    for (const mot of mots) {
      if (courante.length === 0) {
        courante.push(mot);
        continue;
      }
      if (this.largeur(police, courante.join(' ') + ' ' + mot) <= max) courante.push(mot);
      else {
        lignes.push(courante);
        courante = [mot];
      }
    }
    if (courante.length > 0) lignes.push(courante);
    if (lignes.length > lignesMax && lignesMax > 0) {
      const reste = lignes.splice(lignesMax - 1);
      lignes.push(reste.flat());
    }
    return lignes.map((l) => this.raccourcir(police, l.join(' '), max));
  }

  /** Two lines at the best cut, never after an article or a preposition; null when there is one word. */
  couperEnDeux(police: string, texte: string): [string, string] | null {
    const mots = lierPoints(texte)
      .split(' ')
      .filter((m) => m !== '');
    if (mots.length < 2) return null;
    let meilleur: [string, string] | null = null;
    let cout = Infinity;
    for (let k = 1; k < mots.length; k++) {
      const a = mots.slice(0, k).join(' ');
      const b = mots.slice(k).join(' ');
      let c = Math.max(this.largeur(police, a), this.largeur(police, b));
      if (PETITS_MOTS.has(mots[k - 1].toLowerCase())) c += 1000;
      if (c < cout) {
        cout = c;
        meilleur = [a, b];
      }
    }
    return meilleur;
  }
}

const polices = new Map<string, Map<number, string>>();

/** The font text of a weight, size and family; the same text for the same font, built once. */
export function police(poids: number, taille: number, famille: string): string {
  let parFamille = polices.get(famille);
  if (!parFamille) {
    if (polices.size > 16) polices.clear();
    polices.set(famille, (parFamille = new Map()));
  }
  const centiemes = Math.round(taille * 100);
  const cle = poids * 1e7 + centiemes;
  let p = parFamille.get(cle);
  if (p === undefined) {
    p = `${poids} ${centiemes / 100}px ${famille}`;
    if (parFamille.size > 2000) parFamille.clear();
    parFamille.set(cle, p);
  }
  return p;
}

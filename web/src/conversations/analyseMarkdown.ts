// The Markdown the assistant writes (CommonMark with GitHub's tables, strikethrough, task items and bare
// addresses), cut by a kept lexer into a tree of our own that holds only what the page draws: text, never markup.
// An address that is not http or https is never a link: it stays text, as it was written.
import { Lexer, type Token, type Tokens } from 'marked';

export type Alignement = 'left' | 'center' | 'right' | null;

export type EnLigne =
  | { type: 'texte'; texte: string }
  | { type: 'code'; texte: string }
  | { type: 'saut' }
  | { type: 'gras' | 'italique' | 'barre'; enfants: EnLigne[] }
  | { type: 'lien'; adresse: string; enfants: EnLigne[] }
  | { type: 'image'; adresse: string; texte: string };

export type Bloc =
  | { type: 'p'; contenu: EnLigne[] }
  // The text of a tight list item, drawn without a paragraph of its own.
  | { type: 'texte'; contenu: EnLigne[] }
  // `niveau`: the number of "#" written; `rang`: the level in the page's outline, never one past the heading
  // above it.
  | { type: 'h'; niveau: number; rang: number; contenu: EnLigne[] }
  | { type: 'code'; texte: string }
  | { type: 'ul'; items: Item[] }
  | { type: 'ol'; items: Item[]; debut: number }
  | { type: 'citation'; blocs: Bloc[] }
  | { type: 'regle' }
  | { type: 'table'; alignements: Alignement[]; entete: EnLigne[][]; lignes: EnLigne[][][] };

// `tache`: null for an ordinary item, else whether its box is ticked.
export interface Item {
  tache: boolean | null;
  blocs: Bloc[];
}

// The level in the page's outline of an answer's first heading: the page's own title is its h1.
export const RANG_PREMIER_TITRE = 2;

interface Titre {
  niveau: number;
  rang: number;
}

const OPTIONS = { gfm: true, breaks: true } as const;

// The named references an answer is likely to hold; any other name stays as written. (The full table of names
// would weigh as much as the lexer itself.)
const ENTITES: Readonly<Record<string, string>> = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  nbsp: '\u00a0',
  shy: '\u00ad',
  copy: '©',
  reg: '®',
  trade: '™',
  hellip: '…',
  mdash: '—',
  ndash: '–',
  laquo: '«',
  raquo: '»',
  lsquo: '‘',
  rsquo: '’',
  ldquo: '“',
  rdquo: '”',
  euro: '€',
  deg: '°',
  times: '×',
  divide: '÷',
  middot: '·',
  bull: '•',
  sect: '§',
  larr: '←',
  rarr: '→',
  uarr: '↑',
  darr: '↓',
  harr: '↔',
  le: '≤',
  ge: '≥',
  ne: '≠',
  plusmn: '±',
  check: '✓',
};

// The lexer already turns numeric references into their characters; named ones are left to an HTML renderer.
function decoder(texte: string): string {
  if (!texte.includes('&')) return texte;
  return texte.replace(/&([a-zA-Z]+);/g, (tout, nom: string) => (Object.hasOwn(ENTITES, nom) ? ENTITES[nom] : tout));
}

const WEB = /^https?:\/\//i;

// A bare address keeps a closing guillemet outside, as a sentence's final punctuation already is.
const FIN_ADRESSE_NUE = /[»]+$/;

function enLigne(jetons: readonly Token[] | undefined): EnLigne[] {
  const sortie: EnLigne[] = [];
  const texte = (t: string) => {
    if (t === '') return;
    const dernier = sortie[sortie.length - 1];
    if (dernier?.type === 'texte') sortie[sortie.length - 1] = { type: 'texte', texte: dernier.texte + t };
    else sortie.push({ type: 'texte', texte: t });
  };
  for (const j of jetons ?? []) {
    switch (j.type) {
      case 'text': {
        const t = j as Tokens.Text;
        if (t.tokens && t.tokens.length > 0)
          for (const n of enLigne(t.tokens)) n.type === 'texte' ? texte(n.texte) : sortie.push(n);
        else texte(decoder(t.text));
        break;
      }
      case 'escape':
        texte((j as Tokens.Escape).text);
        break;
      case 'codespan':
        sortie.push({ type: 'code', texte: (j as Tokens.Codespan).text });
        break;
      case 'br':
        sortie.push({ type: 'saut' });
        break;
      case 'strong':
      case 'em':
      case 'del':
        sortie.push({
          type: j.type === 'strong' ? 'gras' : j.type === 'em' ? 'italique' : 'barre',
          enfants: enLigne((j as Tokens.Strong).tokens),
        });
        break;
      case 'link': {
        const l = j as Tokens.Link;
        const adresse = decoder(l.href);
        const nue = l.raw === l.text;
        if (!WEB.test(adresse)) texte(nue ? l.raw : decoder(l.raw));
        else if (nue && FIN_ADRESSE_NUE.test(adresse)) {
          const fin = FIN_ADRESSE_NUE.exec(adresse)![0];
          const net = adresse.slice(0, -fin.length);
          sortie.push({ type: 'lien', adresse: net, enfants: [{ type: 'texte', texte: net }] });
          texte(fin);
        } else sortie.push({ type: 'lien', adresse, enfants: enLigne(l.tokens) });
        break;
      }
      case 'image': {
        const i = j as Tokens.Image;
        const adresse = decoder(i.href);
        if (WEB.test(adresse)) sortie.push({ type: 'image', adresse, texte: decoder(i.text) });
        else texte(i.raw);
        break;
      }
      case 'checkbox':
        break;
      default:
        // Inline HTML and anything the lexer may add later: its characters, as written.
        texte(j.raw);
    }
  }
  return sortie;
}

function alignement(a: string | null | undefined): Alignement {
  return a === 'left' || a === 'center' || a === 'right' ? a : null;
}

function titre(pile: Titre[], niveau: number): number {
  while (pile.length > 0 && pile[pile.length - 1].niveau > niveau) pile.pop();
  const haut = pile[pile.length - 1];
  let rang: number;
  if (haut && haut.niveau === niveau) {
    rang = haut.rang;
    pile.pop();
  } else rang = haut ? Math.min(6, haut.rang + 1) : RANG_PREMIER_TITRE;
  pile.push({ niveau, rang });
  return rang;
}

function blocs(jetons: readonly Token[] | undefined, pile: Titre[]): Bloc[] {
  const sortie: Bloc[] = [];
  for (const j of jetons ?? []) {
    const b = bloc(j, pile);
    if (b) sortie.push(b);
  }
  return sortie;
}

function bloc(j: Token, pile: Titre[]): Bloc | null {
  switch (j.type) {
    case 'space':
    case 'def':
    case 'checkbox':
      return null;
    case 'paragraph':
      return { type: 'p', contenu: enLigne((j as Tokens.Paragraph).tokens) };
    case 'text': {
      const t = j as Tokens.Text;
      return { type: 'texte', contenu: t.tokens ? enLigne(t.tokens) : [{ type: 'texte', texte: decoder(t.text) }] };
    }
    case 'heading': {
      const h = j as Tokens.Heading;
      return { type: 'h', niveau: h.depth, rang: titre(pile, h.depth), contenu: enLigne(h.tokens) };
    }
    case 'code':
      return { type: 'code', texte: (j as Tokens.Code).text };
    case 'hr':
      return { type: 'regle' };
    case 'blockquote':
      return { type: 'citation', blocs: blocs((j as Tokens.Blockquote).tokens, pile) };
    case 'list': {
      const l = j as Tokens.List;
      const items = l.items.map((i) => ({ tache: i.task ? !!i.checked : null, blocs: blocs(i.tokens, pile) }));
      if (!l.ordered) return { type: 'ul', items };
      const debut = typeof l.start === 'number' ? l.start : Number(l.start);
      return { type: 'ol', items, debut: Number.isSafeInteger(debut) ? debut : 1 };
    }
    case 'table': {
      const t = j as Tokens.Table;
      return {
        type: 'table',
        alignements: t.align.map(alignement),
        entete: t.header.map((c) => enLigne(c.tokens)),
        lignes: t.rows.map((r) => r.map((c) => enLigne(c.tokens))),
      };
    }
    default: {
      // An HTML block shows as its characters, its lines kept.
      const lignes = j.raw.replace(/\n+$/, '').split('\n');
      if (lignes.length === 1 && lignes[0] === '') return null;
      const contenu: EnLigne[] = [];
      lignes.forEach((l, i) => {
        if (i > 0) contenu.push({ type: 'saut' });
        contenu.push({ type: 'texte', texte: l });
      });
      return { type: 'p', contenu };
    }
  }
}

// While the text is still being written, its end is shown as what it is becoming: a last line holding only the
// marks that begin a block ("-", "1.", "#", ">", a fence's first backticks, a table's "|---") waits for the
// characters after them (a lone "-" under a paragraph would make that paragraph a heading for a moment), and a
// table's first row is drawn as a table before its separator row arrives. Never inside a code block.
const MARQUES_SEULES = /^[ \t]*(?:[-*+_=#>|:~`[\] \t]*|\d{1,9}[.)]?)$/;
const CLOTURE = /^ {0,3}(`{3,}|~{3,})/;

function dansUnBlocDeCode(lignes: readonly string[]): boolean {
  let ouverte: string | null = null;
  for (const l of lignes) {
    const m = CLOTURE.exec(l);
    if (!m) continue;
    if (ouverte === null) ouverte = m[1];
    else if (m[1][0] === ouverte[0] && m[1].length >= ouverte.length && l.trim() === m[1]) ouverte = null;
  }
  return ouverte !== null;
}

const cellules = (ligne: string) =>
  ligne
    .trim()
    .replace(/^\|/, '')
    .replace(/(?<!\\)\|$/, '')
    .split(/(?<!\\)\|/).length;

const ligneDeTable = (l: string | undefined) => l !== undefined && /^ {0,3}\|.*\|/.test(l);

export function completerFin(texte: string): string {
  const lignes = texte.split('\n');
  if (dansUnBlocDeCode(lignes.slice(0, -1))) return texte;
  if (MARQUES_SEULES.test(lignes[lignes.length - 1])) lignes[lignes.length - 1] = '';
  // The row being written, or the last one when the line after it holds nothing yet.
  const n = lignes[lignes.length - 1] === '' ? lignes.length - 2 : lignes.length - 1;
  if (n >= 0 && ligneDeTable(lignes[n]) && !/^ {0,3}\|/.test(lignes[n - 1] ?? '')) {
    lignes.splice(n + 1, lignes.length, '|---'.repeat(cellules(lignes[n])) + '|', '');
  }
  return lignes.join('\n');
}

// A parse kept for the next one. A streaming answer only grows at its end: blocks followed by two complete
// lines are settled (a later line can no longer join them or change what they are), and the next parse starts
// where the first unsettled one begins, keeping the settled blocks as the same objects. A text that defines link
// references is parsed whole each time (a later definition can make an earlier bracket a link).
export interface Analyse {
  texte: string;
  enCours: boolean;
  blocs: readonly Bloc[];
  // What each block's drawing depends on, for telling an unchanged block of the tail from a new one.
  sources: readonly string[];
  reglees: number;
  reprise: number;
  pile: readonly Titre[];
  references: boolean;
}

function lexer(texte: string): { jetons: Token[]; references: boolean } {
  try {
    const jetons = Lexer.lex(texte, OPTIONS);
    return { jetons, references: Object.keys(jetons.links ?? {}).length > 0 };
  } catch {
    // The lexer gave up on this text: it is shown as plain lines rather than not at all.
    return { jetons: [{ type: 'html', raw: texte, text: texte, block: true, pre: false } as Token], references: false };
  }
}

export function analyserBlocs(texte: string): Bloc[] {
  return [...analyserSuite(texte, null).blocs];
}

// `avant`: the parse of an earlier state of the text, or null. `enCours`: the text is still being written (its
// end is then drawn as what it is becoming).
export function analyserSuite(brut: string, avant: Analyse | null, enCours = false): Analyse {
  const texte = brut.includes('\r') ? brut.replace(/\r\n?/g, '\n') : brut;
  const reprendre = avant !== null && !avant.references && texte.startsWith(avant.texte);
  const debut = reprendre ? avant.reprise : 0;
  const pile: Titre[] = reprendre ? avant.pile.map((t) => ({ ...t })) : [];
  const reglees = reprendre ? avant.reglees : 0;
  const suite = texte.slice(debut);
  const source = enCours ? completerFin(suite) : suite;
  const { jetons, references } = lexer(source);
  if (references && reprendre) return analyserSuite(brut, null, enCours);

  const blocsSortie: Bloc[] = reprendre ? avant.blocs.slice(0, reglees) : [];
  const sources: string[] = reprendre ? avant.sources.slice(0, reglees) : [];
  // Where the line being written begins: what lies before it is made of complete lines.
  const derniereLigne = suite.lastIndexOf('\n') + 1;
  let position = 0;
  let reprise = debut;
  let nouvellesReglees = reglees;
  let pileReglee = pile.map((t) => ({ ...t }));
  let reglable = true;
  const indices: number[] = [];
  jetons.forEach((j, i) => {
    if (j.type !== 'space' && j.type !== 'def') indices.push(i);
  });
  for (let k = 0; k < jetons.length; k++) {
    const j = jetons[k];
    position += j.raw.length;
    // A block's drawing depends on its source and, through its headings' ranks, on the headings before it.
    const cle = `${pile.map((t) => `${t.niveau}:${t.rang}`).join(',')}\u0000${j.raw}`;
    const b = bloc(j, pile);
    if (!b) continue;
    const index = blocsSortie.length;
    const memeBloc = reprendre && index < avant.blocs.length && avant.sources[index] === cle;
    blocsSortie.push(memeBloc ? avant.blocs[index] : b);
    sources.push(cle);
    // Settled: not the last block, and two complete lines follow it.
    const dernierBloc = k === indices[indices.length - 1];
    if (reglable && !dernierBloc && !references && compterLignes(suite, position, derniereLigne) >= 2) {
      nouvellesReglees = blocsSortie.length;
      reprise = debut + position;
      pileReglee = pile.map((t) => ({ ...t }));
    } else reglable = false;
  }
  return {
    texte,
    enCours,
    blocs: blocsSortie,
    sources,
    reglees: nouvellesReglees,
    reprise,
    pile: pileReglee,
    references,
  };
}

function compterLignes(texte: string, de: number, a: number): number {
  let n = 0;
  for (let i = texte.indexOf('\n', de); i !== -1 && i < a; i = texte.indexOf('\n', i + 1)) if (++n >= 2) break;
  return n;
}

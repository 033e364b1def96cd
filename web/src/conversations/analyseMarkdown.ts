// The Markdown the assistant writes (CommonMark with GitHub's tables, strikethrough, task items and bare
// addresses), cut by a kept parser into a tree of our own that holds only what the page draws: text, never markup
// (the parser reads no HTML). An address that is not http or https is never a link: it stays text, as written.
import MarkdownIt, { type Env, type Token } from 'markdown-it';

export type Alignement = 'left' | 'center' | 'right' | null;

export type EnLigne =
  | { type: 'texte'; texte: string }
  | { type: 'code'; texte: string }
  | { type: 'saut' }
  | { type: 'gras' | 'italique' | 'barre'; enfants: EnLigne[] }
  | { type: 'lien'; adresse: string; enfants: EnLigne[] }
  | { type: 'image'; adresse: string; texte: string }
  // Characters shown as written, line breaks kept: what lies past the bounds below. `aLire`: this is the rest of
  // a block's inline text left for the next parse (see `Echeance`), beginning at that index in the text.
  | { type: 'brut'; texte: string; aLire?: number };

export type Bloc =
  | { type: 'p'; contenu: EnLigne[] }
  // The text of a tight list item, drawn without a paragraph of its own.
  | { type: 'texte'; contenu: EnLigne[] }
  // `niveau`: the number of "#" written; `rang`: the level in the page's outline, never one past the heading
  // above it.
  | { type: 'h'; niveau: number; rang: number; contenu: EnLigne[] }
  // `morceaux`: the text in pieces of whole lines (see `couperCode`), which join to it. `langue`: the first word
  // after the opening fence, when there is one.
  | { type: 'code'; texte: string; morceaux: readonly string[]; langue?: string }
  | { type: 'ul'; items: Item[] }
  | { type: 'ol'; items: Item[]; debut: number }
  | { type: 'citation'; blocs: Bloc[] }
  | { type: 'regle' }
  // `reste`: the rows past those drawn, as written, and how many they are.
  | {
      type: 'table';
      alignements: Alignement[];
      entete: EnLigne[][];
      lignes: EnLigne[][][];
      reste?: { texte: string; lignes: number };
    };

// `tache`: null for an ordinary item, else whether its box is ticked.
export interface Item {
  tache: boolean | null;
  blocs: Bloc[];
}

// The level in the page's outline of an answer's first heading: the page's own title is its h1.
export const RANG_PREMIER_TITRE = 2;

// What an answer may make the page draw, whatever it writes. Past these, its characters are shown as written,
// never dropped: quotes and lists nested deeper than `PROFONDEUR_BLOCS` levels of the parser (a list counts two,
// a quote one), styles and links inside more than `PROFONDEUR_EN_LIGNE` others, a block's inline elements past
// `ELEMENTS_PAR_BLOC`, a table's rows past `LIGNES_TABLE` (shown on demand), a table of more than
// `COLONNES_TABLE` columns (shown as its lines).
export const PROFONDEUR_BLOCS = 12;
export const PROFONDEUR_EN_LIGNE = 4;
export const ELEMENTS_PAR_BLOC = 3000;
export const LIGNES_TABLE = 200;
export const COLONNES_TABLE = 64;
// A block's inline text longer than this is read in parts of about this size, cut at a line's end or a blank:
// while it grows, only its last part is read again. A style or link across a cut shows its marks. A part also
// ends at its `MARQUES_PAR_PARTIE`-th mark (a character that may open or close a style, a link or code): the
// parser's time on a run of marks grows with the square of the run (4,096 "[" take it over 100 ms), on prose it
// does not. An opening bracket costs most (the parser reads on to the part's end for its closing one, at every
// character asking each of its rules): a part ends at its `CROCHETS_PAR_PARTIE`-th.
export const PARTIE_EN_LIGNE = 4096;
export const MARQUES_PAR_PARTIE = 512;
export const CROCHETS_PAR_PARTIE = 128;

// What the parse costs, counted for the tests: characters read by the block parser, by the inline parser, and
// inline elements made.
export const travailAnalyse = { blocs: 0, enLigne: 0, elements: 0 };

interface Titre {
  niveau: number;
  rang: number;
}

// Single line breaks are kept, as the assistant writes them. Bare addresses are found here rather than by the
// parser's own finder, which takes four fifths of its time in WebKit's engine. The inline text of each block is
// read here, part by part, rather than by the parser's own pass over the whole text; definitions of link
// references are kept in the tokens, for telling where they end.
const md = new MarkdownIt('default', { html: false, linkify: false, breaks: true, typographer: false });
md.core.ruler.disable(['inline', 'strip_references']);

type EtatBloc = Parameters<typeof md.block.tokenize>[0];
type RegleBloc = (etat: EtatBloc, debut: number, fin: number, silencieux: boolean) => boolean;

const ligneSource = (etat: EtatBloc, l: number) => etat.src.slice(etat.bMarks[l] + etat.tShift[l], etat.eMarks[l]);

// Past the deepest level drawn, the lines a quote or a list item would hold are one paragraph of their
// characters: the parser would skip them (its own bound) or nest as deep as the text goes.
const decouper = md.block.tokenize.bind(md.block);
md.block.tokenize = (etat: EtatBloc, debut: number, fin: number) => {
  if (etat.level < PROFONDEUR_BLOCS) return decouper(etat, debut, fin);
  const lignes: string[] = [];
  let l = debut;
  for (; l < fin; l++) {
    if (!etat.isEmpty(l) && etat.sCount[l] < etat.blkIndent) break;
    lignes.push(ligneSource(etat, l));
  }
  while (lignes.length > 0 && lignes[lignes.length - 1].trim() === '') lignes.pop();
  if (lignes.length > 0) {
    etat.push('paragraph_open', 'p', 1).map = [debut, l];
    const brut = etat.push('texte_brut', '', 0);
    brut.content = lignes.join('\n');
    etat.push('paragraph_close', 'p', -1);
  }
  etat.line = Math.max(l, debut + 1);
};

const regles = md.block.ruler.__rules__;
const tableEntiere = regles[md.block.ruler.__find__('table')].fn as RegleBloc;
const terminaisons = () => md.block.ruler.getRules('blockquote') as RegleBloc[];

// The first line from `l` on that ends a table (the parser's own end rule), or `fin`.
function finDeTable(etat: EtatBloc, l: number, fin: number): number {
  const arrets = terminaisons();
  for (; l < fin; l++) {
    if (etat.isEmpty(l) || etat.sCount[l] < etat.blkIndent || etat.sCount[l] - etat.blkIndent >= 4) break;
    if (arrets.some((r) => r(etat, l, fin, true))) break;
  }
  return l;
}

// Whether the separator line of a table (the line after `debut`) has more columns than are drawn: the table is
// then not one, its lines are a paragraph as written. Only a line that could be a separator is counted.
function tropDeColonnes(etat: EtatBloc, debut: number, fin: number): boolean {
  const l = debut + 1;
  if (l >= fin) return false;
  const p = etat.bMarks[l] + etat.tShift[l];
  const premier = etat.src.charCodeAt(p);
  if (premier !== 0x7c && premier !== 0x2d && premier !== 0x3a) return false;
  let barres = 0;
  for (let k = p; k < etat.eMarks[l]; k++)
    if (etat.src.charCodeAt(k) === 0x7c && ++barres > COLONNES_TABLE + 1) return true;
  return false;
}

// A table's rows past `LIGNES_TABLE` are not made into cells: the lines the table goes on with (until the parser
// would end it) are kept as written, after its last drawn row.
md.block.ruler.at(
  'table',
  (etat: EtatBloc, debut: number, fin: number, silencieux: boolean) => {
    if (tropDeColonnes(etat, debut, fin)) return false;
    const borne = Math.min(fin, debut + 2 + LIGNES_TABLE);
    const premier = etat.tokens.length;
    if (!tableEntiere(etat, debut, borne, silencieux)) return false;
    if (silencieux || etat.line < borne || borne === fin) return true;
    const l = finDeTable(etat, etat.line, fin);
    if (l === etat.line) return true;
    const reste = new etat.Token('table_reste', '', 0);
    reste.content = etat.getLines(etat.line, l, etat.blkIndent, false);
    reste.meta = { lignes: l - etat.line };
    reste.level = etat.tokens[premier].level + 1;
    // Before the table's closing token, the last one.
    etat.tokens.splice(etat.tokens.length - 1, 0, reste);
    const carte = etat.tokens[premier].map;
    if (carte) carte[1] = l;
    etat.line = l;
    return true;
  },
  { alt: ['paragraph', 'reference'] },
);

// A bare address: its scheme, then no blank, bracket, parenthesis or quote; a sentence's final punctuation and a
// closing guillemet stay outside.
const ADRESSE_NUE = /https?:\/\/[^\s<>()"]+[^\s<>()".,;:!?»]/g;

// Bounded in depth by the conversion below.
function adressesNues(noeuds: EnLigne[]): EnLigne[] {
  const sortie: EnLigne[] = [];
  for (const n of noeuds) {
    if (n.type === 'gras' || n.type === 'italique' || n.type === 'barre') {
      sortie.push({ ...n, enfants: adressesNues(n.enfants) });
      continue;
    }
    if (n.type !== 'texte' || !n.texte.includes('://')) {
      sortie.push(n);
      continue;
    }
    let fin = 0;
    for (const m of n.texte.matchAll(ADRESSE_NUE)) {
      if (m.index > fin) sortie.push({ type: 'texte', texte: n.texte.slice(fin, m.index) });
      sortie.push({ type: 'lien', adresse: m[0], enfants: [{ type: 'texte', texte: m[0] }] });
      fin = m.index + m[0].length;
    }
    if (fin < n.texte.length) sortie.push(fin === 0 ? n : { type: 'texte', texte: n.texte.slice(fin) });
  }
  return sortie;
}

const WEB = /^https?:\/\//i;
const TACHE = /^\[([ xX])\][ \t]/;

const attribut = (j: Token, nom: string) => String(j.attrGet(nom) ?? '');

// What a token of the inline parse was written as.
function ecrit(j: Token, adresse: string): string {
  switch (j.type) {
    case 'text':
    case 'text_special':
      return j.content;
    case 'code_inline':
      return j.markup + j.content + j.markup;
    case 'softbreak':
    case 'hardbreak':
      return '\n';
    case 'link_open':
      return j.markup === 'autolink' ? '<' : '[';
    case 'link_close':
      return j.markup === 'autolink' ? '>' : `](${adresse})`;
    case 'image':
      return `![${j.content}](${md.normalizeLinkText(attribut(j, 'src'))})`;
    default:
      return j.markup || j.content;
  }
}

// One frame of the conversion: a node being filled, or marks shown as text (past the depth drawn, or a link to
// an address that is not on the web, whose text is kept and its address written after it).
interface Cadre {
  parent: EnLigne[];
  noeud: EnLigne[] | null;
  fermeture: string;
}

// The rest of a block as written, from the token `debut` on; the marks closing what is already drawn are left out.
function resteEcrit(jetons: readonly Token[], debut: number): string {
  const morceaux: string[] = [];
  const adresses: string[] = [];
  let ouverts = 0;
  for (let i = debut; i < jetons.length; i++) {
    const j = jetons[i];
    if (j.nesting === 1) {
      ouverts++;
      if (j.type === 'link_open') adresses.push(md.normalizeLinkText(attribut(j, 'href')));
    } else if (j.nesting === -1) {
      if (ouverts === 0) continue;
      ouverts--;
    }
    morceaux.push(ecrit(j, j.type === 'link_close' ? (adresses.pop() ?? '') : ''));
  }
  return morceaux.join('');
}

// The nodes of a block as they are put together: where the next one goes, the frames still open and their
// depth, and how many elements so far.
interface Assemblage {
  racine: EnLigne[];
  pile: Cadre[];
  cible: EnLigne[];
  profondeur: number;
  elements: number;
}

function ajouterNoeud(a: Assemblage, n: EnLigne): void {
  a.cible.push(n);
  a.elements++;
}

// Text joins the text just before it.
function ajouterTexte(a: Assemblage, t: string): void {
  if (t === '') return;
  const dernier = a.cible[a.cible.length - 1];
  if (dernier?.type === 'texte') a.cible[a.cible.length - 1] = { type: 'texte', texte: dernier.texte + t };
  else ajouterNoeud(a, { type: 'texte', texte: t });
}

// Bold, italics, strike-through or a link: a node to fill, or its marks as text past the depth drawn and for a
// link that is not on the web.
function ouvrirMarque(a: Assemblage, j: Token): void {
  const lien = j.type === 'link_open';
  const adresse = lien ? attribut(j, 'href') : '';
  if (a.profondeur >= PROFONDEUR_EN_LIGNE || (lien && !WEB.test(adresse))) {
    // An autolink that is not on the web shows its text alone, as the parser read it.
    const autolien = lien && j.markup === 'autolink';
    if (!autolien) ajouterTexte(a, lien ? '[' : j.markup);
    a.pile.push({
      parent: a.cible,
      noeud: null,
      fermeture: autolien ? '' : lien ? `](${md.normalizeLinkText(adresse)})` : j.markup,
    });
    return;
  }
  const enfants: EnLigne[] = [];
  ajouterNoeud(
    a,
    lien
      ? { type: 'lien', adresse, enfants }
      : { type: j.type === 'strong_open' ? 'gras' : j.type === 'em_open' ? 'italique' : 'barre', enfants },
  );
  a.pile.push({ parent: a.cible, noeud: enfants, fermeture: '' });
  a.cible = enfants;
  a.profondeur++;
}

function fermerMarque(a: Assemblage, j: Token): void {
  const cadre = a.pile.pop();
  if (!cadre) ajouterTexte(a, j.markup);
  else if (cadre.noeud === null) ajouterTexte(a, cadre.fermeture);
  else {
    a.cible = cadre.parent;
    a.profondeur--;
  }
}

// Inline tokens into nodes, without recursion: at most `budget` elements, the rest as written.
function convertir(jetons: readonly Token[], budget: number): { noeuds: EnLigne[]; elements: number } {
  const racine: EnLigne[] = [];
  const a: Assemblage = { racine, pile: [], cible: racine, profondeur: 0, elements: 0 };
  for (let i = 0; i < jetons.length; i++) {
    if (a.elements >= budget) {
      racine.push({ type: 'brut', texte: resteEcrit(jetons, i) });
      a.elements++;
      break;
    }
    const j = jetons[i];
    switch (j.type) {
      case 'text':
      case 'text_special':
        ajouterTexte(a, j.content);
        break;
      case 'code_inline':
        ajouterNoeud(a, { type: 'code', texte: j.content });
        break;
      case 'softbreak':
      case 'hardbreak':
        ajouterNoeud(a, { type: 'saut' });
        break;
      case 'strong_open':
      case 'em_open':
      case 's_open':
      case 'link_open':
        ouvrirMarque(a, j);
        break;
      case 'strong_close':
      case 'em_close':
      case 's_close':
      case 'link_close':
        fermerMarque(a, j);
        break;
      case 'image': {
        const adresse = attribut(j, 'src');
        if (WEB.test(adresse)) ajouterNoeud(a, { type: 'image', adresse, texte: j.content });
        else ajouterTexte(a, ecrit(j, ''));
        break;
      }
      default:
        // Whatever the parser may add later: its characters, as written.
        ajouterTexte(a, j.content || j.markup);
    }
  }
  return { noeuds: racine, elements: a.elements };
}

// A code block is drawn in pieces of whole lines, each laid out apart: as a block being written grows, only its
// last piece changes. A piece ends at the first line's end past `LIGNES_MORCEAU` lines or `TAILLE_MORCEAU`
// characters: a cut depends only on the text from the piece's start, so a growing text keeps all its pieces but
// the last, and the last is cut again from its start.
export const LIGNES_MORCEAU = 128;
export const TAILLE_MORCEAU = 8192;

// The pieces of `texte` from `debut` (the start of a piece).
export function couperCode(texte: string, debut: number): string[] {
  const morceaux: string[] = [];
  let d = debut;
  let lignes = 0;
  for (let k = texte.indexOf('\n', d); k !== -1; k = texte.indexOf('\n', k + 1)) {
    if (++lignes < LIGNES_MORCEAU && k + 1 - d < TAILLE_MORCEAU) continue;
    morceaux.push(texte.slice(d, k + 1));
    d = k + 1;
    lignes = 0;
  }
  if (d < texte.length || morceaux.length === 0) morceaux.push(texte.slice(d));
  return morceaux;
}

// The parts of a long inline text: about `PARTIE_EN_LIGNE` characters each, ending after a line break or a blank
// in the part's last quarter when there is one. A cut depends only on the characters before it, so a growing text
// keeps its parts.
const MARQUE = new Uint8Array(128);
for (const c of '*_~`[]!<>()\\') MARQUE[c.charCodeAt(0)] = 1;

// Where the part beginning at `debut` may end at the latest, or -1 when the rest of the text is its last part.
function finMax(texte: string, debut: number): number {
  const borne = Math.min(texte.length, debut + PARTIE_EN_LIGNE);
  let marques = 0;
  let crochets = 0;
  for (let k = debut; k < borne; k++) {
    const c = texte.charCodeAt(k);
    if (c >= 128 || MARQUE[c] !== 1) continue;
    if (++marques === MARQUES_PAR_PARTIE || (c === 0x5b && ++crochets === CROCHETS_PAR_PARTIE))
      return k + 1 < texte.length ? k + 1 : -1;
  }
  return borne < texte.length ? borne : -1;
}

// The last `c` in `texte` between `debut` and `fin` (excluded), or -1: never reading before `debut` (the engine's
// own search goes back to the text's start, all of a line of megabytes for each of its parts).
function dernier(texte: string, c: string, debut: number, fin: number): number {
  const code = c.charCodeAt(0);
  for (let k = fin - 1; k >= debut; k--) if (texte.charCodeAt(k) === code) return k;
  return -1;
}

export function partiesEnLigne(texte: string): string[] {
  if (texte.length <= MARQUES_PAR_PARTIE) return [texte];
  const parties: string[] = [];
  let debut = 0;
  for (let max = finMax(texte, 0); max !== -1; max = finMax(texte, debut)) {
    const min = Math.ceil(max - (max - debut) / 4);
    let coupe = dernier(texte, '\n', min, max);
    if (coupe < 0) coupe = dernier(texte, ' ', min, max);
    coupe = coupe < 0 ? max : coupe + 1;
    parties.push(texte.slice(debut, coupe));
    debut = coupe;
  }
  parties.push(texte.slice(debut));
  return parties;
}

// Whether the time given to a parse is spent, given the characters of inline text it read: asked before each part
// not read yet, once at least one was read. Past it, the rest of the block, and of every block after it, is shown as written, and the parse is
// unfinished: the next one, of the same text, goes on from the parts read (each one bounded above in size and
// marks, so that none holds the page for long).
export type Echeance = (lus: number) => boolean;

const jamais: Echeance = () => false;

// The inline parses of one parse, kept for the next by their text and the budget they had.
interface Lecture {
  env: Env;
  avant: ReadonlyMap<string, Converti>;
  apres: Map<string, Converti>;
  echeance: Echeance;
  // Characters read by this parse, and how many texts it left in part for the next.
  lus: number;
  coupees: number;
  // The definitions of link references this parse found in its text: a bracket's reading depends on them (one
  // being written changes its address at each character).
  definitions: string;
}

interface Converti {
  noeuds: EnLigne[];
  elements: number;
}

// A part's parse, or null when the time given to this parse is spent.
function lirePartie(texte: string, budget: number, lecture: Lecture): Converti | null {
  const cle = texte.includes('[') ? `${budget}\u0000${lecture.definitions}\u0000${texte}` : `${budget}\u0000${texte}`;
  const connu = lecture.avant.get(cle) ?? lecture.apres.get(cle);
  if (connu) {
    lecture.apres.set(cle, connu);
    return connu;
  }
  if (lecture.lus > 0 && (lecture.coupees > 0 || lecture.echeance(lecture.lus))) return null;
  lecture.lus += texte.length;
  const jetons: Token[] = [];
  travailAnalyse.enLigne += texte.length;
  md.inline.parse(texte, md, lecture.env, jetons);
  const { noeuds, elements } = convertir(jetons, budget);
  const r = { noeuds: adressesNues(noeuds), elements };
  travailAnalyse.elements += r.elements;
  lecture.apres.set(cle, r);
  return r;
}

// A block's inline text, within the block's budget (shared by a table's cells): past it, the text as written.
function enLigne(contenu: string, lecture: Lecture, budget: { reste: number }): EnLigne[] {
  if (contenu === '') return [];
  if (budget.reste <= 0) return [{ type: 'brut', texte: contenu }];
  const parties = partiesEnLigne(contenu);
  const noeuds: EnLigne[] = [];
  let fait = 0;
  for (const partie of parties) {
    if (budget.reste <= 0) {
      noeuds.push({ type: 'brut', texte: contenu.slice(fait) });
      break;
    }
    const r = lirePartie(partie, budget.reste, lecture);
    if (r === null) {
      // Left for the next parse: shown as written meanwhile.
      lecture.coupees++;
      noeuds.push({ type: 'brut', texte: contenu.slice(fait), aLire: fait });
      break;
    }
    budget.reste -= r.elements;
    // Parts join as one line of text where a text ends one and begins the next.
    const premier = r.noeuds[0];
    const dernier = noeuds[noeuds.length - 1];
    if (premier?.type === 'texte' && dernier?.type === 'texte') {
      noeuds[noeuds.length - 1] = { type: 'texte', texte: dernier.texte + premier.texte };
      noeuds.push(...r.noeuds.slice(1));
    } else noeuds.push(...r.noeuds);
    fait += partie.length;
  }
  return noeuds;
}

function alignement(j: Token): Alignement {
  const a = /text-align:\s*(left|center|right)/.exec(attribut(j, 'style'));
  return a ? (a[1] as Alignement) : null;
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

// The index of the token that closes the one at `i` (the same nesting level), or the last token.
function fermeture(jetons: readonly Token[], i: number): number {
  const niveau = jetons[i].level;
  for (let k = i + 1; k < jetons.length; k++) if (jetons[k].level === niveau && jetons[k].nesting === -1) return k;
  return jetons.length - 1;
}

interface Contexte {
  pile: Titre[];
  lecture: Lecture;
  // How deep in the answer's lists and quotes the conversion is; and, for a list or a quote of the top level, how
  // many of its first children were read whole before the time given to the parse ran out.
  profondeur: number;
  entiers: number;
}

// The children of a list or a quote, each converted by `convertir`, counting those read whole at the top level.
function enfants<T>(ctx: Contexte, bornes: [number, number][], convertir: (k: number, f: number) => T): T[] {
  const sortie: T[] = [];
  const haut = ctx.profondeur === 0;
  ctx.profondeur++;
  for (const [k, f] of bornes) {
    sortie.push(convertir(k, f));
    if (haut && ctx.lecture.coupees === 0) ctx.entiers = sortie.length;
  }
  ctx.profondeur--;
  return sortie;
}

// The blocks between `debut` and `fin` (excluded), at one level. Its depth is the parser's, bounded above.
function blocs(jetons: readonly Token[], debut: number, fin: number, ctx: Contexte): Bloc[] {
  const sortie: Bloc[] = [];
  for (let i = debut; i < fin; i++) {
    const j = jetons[i];
    const fermante = j.nesting === 1 ? fermeture(jetons, i) : i;
    const b = bloc(jetons, i, fermante, ctx);
    if (b) sortie.push(b);
    i = fermante;
  }
  return sortie;
}

// The inline text of the token after `i`, or of a flattened paragraph.
function contenuApres(jetons: readonly Token[], i: number, ctx: Contexte, budget = { reste: ELEMENTS_PAR_BLOC }) {
  const suivant = jetons[i + 1];
  if (suivant?.type === 'texte_brut') return [{ type: 'brut', texte: suivant.content } as EnLigne];
  return suivant?.type === 'inline' ? enLigne(suivant.content, ctx.lecture, budget) : [];
}

// A fence's language, as far as a name is read.
const LANGUE_MAX = 24;

// One block, from its opening token at `i` to its closing one at `fin`.
function bloc(jetons: readonly Token[], i: number, fin: number, ctx: Contexte): Bloc | null {
  const j = jetons[i];
  switch (j.type) {
    case 'paragraph_open':
      // The text of a tight list item has no paragraph of its own.
      return { type: j.hidden ? 'texte' : 'p', contenu: contenuApres(jetons, i, ctx) };
    case 'heading_open': {
      const niveau = Number(j.tag.slice(1));
      return { type: 'h', niveau, rang: titre(ctx.pile, niveau), contenu: contenuApres(jetons, i, ctx) };
    }
    case 'fence':
    case 'code_block': {
      const langue = j.info.trim().split(/\s/, 1)[0].slice(0, LANGUE_MAX);
      const texte = j.content.replace(/\n$/, '');
      return { type: 'code', texte, morceaux: couperCode(texte, 0), ...(langue ? { langue } : {}) };
    }
    case 'hr':
      return { type: 'regle' };
    case 'blockquote_open': {
      const bornes: [number, number][] = [];
      for (let k = i + 1; k < fin; k++) {
        const f = jetons[k].nesting === 1 ? fermeture(jetons, k) : k;
        bornes.push([k, f]);
        k = f;
      }
      const convertis = enfants(ctx, bornes, (k, f) => bloc(jetons, k, f, ctx));
      return { type: 'citation', blocs: convertis.filter((b): b is Bloc => b !== null) };
    }
    case 'bullet_list_open':
    case 'ordered_list_open': {
      const bornes: [number, number][] = [];
      for (let k = i + 1; k < fin; k++) {
        if (jetons[k].type !== 'list_item_open') continue;
        bornes.push([k, fermeture(jetons, k)]);
        k = bornes[bornes.length - 1][1];
      }
      const items = enfants(ctx, bornes, (k, f) => {
        const item: Item = { tache: null, blocs: blocs(jetons, k + 1, f, ctx) };
        const premier = item.blocs[0];
        const debutTexte =
          premier && (premier.type === 'p' || premier.type === 'texte') ? premier.contenu[0] : undefined;
        const marque = debutTexte?.type === 'texte' ? TACHE.exec(debutTexte.texte) : null;
        if (marque && debutTexte?.type === 'texte') {
          item.tache = marque[1] !== ' ';
          const reste = debutTexte.texte.slice(marque[0].length);
          const suite = premier.type === 'p' || premier.type === 'texte' ? premier.contenu.slice(1) : [];
          item.blocs[0] = {
            ...(premier as { type: 'p' | 'texte'; contenu: EnLigne[] }),
            contenu: reste ? [{ type: 'texte', texte: reste }, ...suite] : suite,
          };
        }
        return item;
      });
      if (j.type === 'bullet_list_open') return { type: 'ul', items };
      const debut = Number(j.attrGet('start') ?? 1);
      return { type: 'ol', items, debut: Number.isSafeInteger(debut) ? debut : 1 };
    }
    case 'table_open': {
      const table: Extract<Bloc, { type: 'table' }> = { type: 'table', alignements: [], entete: [], lignes: [] };
      // One budget for all the table's cells.
      const budget = { reste: ELEMENTS_PAR_BLOC };
      let ligne: EnLigne[][] | null = null;
      let dansEntete = false;
      for (let k = i + 1; k < fin; k++) {
        const c = jetons[k];
        if (c.type === 'thead_open') dansEntete = true;
        else if (c.type === 'thead_close') dansEntete = false;
        else if (c.type === 'tr_open') ligne = [];
        else if (c.type === 'tr_close' && ligne) {
          if (dansEntete && table.entete.length === 0 && table.lignes.length === 0) table.entete = ligne;
          else table.lignes.push(ligne);
          ligne = null;
        } else if ((c.type === 'th_open' || c.type === 'td_open') && ligne) {
          if (dansEntete) table.alignements.push(alignement(c));
          ligne.push(contenuApres(jetons, k, ctx, budget));
        } else if (c.type === 'table_reste') table.reste = { texte: c.content, lignes: Number(c.meta?.lignes ?? 0) };
      }
      return table;
    }
    default:
      return null;
  }
}

// While the text is still being written, its end is shown as what it is becoming: a last line holding only the
// marks that begin a block ("-", "1.", "#", ">", a fence's first backticks, a table's "|---") waits for the
// characters after them (a lone "-" under a paragraph would make that paragraph a heading for a moment), and a
// table's first row is drawn as a table before its separator row arrives. Never inside a code block. A line of marks
// longer than any block's opening (thousands of "-" or "[") is the answer's own text: it is shown as it comes, not
// all at once when its first other character arrives.
export const MARQUES_EN_ATTENTE = 512;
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

const nombreCellules = (ligne: string) =>
  ligne
    .trim()
    .replace(/^\|/, '')
    .replace(/(?<!\\)\|$/, '')
    .split(/(?<!\\)\|/).length;

const ligneDeTable = (l: string | undefined) => l !== undefined && /^ {0,3}\|.*\|/.test(l);

export function completerFin(texte: string): string {
  const lignes = texte.split('\n');
  if (dansUnBlocDeCode(lignes.slice(0, -1))) return texte;
  const derniere = lignes[lignes.length - 1];
  if (derniere.length <= MARQUES_EN_ATTENTE && MARQUES_SEULES.test(derniere)) lignes[lignes.length - 1] = '';
  // Nor is a fence's first line that long: its characters show as a paragraph until its line ends, rather than an
  // empty code block that a backtick further on turns into the whole line at once.
  else if (derniere.length > MARQUES_EN_ATTENTE && CLOTURE.test(derniere))
    lignes[lignes.length - 1] = derniere.replace(/^ {0,3}/, (r) => `${r}\\`);
  // The row being written, or the last one when the line after it holds nothing yet.
  const n = lignes[lignes.length - 1] === '' ? lignes.length - 2 : lignes.length - 1;
  if (n >= 0 && ligneDeTable(lignes[n]) && !/^ {0,3}\|/.test(lignes[n - 1] ?? '')) {
    lignes.splice(n + 1, lignes.length, '|---'.repeat(nombreCellules(lignes[n])) + '|', '');
  }
  return lignes.join('\n');
}

// A parse kept for the next one. A streaming answer only grows at its end: blocks (and definitions of link
// references) followed by two complete lines are settled (a later line can no longer join them or change what
// they are), and the next parse starts where the first unsettled one begins, keeping the settled blocks as the
// same objects and the settled definitions for the links of the rest. A definition may also make a bracket
// written before it a link: a text that defines any after a settled block holding a bracket is parsed whole once
// it is complete. Inside the last block, the same holds for the items of a list and the blocks of a quote (see
// `Ouvert`) and for the lines of a code block (see `CodeOuvert`): a block being written costs each parse what it
// gained, not all of its own.
export interface Analyse {
  texte: string;
  enCours: boolean;
  // Valid until the next parse from this one, which grows the same array (see `blocsRegles`).
  blocs: readonly Bloc[];
  // The blocks from `reglees` on, and what the drawing of each depends on, for telling an unchanged block of the
  // tail from a new one.
  suite: readonly Bloc[];
  sources: readonly string[];
  reglees: number;
  reprise: number;
  pile: readonly Titre[];
  references: boolean;
  // Whether a settled block holds a bracket.
  crochets: boolean;
  // The settled definitions (label → address and title), shared by the parses of one growing text.
  definitions: Record<string, unknown>;
  // The inline parses of the tail, by text.
  lectures: ReadonlyMap<string, Converti>;
  // The last block when it is a table past its drawn rows that goes on to the text's end.
  tableOuverte: TableOuverte | null;
  // The first unsettled block when it is a list or a quote whose first children are settled.
  ouvert: Ouvert | null;
  // The last block when it is a fence left open to the text's end.
  code: CodeOuvert | null;
  // Whether the time given to the parse ran out before all the inline text was read: a block from the first one
  // cut on is partly shown as written, and the parse of the same text goes on where this one stopped.
  inachevee: boolean;
}

// Where a table's rows past those drawn begin in the text, where its complete lines were read up to, and how
// many they are: the next parse of the grown text reads only the lines after, while they go on with the table
// (a table of megabytes being written costs each step its new lines, not all of its own).
interface TableOuverte {
  reste: number;
  lus: number;
  lignes: number;
}

// A list or a quote being written, whose first children (items, blocks) are settled: followed by another and by
// two complete lines. The next parse reads the text from the first unsettled child on, which the parser takes as a
// list or a quote of the same kind, and puts the settled children before what it gives. A list is loose (its
// items' text in paragraphs) when any part of it is. Not for a container holding a heading (its rank depends on
// the headings before it) or a definition of a link reference (the rest would need it): those are read whole.
interface Ouvert {
  type: 'ul' | 'ol' | 'citation';
  // A list's marker ("-", "*", "+", or the number's "." or ")").
  marque: string;
  // The first number of a numbered list.
  debut: number;
  serre: boolean;
  // The children drawn, the first `nombre` of them settled: the array of the list or quote drawn, handed on to the
  // next parse (see `reglesDe`).
  enfants: readonly (Item | Bloc)[];
  nombre: number;
  // Where the first unsettled child begins in the text.
  reprise: number;
  // Whether a settled child holds a bracket.
  crochets: boolean;
}

// A fence left open to the text's end, at the start of its line: the next parse reads only the lines after those
// already read, while none of them closes it, and adds them to the block's text and its last piece.
interface CodeOuvert {
  // Where the block's text begins in the text; where the line being written begins.
  contenu: number;
  lus: number;
  // The fence's character, repeated as many times as it opens with.
  marque: string;
  // The block's pieces but the last one, and their length.
  fermes: readonly string[];
  longueurFermes: number;
}

// A list or a quote: the lines each of its direct children begins on and ends before; whether it holds a heading;
// a list's marker and whether it is tight.
interface Conteneur {
  enfants: [number, number][];
  titres: boolean;
  marque: string;
  serre: boolean;
  // How many of its first children were read whole (the time given to reading may run out in one).
  entiers: number;
}

interface Haut {
  bloc: Bloc | null;
  debut: number;
  fin: number;
  cle: string;
  apres: Titre[];
  // A definition's label.
  etiquette?: string;
  // Whether part of its inline text was left for the next parse.
  inacheve?: boolean;
  conteneur?: Conteneur;
  // A fence's opening marks.
  cloture?: string;
}

function conteneur(jetons: readonly Token[], i: number, fin: number): Omit<Conteneur, 'entiers'> {
  const j = jetons[i];
  const liste = j.type !== 'blockquote_open';
  const enfants: [number, number][] = [];
  let titres = false;
  let serre: boolean | null = null;
  for (let k = i + 1; k < fin; k++) {
    const c = jetons[k];
    if (c.type === 'heading_open') titres = true;
    if (c.level === j.level + 1 && c.nesting !== -1 && c.map) enfants.push([c.map[0], c.map[1]]);
    if (liste && serre === null && c.type === 'paragraph_open' && c.level === j.level + 2) serre = c.hidden;
  }
  return { enfants, titres, marque: liste ? j.markup : '>', serre: serre ?? true };
}

// The text's top-level blocks and definitions with the line each begins on and the line after its end.
function analyser(texte: string, pile: Titre[], env: Env, avant: ReadonlyMap<string, Converti>, echeance: Echeance) {
  const lecture: Lecture = { env, avant, apres: new Map(), echeance, lus: 0, coupees: 0, definitions: '' };
  const ctx: Contexte = { pile, lecture, profondeur: 0, entiers: 0 };
  let jetons: Token[];
  try {
    travailAnalyse.blocs += texte.length;
    jetons = md.parse(texte, env);
    lecture.definitions = JSON.stringify(env.references);
  } catch {
    // The parser gave up on this text: it is shown as its characters rather than not at all.
    const hauts: Haut[] = [
      { bloc: { type: 'p', contenu: [{ type: 'brut', texte }] }, debut: 0, fin: Infinity, cle: '', apres: [...pile] },
    ];
    return { hauts, lectures: lecture.apres, inachevee: false };
  }
  const hauts: Haut[] = [];
  for (let i = 0; i < jetons.length; i++) {
    const j = jetons[i];
    const fermante = j.nesting === 1 ? fermeture(jetons, i) : i;
    // What a block's drawing depends on: the headings before it (for its headings' ranks), then its lines.
    const avantBloc = pile.map((t) => `${t.niveau}:${t.rang}`).join(',');
    const [debut, fin] = j.map ?? [0, 0];
    if (j.type === 'reference_definition') {
      hauts.push({
        bloc: null,
        debut,
        fin,
        cle: '',
        apres: pile.map((t) => ({ ...t })),
        etiquette: String(j.meta?.label ?? ''),
      });
    } else {
      const coupees = lecture.coupees;
      ctx.entiers = 0;
      const b = bloc(jetons, i, fermante, ctx);
      const inacheve = lecture.coupees > coupees;
      if (b) {
        const h: Haut = { bloc: b, debut, fin, cle: avantBloc, apres: pile.map((t) => ({ ...t })), inacheve };
        if (j.type === 'bullet_list_open' || j.type === 'ordered_list_open' || j.type === 'blockquote_open')
          h.conteneur = { ...conteneur(jetons, i, fermante), entiers: ctx.entiers };
        else if (j.type === 'fence') h.cloture = j.markup;
        hauts.push(h);
      }
    }
    i = fermante;
  }
  return { hauts, lectures: lecture.apres, inachevee: lecture.coupees > 0 };
}

// Where the part of the text that the parse of a longer one reads again begins: past the settled blocks, and past
// the settled items or blocks of the list or quote being written.
export const debutNonRegle = (a: Analyse): number => Math.max(a.reprise, a.ouvert?.reprise ?? 0);

// The settled blocks of a growing text, and the settled items of a list (or blocks of a quote) being written, are
// one array, handed on from each parse to the next, which cuts it back to them and adds its own: copied at each
// step, the tens of thousands of blocks or items of a long answer cost each frame more than reading its step did.
// `de` (a parse, or what it kept of a list) hands on `tableau`, its first `n` elements settled; handed on already
// (parsed from a second time), it gives a copy of them: they are still there, the elements after are the other
// parse's.
const cedes = new WeakSet<object>();

function reglesDe<T>(de: object, tableau: readonly T[], n: number): T[] {
  const t = tableau as T[];
  if (cedes.has(de)) return t.slice(0, n);
  cedes.add(de);
  t.length = n;
  return t;
}

const blocsRegles = (a: Analyse): Bloc[] => reglesDe(a, a.blocs, a.reglees);

// `t` with `ajout` after its elements (not as arguments: they may be tens of thousands).
function ajouter<T>(t: T[], ajout: readonly T[]): T[] {
  for (const x of ajout) t.push(x);
  return t;
}

// `a`'s blocks with its last one changed into `bloc`.
function avecDernier(a: Analyse, bloc: Bloc): Pick<Analyse, 'blocs' | 'suite' | 'sources'> {
  const suite = [...a.suite.slice(0, -1), bloc];
  return { blocs: ajouter(blocsRegles(a), suite), suite, sources: [...a.sources.slice(0, -1), ''] };
}

export function analyserBlocs(texte: string): Bloc[] {
  return [...analyserSuite(texte, null).blocs];
}

// `avant`: the parse of an earlier state of the text, or null. `enCours`: the text is still being written (its
// end is then drawn as what it is becoming). `echeance`: when to leave the rest of the inline text for the next
// parse (see `Echeance`).
export function analyserSuite(
  brut: string,
  avant: Analyse | null,
  enCours = false,
  echeance: Echeance = jamais,
): Analyse {
  const texte = brut.includes('\r') ? brut.replace(/\r\n?/g, '\n') : brut;
  // An unfinished parse of this text goes on where it stopped.
  const suiteDe = avant !== null && avant.inachevee && avant.texte === texte && avant.enCours === enCours;
  const reprendre = avant !== null && (enCours || !avant.references || suiteDe) && texte.startsWith(avant.texte);
  // (Its table or its code, if any, was not read to its end.)
  if (reprendre && !avant.inachevee) {
    const vite = suiteDeTable(texte, avant, enCours) ?? suiteDeCode(texte, avant, enCours);
    if (vite) return vite;
  }
  const r =
    (reprendre && avant.ouvert !== null ? parcourir(texte, avant, enCours, echeance, suiteDe, avant.ouvert) : null) ??
    parcourir(texte, reprendre ? avant : null, enCours, echeance, suiteDe, null);
  // A definition that may make an earlier bracket a link: the whole text, once it is complete.
  return r ?? analyserSuite(brut, null, enCours, echeance);
}

// One parse from `avant`'s first unsettled block, or from `ouvert`'s first unsettled child (null when what the
// parser reads there is not the rest of the same list or quote); null too when the text must be parsed whole.
function parcourir(
  texte: string,
  avant: Analyse | null,
  enCours: boolean,
  echeance: Echeance,
  suiteDe: boolean,
  ouvert: Ouvert | null,
): Analyse | null {
  const debut = ouvert ? ouvert.reprise : avant ? avant.reprise : 0;
  const pile: Titre[] = avant ? avant.pile.map((t) => ({ ...t })) : [];
  const reglees = avant ? avant.reglees : 0;
  const definitions: Record<string, unknown> = avant ? avant.definitions : Object.create(null);
  const suite = texte.slice(debut);
  // The settled definitions are seen through the tail's own, which the parser adds to (the first one wins).
  const env: Env = { references: Object.create(definitions) };
  const { hauts, lectures, inachevee } = analyser(
    enCours ? completerFin(suite) : suite,
    pile,
    env,
    avant ? avant.lectures : new Map(),
    echeance,
  );
  if (ouvert) {
    const h = hauts[0];
    if (!h || h.debut !== 0 || !h.conteneur || !h.bloc || !memeConteneur(h.bloc, h.conteneur, ouvert)) return null;
    // A definition that may make a bracket of a settled child a link: the container is read whole.
    if (ouvert.crochets && Object.keys(env.references as object).length > 0) return null;
    h.bloc = fusionner(ouvert, h.bloc, h.conteneur);
  }
  const crochetsAvant = avant !== null && (avant.crochets || (ouvert?.crochets ?? false));
  const references = (avant?.references ?? false) || (crochetsAvant && hauts.some((h) => h.etiquette !== undefined));
  // (Not when going on with an unfinished parse of this text: that one already weighed its definitions.)
  if (references && !enCours && avant && !suiteDe) return null;

  // Where each line of the tail begins; the last one is the line being written.
  const lignes = [0];
  for (let k = suite.indexOf('\n'); k !== -1; k = suite.indexOf('\n', k + 1)) lignes.push(k + 1);
  const enEcriture = lignes.length - 1;
  const ligne = (l: number) => lignes[l] ?? suite.length;
  const blocsSortie: Bloc[] = avant ? blocsRegles(avant) : [];
  // Those of the blocks from `reglees` on.
  const sources: string[] = [];
  let reprise = avant ? avant.reprise : 0;
  let nouvellesReglees = reglees;
  let pileReglee = avant ? avant.pile : [];
  let reglable = true;
  let crochets = avant?.crochets ?? false;
  let avecCrochet = false;
  // The first unsettled block, if any, and its index among the blocks.
  let premier = -1;
  let indexPremier = -1;
  const propres = env.references as Record<string, unknown>;
  hauts.forEach((h, k) => {
    if (h.bloc !== null) {
      const lu = suite.slice(ligne(h.debut), ligne(h.fin));
      // A list or a quote put together with its settled children depends on them too: never the same as before.
      const fusionne = ouvert !== null && k === 0;
      const source = fusionne ? '' : `${h.cle}\u0000${lu}`;
      avecCrochet = (fusionne && ouvert.crochets) || lu.includes('[');
      const index = blocsSortie.length - reglees;
      // A block partly shown as written is never kept: the next parse reads more of it.
      const meme =
        avant !== null && !fusionne && !h.inacheve && index < avant.suite.length && avant.sources[index] === source;
      blocsSortie.push(meme ? avant.suite[index] : h.bloc);
      sources.push(h.inacheve ? '' : source);
    }
    // Settled: not the last, and two complete lines follow it (a later line can no longer join it or change
    // what it is); and read whole.
    if (reglable && !h.inacheve && k < hauts.length - 1 && h.fin + 2 <= enEcriture) {
      nouvellesReglees = blocsSortie.length;
      reprise = debut + ligne(h.fin);
      pileReglee = h.apres;
      crochets ||= h.bloc !== null && avecCrochet;
      if (h.etiquette !== undefined && Object.hasOwn(propres, h.etiquette) && !(h.etiquette in definitions))
        definitions[h.etiquette] = propres[h.etiquette];
    } else {
      if (reglable) {
        premier = k;
        indexPremier = h.bloc !== null ? blocsSortie.length - 1 : -1;
      }
      reglable = false;
    }
  });
  // A settled block is never compared again: its source is dropped (it holds on to the text it was read from).
  sources.splice(0, nouvellesReglees - reglees);
  const dernier = hauts[hauts.length - 1];
  // A table past its drawn rows that reaches the line being written.
  const premiereDuReste = dernier ? dernier.debut + 2 + LIGNES_TABLE : 0;
  const tableOuverte =
    dernier?.bloc?.type === 'table' &&
    dernier.bloc.reste &&
    !dernier.inacheve &&
    dernier.fin >= enEcriture &&
    premiereDuReste <= enEcriture
      ? {
          reste: debut + ligne(premiereDuReste),
          lus: debut + ligne(enEcriture),
          lignes: enEcriture - premiereDuReste,
        }
      : null;
  const h = premier >= 0 ? hauts[premier] : undefined;
  const index = blocsSortie.length - 1;
  return {
    texte,
    enCours,
    blocs: blocsSortie,
    suite: blocsSortie.slice(nouvellesReglees),
    sources,
    reglees: nouvellesReglees,
    reprise,
    pile: pileReglee,
    references,
    crochets,
    definitions,
    lectures,
    tableOuverte,
    ouvert:
      h?.conteneur && indexPremier >= 0
        ? ouvrir(blocsSortie[indexPremier], h.conteneur, ouvert !== null && premier === 0 ? ouvert : null, {
            suite,
            debut,
            ligne,
            enEcriture,
          })
        : null,
    code:
      h !== undefined && h === dernier && h.cloture !== undefined && blocsSortie[index]?.type === 'code'
        ? codeOuvert(blocsSortie[index], h, h.cloture, { suite, debut, ligne, enEcriture })
        : null,
    inachevee,
  };
}

interface Lignes {
  suite: string;
  // Where `suite` begins in the text.
  debut: number;
  ligne: (l: number) => number;
  enEcriture: number;
}

function memeConteneur(b: Bloc, c: Conteneur, o: Ouvert): boolean {
  return b.type === o.type && c.marque === o.marque;
}

const relacher = (item: Item): Item =>
  item.blocs.some((b) => b.type === 'texte')
    ? { ...item, blocs: item.blocs.map((b) => (b.type === 'texte' ? { type: 'p', contenu: b.contenu } : b)) }
    : item;

// The settled children of `o` and those the parser read after them, as one list or quote.
function fusionner(o: Ouvert, b: Bloc, c: Conteneur): Bloc {
  if (b.type === 'citation')
    return { type: 'citation', blocs: ajouter(reglesDe(o, o.enfants as Bloc[], o.nombre), b.blocs) };
  if (b.type !== 'ul' && b.type !== 'ol') return b;
  const avant =
    !c.serre && o.serre
      ? (o.enfants.slice(0, o.nombre) as Item[]).map(relacher)
      : reglesDe(o, o.enfants as Item[], o.nombre);
  const items = ajouter(avant, c.serre && !o.serre ? b.items.map(relacher) : b.items);
  return b.type === 'ol' ? { type: 'ol', items, debut: o.debut } : { type: 'ul', items };
}

// What the next parse keeps of the first unsettled block when it is a list or a quote (`b`, as drawn), or null when none of
// its children is settled yet or it must be read whole. `avant`: what this parse kept of it, if anything; the
// lines and children are those this parse read (the ones after `avant`'s settled children).
function ouvrir(b: Bloc, c: Conteneur, avant: Ouvert | null, l: Lignes): Ouvert | null {
  if (c.titres || (b.type !== 'ul' && b.type !== 'ol' && b.type !== 'citation')) return null;
  let n = 0;
  while (n < c.enfants.length - 1 && n < c.entiers && c.enfants[n][1] + 2 <= l.enEcriture) n++;
  // (A copy of it: the one this parse went on from was handed on.)
  if (n === 0) return avant && { ...avant };
  const debutEnfant = l.ligne(c.enfants[n][0]);
  const lu = l.suite.slice(l.ligne(c.enfants[0][0]), debutEnfant);
  // A definition in a settled child: the parse of the rest would need it.
  if (/^[ \t>*+\-\d.)]*\[[^\]]+\]:/m.test(lu)) return null;
  const tous = b.type === 'citation' ? b.blocs : b.items;
  return {
    type: b.type,
    marque: c.marque,
    debut: b.type === 'ol' ? b.debut : 1,
    serre: (avant?.serre ?? true) && c.serre,
    enfants: tous,
    nombre: (avant?.nombre ?? 0) + n,
    reprise: l.debut + debutEnfant,
    crochets: (avant?.crochets ?? false) || lu.includes('['),
  };
}

// What the next parse keeps of a fence left open to the text's end (`b`, as drawn), or null when it is closed or
// does not begin its line.
function codeOuvert(b: Extract<Bloc, { type: 'code' }>, h: Haut, marque: string, l: Lignes): CodeOuvert | null {
  const ouverture = l.suite.slice(l.ligne(h.debut), l.ligne(h.debut + 1));
  if (!ouverture.startsWith(marque) || h.debut >= l.enEcriture || h.fin < l.enEcriture) return null;
  const derniere = h.fin - 1 > h.debut ? l.suite.slice(l.ligne(h.fin - 1), l.ligne(h.fin)) : null;
  if (derniere !== null && fermeCode(derniere.replace(/\n$/, ''), marque)) return null;
  const fermes = b.morceaux.slice(0, -1);
  return {
    contenu: l.debut + l.ligne(h.debut + 1),
    lus: l.debut + l.ligne(l.enEcriture),
    marque,
    fermes,
    longueurFermes: fermes.reduce((n, m) => n + m.length, 0),
  };
}

// Whether a line closes a fence opened with `marque`.
function fermeCode(ligne: string, marque: string): boolean {
  const m = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(ligne);
  return m !== null && m[1][0] === marque[0] && m[1].length >= marque.length;
}

// The parse of a text grown from `avant`'s when all it added goes on with the code block `avant` ends with: the
// added lines are looked at for a closing fence, and the block's text and last piece grow by them. Null when a
// line closes it, or there is no such block.
function suiteDeCode(texte: string, avant: Analyse, enCours: boolean): Analyse | null {
  const o = avant.code;
  const bloc = avant.suite[avant.suite.length - 1];
  if (!o || bloc?.type !== 'code') return null;
  const ajout = texte.slice(o.lus);
  const marque = o.marque.charCodeAt(0);
  for (let d = 0; d < ajout.length;) {
    const f = ajout.indexOf('\n', d);
    const fin = f === -1 ? ajout.length : f;
    // Only a line that begins with the fence's character, after at most three blanks, may close it.
    let k = d;
    while (k < d + 3 && ajout.charCodeAt(k) === 0x20) k++;
    if (ajout.charCodeAt(k) === marque && fermeCode(ajout.slice(d, fin), o.marque)) return null;
    if (f === -1) break;
    d = f + 1;
  }
  travailAnalyse.blocs += ajout.length;
  const contenu = texte.slice(o.contenu);
  const texteBloc = contenu.endsWith('\n') ? contenu.slice(0, -1) : contenu;
  const morceaux = couperCode(texteBloc, o.longueurFermes);
  const fermes = morceaux.slice(0, -1);
  return {
    ...avant,
    texte,
    enCours,
    ...avecDernier(avant, { ...bloc, texte: texteBloc, morceaux: [...o.fermes, ...morceaux] }),
    code: {
      ...o,
      lus: o.lus + ajout.lastIndexOf('\n') + 1,
      fermes: [...o.fermes, ...fermes],
      longueurFermes: o.longueurFermes + fermes.reduce((n, m) => n + m.length, 0),
    },
  };
}

// The parse of a text grown from `avant`'s when all it added goes on with the table `avant` ends with: only the
// added lines are read (by the parser's own end rule), and they join the table's rows kept as written. Null when
// the table ends or is not there.
function suiteDeTable(texte: string, avant: Analyse, enCours: boolean): Analyse | null {
  const ouverte = avant.tableOuverte;
  const table = avant.suite[avant.suite.length - 1];
  if (!ouverte || table?.type !== 'table' || !table.reste) return null;
  const ajout = texte.slice(ouverte.lus);
  const debutEnCours = ajout.lastIndexOf('\n') + 1;
  const completes = debutEnCours === 0 ? 0 : ajout.slice(0, debutEnCours).split('\n').length - 1;
  const enEcriture = ajout.slice(debutEnCours);
  // The line being written: marks alone wait for what follows them, as when the text is parsed whole.
  const derniere = enEcriture !== '' && !(enCours && MARQUES_SEULES.test(enEcriture));
  const lues = completes + (derniere ? 1 : 0);
  if (lues > 0) {
    travailAnalyse.blocs += ajout.length;
    const etat = new md.block.State(ajout, md, {}, []);
    if (finDeTable(etat, 0, lues) < lues) return null;
  }
  const reste = { texte: texte.slice(ouverte.reste, derniere ? texte.length : ouverte.lus + debutEnCours), lignes: 0 };
  reste.lignes = ouverte.lignes + lues;
  return {
    ...avant,
    texte,
    enCours,
    // Never the source of a block parsed whole: the next whole parse draws the table anew.
    ...avecDernier(avant, { ...table, reste }),
    tableOuverte: { reste: ouverte.reste, lus: ouverte.lus + debutEnCours, lignes: ouverte.lignes + completes },
  };
}

// The first `n` rows of a table's rest as cells, read in batches under a header of `colonnes` columns; and how
// many lines they took.
export function lignesDeTable(reste: string, colonnes: number, n: number): { lignes: EnLigne[][][]; lues: number } {
  const entete = `|${' x |'.repeat(colonnes)}\n|${'---|'.repeat(colonnes)}\n`;
  const lignes: EnLigne[][][] = [];
  let debut = 0;
  let lues = 0;
  while (lues < n && debut < reste.length) {
    let fin = debut;
    let lot = 0;
    while (lot < LIGNES_TABLE && lues + lot < n && fin < reste.length) {
      const k = reste.indexOf('\n', fin);
      fin = k === -1 ? reste.length : k + 1;
      lot++;
    }
    const table = analyserBlocs(entete + reste.slice(debut, fin))[0];
    if (table?.type === 'table') lignes.push(...table.lignes);
    lues += lot;
    debut = fin;
  }
  return { lignes, lues };
}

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

// Single line breaks are kept, as the assistant writes them. Bare addresses are found here rather than by the
// parser's own finder, which takes four fifths of its time in WebKit's engine.
const md = new MarkdownIt('default', { html: false, linkify: false, breaks: true, typographer: false });

// A bare address: its scheme, then no blank, bracket, parenthesis or quote; a sentence's final punctuation and a
// closing guillemet stay outside.
const ADRESSE_NUE = /https?:\/\/[^\s<>()"]+[^\s<>()".,;:!?»]/g;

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

// The inline children of one block, from `debut` up to the closing token of the same nesting, or the end.
function enLigne(jetons: readonly Token[] | null, debut = 0, fin?: string): { noeuds: EnLigne[]; suite: number } {
  const noeuds: EnLigne[] = [];
  const texte = (t: string) => {
    if (t === '') return;
    const dernier = noeuds[noeuds.length - 1];
    if (dernier?.type === 'texte') noeuds[noeuds.length - 1] = { type: 'texte', texte: dernier.texte + t };
    else noeuds.push({ type: 'texte', texte: t });
  };
  const liste = jetons ?? [];
  let i = debut;
  for (; i < liste.length; i++) {
    const j = liste[i];
    if (fin !== undefined && j.type === fin) break;
    switch (j.type) {
      case 'text':
      case 'text_special':
        texte(j.content);
        break;
      case 'code_inline':
        noeuds.push({ type: 'code', texte: j.content });
        break;
      case 'softbreak':
      case 'hardbreak':
        noeuds.push({ type: 'saut' });
        break;
      case 'strong_open':
      case 'em_open':
      case 's_open': {
        const dedans = enLigne(liste, i + 1, j.type.replace('_open', '_close'));
        noeuds.push({
          type: j.type === 'strong_open' ? 'gras' : j.type === 'em_open' ? 'italique' : 'barre',
          enfants: dedans.noeuds,
        });
        i = dedans.suite;
        break;
      }
      case 'link_open': {
        const dedans = enLigne(liste, i + 1, 'link_close');
        i = dedans.suite;
        const adresse = attribut(j, 'href');
        if (WEB.test(adresse)) noeuds.push({ type: 'lien', adresse, enfants: dedans.noeuds });
        else if (j.markup === 'autolink')
          dedans.noeuds.forEach((n) => (n.type === 'texte' ? texte(n.texte) : noeuds.push(n)));
        else {
          // Any other address stays as it was written.
          texte('[');
          dedans.noeuds.forEach((n) => (n.type === 'texte' ? texte(n.texte) : noeuds.push(n)));
          texte(`](${md.normalizeLinkText(adresse)})`);
        }
        break;
      }
      case 'image': {
        const adresse = attribut(j, 'src');
        if (WEB.test(adresse)) noeuds.push({ type: 'image', adresse, texte: j.content });
        else texte(`![${j.content}](${md.normalizeLinkText(adresse)})`);
        break;
      }
      default:
        // Whatever the parser may add later: its characters, as written.
        texte(j.content || j.markup);
    }
  }
  return { noeuds, suite: i };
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

// The blocks between `debut` and `fin` (excluded), at one level.
function blocs(jetons: readonly Token[], debut: number, fin: number, pile: Titre[]): Bloc[] {
  const sortie: Bloc[] = [];
  for (let i = debut; i < fin; i++) {
    const j = jetons[i];
    const fermante = j.nesting === 1 ? fermeture(jetons, i) : i;
    const b = bloc(jetons, i, fermante, pile);
    if (b) sortie.push(b);
    i = fermante;
  }
  return sortie;
}

function cellules(
  jetons: readonly Token[],
  debut: number,
  fin: number,
): { alignements: Alignement[]; contenus: EnLigne[][] } {
  const alignements: Alignement[] = [];
  const contenus: EnLigne[][] = [];
  for (let i = debut; i < fin; i++) {
    const j = jetons[i];
    if (j.type !== 'th_open' && j.type !== 'td_open') continue;
    alignements.push(alignement(j));
    contenus.push(jetons[i + 1]?.type === 'inline' ? adressesNues(enLigne(jetons[i + 1].children).noeuds) : []);
  }
  return { alignements, contenus };
}

// One block, from its opening token at `i` to its closing one at `fin`.
function bloc(jetons: readonly Token[], i: number, fin: number, pile: Titre[]): Bloc | null {
  const j = jetons[i];
  const contenu = () => adressesNues(enLigne(jetons[i + 1]?.type === 'inline' ? jetons[i + 1].children : null).noeuds);
  switch (j.type) {
    case 'paragraph_open':
      // The text of a tight list item has no paragraph of its own.
      return { type: j.hidden ? 'texte' : 'p', contenu: contenu() };
    case 'heading_open': {
      const niveau = Number(j.tag.slice(1));
      return { type: 'h', niveau, rang: titre(pile, niveau), contenu: contenu() };
    }
    case 'fence':
    case 'code_block':
      return { type: 'code', texte: j.content.replace(/\n$/, '') };
    case 'hr':
      return { type: 'regle' };
    case 'blockquote_open':
      return { type: 'citation', blocs: blocs(jetons, i + 1, fin, pile) };
    case 'bullet_list_open':
    case 'ordered_list_open': {
      const items: Item[] = [];
      for (let k = i + 1; k < fin; k++) {
        if (jetons[k].type !== 'list_item_open') continue;
        const f = fermeture(jetons, k);
        const item: Item = { tache: null, blocs: blocs(jetons, k + 1, f, pile) };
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
        items.push(item);
        k = f;
      }
      if (j.type === 'bullet_list_open') return { type: 'ul', items };
      const debut = Number(j.attrGet('start') ?? 1);
      return { type: 'ol', items, debut: Number.isSafeInteger(debut) ? debut : 1 };
    }
    case 'table_open': {
      let entete: EnLigne[][] = [];
      let alignements: Alignement[] = [];
      const lignes: EnLigne[][][] = [];
      for (let k = i + 1; k < fin; k++) {
        if (jetons[k].type !== 'tr_open') continue;
        const f = fermeture(jetons, k);
        const c = cellules(jetons, k + 1, f);
        if (entete.length === 0 && lignes.length === 0 && jetons[k - 1]?.type === 'thead_open') {
          entete = c.contenus;
          alignements = c.alignements;
        } else lignes.push(c.contenus);
        k = f;
      }
      return { type: 'table', alignements, entete, lignes };
    }
    default:
      return null;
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
  if (MARQUES_SEULES.test(lignes[lignes.length - 1])) lignes[lignes.length - 1] = '';
  // The row being written, or the last one when the line after it holds nothing yet.
  const n = lignes[lignes.length - 1] === '' ? lignes.length - 2 : lignes.length - 1;
  if (n >= 0 && ligneDeTable(lignes[n]) && !/^ {0,3}\|/.test(lignes[n - 1] ?? '')) {
    lignes.splice(n + 1, lignes.length, '|---'.repeat(nombreCellules(lignes[n])) + '|', '');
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

// The text's top-level blocks with the line each begins on and the line after its end; whether it defines link
// references.
function analyser(texte: string, pile: Titre[]) {
  const env: Env = {};
  let jetons: Token[];
  try {
    jetons = md.parse(texte, env);
  } catch {
    // The parser gave up on this text: it is shown as plain lines rather than not at all.
    const contenu: EnLigne[] = [];
    texte.split('\n').forEach((l, i) => {
      if (i > 0) contenu.push({ type: 'saut' });
      contenu.push({ type: 'texte', texte: l });
    });
    const hauts = [{ bloc: { type: 'p', contenu } as Bloc, debut: 0, fin: Infinity, cle: '', apres: [...pile] }];
    return { hauts, references: false };
  }
  const hauts: { bloc: Bloc; debut: number; fin: number; cle: string; apres: Titre[] }[] = [];
  for (let i = 0; i < jetons.length; i++) {
    const j = jetons[i];
    const fermante = j.nesting === 1 ? fermeture(jetons, i) : i;
    // What a block's drawing depends on: the headings before it (for its headings' ranks), then its lines.
    const avantBloc = pile.map((t) => `${t.niveau}:${t.rang}`).join(',');
    const b = bloc(jetons, i, fermante, pile);
    const [debut, fin] = j.map ?? [0, 0];
    if (b) hauts.push({ bloc: b, debut, fin, cle: avantBloc, apres: pile.map((t) => ({ ...t })) });
    i = fermante;
  }
  return { hauts, references: Object.keys(env.references ?? {}).length > 0 };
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
  const { hauts, references } = analyser(enCours ? completerFin(suite) : suite, pile);
  if (references && reprendre) return analyserSuite(brut, null, enCours);

  // Where each line of the tail begins; the last one is the line being written.
  const lignes = [0];
  for (let k = suite.indexOf('\n'); k !== -1; k = suite.indexOf('\n', k + 1)) lignes.push(k + 1);
  const enEcriture = lignes.length - 1;
  const blocsSortie: Bloc[] = reprendre ? avant.blocs.slice(0, reglees) : [];
  const sources: string[] = reprendre ? avant.sources.slice(0, reglees) : [];
  let reprise = debut;
  let nouvellesReglees = reglees;
  let pileReglee = reprendre ? avant.pile : [];
  let reglable = !references;
  hauts.forEach((h, k) => {
    const source = `${h.cle}\u0000${suite.slice(lignes[h.debut] ?? suite.length, lignes[h.fin] ?? suite.length)}`;
    const index = blocsSortie.length;
    const meme = reprendre && index < avant.blocs.length && avant.sources[index] === source;
    blocsSortie.push(meme ? avant.blocs[index] : h.bloc);
    sources.push(source);
    // Settled: not the last block, and two complete lines follow it (a later line can no longer join it or change
    // what it is).
    if (reglable && k < hauts.length - 1 && h.fin + 2 <= enEcriture) {
      nouvellesReglees = blocsSortie.length;
      reprise = debut + lignes[h.fin];
      pileReglee = h.apres;
    } else reglable = false;
  });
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

// What a voice says: answers lose their Markdown, every text its terminal sequences and web addresses, and long
// texts are cut where a listener hears a pause.

export type GenreLecture = 'reponse' | 'sortie' | 'suite';

// The longest text read in one go; the rest waits for "Lire la suite".
export const limiteLecture = 1200;

const SEQUENCE_TERMINAL = /\x1b\[[\d;?]*[\x20-\x2f]*[\x40-\x7e]/g;

// In this order: a later rule must not see what an earlier one kept (a link's text is not a tag, a code block's
// content is not a list). Each rule reads a text once, whatever it holds: no part of a match can begin another
// attempt that would read the same characters again (a run of "![", "<" or "*a " stays linear).
const MARKDOWN: readonly [RegExp, string][] = [
  [/```[\s\S]*?(?:```|$)/g, '\n(Bloc de code.)\n'],
  [/`([^`\n]+)`/g, '$1'],
  [/!\[([^[\]\n]*)\]\([^()\n]*\)/g, '$1'],
  [/\[([^[\]\n]*)\]\([^()\n]*\)/g, '$1'],
  [/<[^<>\n]*>/g, ''],
  [/^ {0,3}#{1,6}[ \t]*/gm, ''],
  [/^[ \t]*>[ \t]?/gm, ''],
  [/^[ \t]*[-*+•][ \t]+\[[ xX]\][ \t]*/gm, ''],
  [/^[ \t]*[-*+•][ \t]+/gm, ''],
  [/^[ \t]*\d+[.)][ \t]+/gm, ''],
  [/\*\*([^\n]+?)\*\*/g, '$1'],
  [/__([^\n]+?)__/g, '$1'],
  [/(^|[ \t(])\*([^*\n]+)\*(?=[ \t).,;:!?]|$)/gm, '$1$2'],
  [/(^|[ \t(])_([^_\n]+)_(?=[ \t).,;:!?]|$)/gm, '$1$2'],
  // A rule, and a table's separator row whatever its dashes (":--", "-:", "-"), with or without outer bars.
  [/^[ \t]*(?:\|?[ \t]*:?-{3,}.*|\|?(?:[ \t]*:?-+:?[ \t]*\|)+[ \t]*(?::?-+:?[ \t]*)?)(?:\n|$)/gm, ''],
];

const blanc = (c: string) => c === ' ' || c === '\t' || c === '\n';

// A table's cells run together: each run of bars with the blanks around them is one separator (a row's closing
// bar and the next row's opening one make one).
function cellulesEnSuite(t: string): string {
  if (!t.includes('|')) return t;
  const sortie: string[] = [];
  let i = 0;
  for (let k = t.indexOf('|'); k !== -1; k = t.indexOf('|', i)) {
    let a = k;
    while (a > i && blanc(t[a - 1])) a--;
    let b = k;
    while (b < t.length && (t[b] === '|' || blanc(t[b]))) b++;
    sortie.push(t.slice(i, a), ', ');
    i = b;
  }
  sortie.push(t.slice(i));
  return sortie.join('');
}

// A line without the separators left at its ends.
function sansVirgulesAuxBouts(ligne: string): string {
  let l = ligne.trim();
  if (l.startsWith(',')) l = l.slice(1).trimStart();
  if (l.endsWith(',')) l = l.slice(0, -1).trimEnd();
  return l;
}

const FIN_DE_PHRASE = /[.!?:;…»)]$/;

export function texteALire(texte: string, genre: GenreLecture): string {
  let t = texte.replace(SEQUENCE_TERMINAL, '').replace(/\r/g, '');
  if (genre === 'reponse') {
    for (const [motif, remplacement] of MARKDOWN) t = t.replace(motif, remplacement);
    t = cellulesEnSuite(t);
  }
  t = t.replace(/https?:\/\/\S+/g, 'un lien');
  return t
    .split(/\n+/)
    .map(sansVirgulesAuxBouts)
    .filter((ligne) => ligne !== '')
    .map((ligne) => (FIN_DE_PHRASE.test(ligne) ? ligne : `${ligne}.`))
    .join(' ')
    .replace(/\s+/g, ' ')
    .trim();
}

const FINS = ['. ', '! ', '? ', '… '];

// The first part ends at the last sentence end of its second half, else at a blank, else anywhere.
export function couperLecture(texte: string, limite = limiteLecture): [string, string | null] {
  if (texte.length <= limite) return [texte, null];
  const debut = texte.slice(0, limite);
  let coupe = Math.max(...FINS.map((f) => debut.lastIndexOf(f))) + 1;
  if (coupe < limite / 2) {
    const blanc = debut.search(/\s\S*$/);
    coupe = blanc > 0 ? blanc + 1 : limite;
  }
  const reste = texte.slice(coupe).trim();
  return [texte.slice(0, coupe).trim(), reste === '' ? null : reste];
}

const PHRASE = /[^.!?…]+(?:[.!?…]+["'”’»)]*\s*|$)/g;

// The last blank at or before n, past the first character; none gives n.
function finDePartie(texte: string, n: number): number {
  for (let i = Math.min(n, texte.length - 1); i > 0; i--) if (/\s/.test(texte[i])) return i;
  return n;
}

// Pieces of at most n characters, made of whole sentences where they fit.
export function decouperPhrases(texte: string, n: number): string[] {
  const phrases = texte.match(PHRASE) ?? [texte];
  const morceaux: string[] = [];
  let courant = '';
  const fermer = () => {
    morceaux.push(courant);
    courant = '';
  };
  for (let phrase of phrases) {
    if (phrase.trim().length > n) {
      fermer();
      phrase = phrase.trimStart();
      while (phrase.trimEnd().length > n) {
        const fin = finDePartie(phrase, n);
        morceaux.push(phrase.slice(0, fin));
        phrase = phrase.slice(fin).trimStart();
      }
      courant = phrase;
    } else if ((courant + phrase).trimEnd().length <= n) {
      courant += phrase;
    } else {
      fermer();
      courant = phrase;
    }
  }
  fermer();
  return morceaux.map((m) => m.trim()).filter((m) => m !== '');
}

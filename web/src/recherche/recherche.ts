// Find in the conversation: the engine's own find, through the window shell. It finds what the page has drawn.
import { pluriel } from '../typo';
export type Sens = 'nouvelle' | 'suivante' | 'precedente' | 'compte';

export interface Reponse {
  trouve: boolean;
  // What the engine finds in the whole window now (the find field, the sidebar and the header included).
  nombre: number;
}

// Matches counted at most by the shell; one more means "more than that".
export const RESULTATS_MAX = 999;

async function appeler(cmd: string, args: Record<string, unknown> | null): Promise<unknown> {
  const { invoke } = await import('../coquille/core');
  return invoke(cmd, args ?? undefined);
}

// A step asked without a count ("sens" the engine answered found) counts as one match at least.
export async function chercher(texte: string, sens: Sens): Promise<Reponse> {
  const r = (await appeler('plugin:find|search', { texte, sens })) as { trouve?: unknown; nombre?: unknown } | null;
  const trouve = !!r?.trouve;
  const nombre = typeof r?.nombre === 'number' ? r.nombre : trouve ? 1 : 0;
  return { trouve, nombre };
}

// Ending a find puts the focus on the match found, as the engine leaves it: the caller then puts it where it means.
export function finirRecherche(): Promise<void> {
  return appeler('plugin:find|finish', null).then(
    () => {},
    () => {},
  );
}

// "2 sur 14", "Aucun résultat": what the bar shows and says of the matches; "14 résultats" while none of them is the
// one on screen (the thread changed under the bar, another conversation opened).
export function texteCompte(index: number, nombre: number): string {
  if (nombre === 0) return 'Aucun résultat';
  if (index === 0)
    return nombre > RESULTATS_MAX ? `Plus de ${RESULTATS_MAX} résultats` : pluriel(nombre, 'résultat', 'résultats');
  return nombre > RESULTATS_MAX ? `${index} sur plus de ${RESULTATS_MAX}` : `${index} sur ${nombre}`;
}

// The engine finds without regard to case, accents, ligatures (œ and oe), the kind of apostrophe or quote, or a
// no-break space: the page folds a text the same way to tell where the engine's matches are. One character folds
// to none, one or more.
const EQUIVALENTS: Record<string, string> = {
  '\u2018': "'",
  '\u2019': "'",
  '\u02bc': "'",
  '\u201c': '"',
  '\u201d': '"',
  '\u00a0': ' ',
  '\u202f': ' ',
  '\u2007': ' ',
  '\u2009': ' ',
  '\t': ' ',
  '\n': ' ',
  '\r': ' ',
  '\u00ad': '',
  œ: 'oe',
  Œ: 'oe',
  æ: 'ae',
  Æ: 'ae',
  ß: 'ss',
  ẞ: 'ss',
};
const MARQUES = /\p{M}/gu;

export function plierCaractere(c: string): string {
  const code = c.charCodeAt(0);
  if (code >= 65 && code <= 90) return String.fromCharCode(code + 32);
  if (code < 0x80 && code !== 9 && code !== 10 && code !== 13) return c;
  return EQUIVALENTS[c] ?? c.normalize('NFKD').replace(MARQUES, '').toLocaleLowerCase('fr');
}

export function plier(texte: string): string {
  let s = '';
  for (const c of texte) s += plierCaractere(c);
  return s;
}

// The text of the thread, folded, from its pieces in reading order (a text node's value, or null where a block
// ends: no match runs across it). Each folded character is traced back to its piece and its place there.
export interface TextePlie {
  texte: string;
  morceau: number[];
  debut: number[];
  fin: number[];
}

export function plierMorceaux(morceaux: readonly (string | null)[]): TextePlie {
  const p: TextePlie = { texte: '', morceau: [], debut: [], fin: [] };
  const parties: string[] = [];
  morceaux.forEach((m, n) => {
    if (m === null) {
      parties.push('\n');
      p.morceau.push(n);
      p.debut.push(0);
      p.fin.push(0);
      return;
    }
    for (let i = 0; i < m.length;) {
      const c = String.fromCodePoint(m.codePointAt(i)!);
      const f = plierCaractere(c);
      for (let k = 0; k < f.length; k++) {
        p.morceau.push(n);
        p.debut.push(i);
        p.fin.push(i + c.length);
      }
      parties.push(f);
      i += c.length;
    }
  });
  p.texte = parties.join('');
  return p;
}

export interface Correspondance {
  morceauDebut: number;
  debut: number;
  morceauFin: number;
  fin: number;
}

// Where `cherche` is, one match after another without overlapping, as the engine counts them; at most `max`.
export function correspondances(p: TextePlie, cherche: string, max = Infinity): Correspondance[] {
  const q = plier(cherche);
  const trouvees: Correspondance[] = [];
  if (q === '') return trouvees;
  for (let i = p.texte.indexOf(q); i >= 0 && trouvees.length < max; i = p.texte.indexOf(q, i + q.length)) {
    const j = i + q.length - 1;
    trouvees.push({ morceauDebut: p.morceau[i], debut: p.debut[i], morceauFin: p.morceau[j], fin: p.fin[j] });
  }
  return trouvees;
}

// How many times `cherche` is in a text, folded as the engine folds it.
export function occurrences(texte: string, cherche: string): number {
  return correspondances(plierMorceaux([texte]), cherche).length;
}

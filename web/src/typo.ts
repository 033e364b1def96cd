// French typography and the ways every screen writes dates, times and durations.

const FINE = '\u202F';
const INSECABLE = '\u00A0';

function espaces(texte: string): string {
  return texte
    .replace(/ ([;!?])/g, `${FINE}$1`)
    .replace(/([^\s\d]) :(?=\s|$)/g, `$1${INSECABLE}:`)
    .replace(/« /g, `«${FINE}`)
    .replace(/ »/g, `${FINE}»`)
    .replace(/(\d) (€|%|(?:h|min|s|Go|Mo|Ko|ms)(?![A-Za-z0-9_]))/g, `$1${INSECABLE}$2`);
}

export function typographier(texte: string): string {
  return espaces(texte).replace(/'/g, '’');
}

// Something that reads as markup: a tag, a comment's bounds.
const BALISE = /<\/?[A-Za-z][\w:-]*(?:\s[^<>]*)?\/?>|<!--|-->/;

// Prose that someone else wrote (an answer), which the user may copy and run: markup shown as text stays as
// written whole (what lies between its tags is its content), and a straight quote becomes an apostrophe only
// inside a word (an elision), never where it bounds a string (`title='x'`, `print('a')`).
export function typographierProse(texte: string): string {
  if (BALISE.test(texte)) return texte;
  return espaces(texte).replace(/(?<=\p{L})'(?=\p{L})/gu, '’');
}

export function typo(morceaux: TemplateStringsArray, ...valeurs: unknown[]): string {
  let texte = morceaux[0];
  valeurs.forEach((v, i) => {
    texte += String(v) + morceaux[i + 1];
  });
  return typographier(texte);
}

// Names that keep their capital wherever they stand.
const NOMS = new Set(['Qel', 'Doveroz', 'Linux', 'Debian', 'Python', 'Anthropic', 'Gemini', 'Google', 'Ollama']);

// An error text quoted after a colon goes on the sentence: its first word loses its capital, unless it is a name
// or an acronym ("SSH", "OpenRouter" keep theirs).
export function citer(texte: string): string {
  const mot = /^(\p{Lu})(\p{Ll}*)(?![\p{L}\p{N}])/u.exec(texte);
  if (!mot || NOMS.has(mot[0])) return texte;
  return mot[1].toLocaleLowerCase('fr') + texte.slice(mot[1].length);
}

// The same for a whole message of the form "what failed : why" (the native texts arrive so).
export function citerApresDeuxPoints(texte: string): string {
  const m = /^(.*?[^\s\d][ \u00a0]:[ \u00a0])(.*)$/su.exec(texte);
  return m ? m[1] + citer(m[2]) : texte;
}

export function abreger(texte: unknown, n = 90): string {
  const net = String(texte ?? '')
    .replace(/\s+/g, ' ')
    .trim();
  return net.length > n ? `${net.slice(0, n - 1)}…` : net;
}

const MOIS = [
  'janvier',
  'février',
  'mars',
  'avril',
  'mai',
  'juin',
  'juillet',
  'août',
  'septembre',
  'octobre',
  'novembre',
  'décembre',
];
const MOIS_COURTS = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];
const JOURS = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];

export type DateLike = Date | number;
const enDate = (d: DateLike) => (d instanceof Date ? d : new Date(d));

export function heureCourte(date: DateLike): string {
  const d = enDate(date);
  return `${d.getHours()} h ${String(d.getMinutes()).padStart(2, '0')}`;
}

// Whole days between the two local calendar days; rounding absorbs daylight-saving shifts.
function ecartJours(date: Date, maintenant: Date): number {
  const minuit = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  return Math.round((minuit(maintenant) - minuit(date)) / 86_400_000);
}

export function libelleJour(date: DateLike, maintenant: DateLike = new Date()): string {
  const d = enDate(date);
  const m = enDate(maintenant);
  const ecart = ecartJours(d, m);
  if (ecart === 0) return 'Aujourd’hui';
  if (ecart === 1) return 'Hier';
  let texte = `${JOURS[d.getDay()]} ${d.getDate()} ${MOIS[d.getMonth()]}`;
  if (d.getFullYear() !== m.getFullYear()) texte += ` ${d.getFullYear()}`;
  return texte.charAt(0).toUpperCase() + texte.slice(1);
}

export function dateCourte(date: DateLike, maintenant: DateLike = new Date()): string {
  const d = enDate(date);
  const jour = libelleJour(d, maintenant);
  if (jour === 'Aujourd’hui') return heureCourte(d);
  if (jour === 'Hier') return jour;
  const annee = d.getFullYear() === enDate(maintenant).getFullYear() ? '' : ` ${d.getFullYear()}`;
  return `${d.getDate()} ${MOIS_COURTS[d.getMonth()]}${annee}`;
}

export function texteDuree(secondes: number): string {
  if (!Number.isFinite(secondes) || secondes < 0) return '';
  if (secondes < 1) return 'moins d’une seconde';
  if (secondes < 60) return `${Math.round(secondes)} s`;
  let minutes = Math.floor(secondes / 60);
  let reste = Math.round(secondes - minutes * 60);
  if (reste === 60) {
    minutes += 1;
    reste = 0;
  }
  return reste === 0 ? `${minutes} min` : `${minutes} min ${reste} s`;
}

export function pluriel(n: number, singulier: string, plurielMot: string): string {
  return `${n} ${n > 1 ? plurielMot : singulier}`;
}

// The first n text units, without splitting a surrogate pair.
export function debut(texte: string, n: number): string {
  if (texte.length <= n) return texte;
  const code = texte.charCodeAt(n - 1);
  return texte.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
}

import { describe, expect, it } from 'vitest';
import {
  abreger,
  citer,
  citerApresDeuxPoints,
  dateCourte,
  debut,
  heureCourte,
  libelleJour,
  pluriel,
  texteDuree,
  typo,
  typographier,
  typographierProse,
} from './typo';

const F = '\u202F';
const N = '\u00A0';

describe('typographier', () => {
  it.each([
    ['Prêt ?', `Prêt${F}?`],
    ['Vraiment ! Oui ; non', `Vraiment${F}! Oui${F}; non`],
    ['Attention : fin', `Attention${N}: fin`],
    ['Fin :', `Fin${N}:`],
    ['Il est 10 : 30', 'Il est 10 : 30'],
    ['http://127.0.0.1:8642', 'http://127.0.0.1:8642'],
    ['« oui »', `«${F}oui${F}»`],
    ["l'aide", 'l’aide'],
    ['5 min', `5${N}min`],
    ['5 minutes', '5 minutes'],
    ['50 %', `50${N}%`],
    ['12 €', `12${N}€`],
    ['3 Go libres', `3${N}Go libres`],
    ['9 h 05', `9${N}h 05`],
    ['20 ms, 3 s', `20${N}ms, 3${N}s`],
    ['2 sites', '2 sites'],
    [`déjà${F}?`, `déjà${F}?`],
  ])('%j', (entree, attendu) => {
    expect(typographier(entree)).toBe(attendu);
  });

  it('is idempotent, so native texts can pass through it twice', () => {
    const texte = "Qel ne répond pas (port 8642 : refus) ; « l'API » ? 5 min";
    expect(typographier(typographier(texte))).toBe(typographier(texte));
  });
});

describe('typographierProse', () => {
  it.each([
    ["l'aide d'aujourd'hui : prêt ?", `l’aide d’aujourd’hui${N}: prêt${F}?`],
    // Markup shown as text is kept whole, its content too.
    ["Voici : <script>document.title='SCRIPT'</script>", "Voici : <script>document.title='SCRIPT'</script>"],
    ['<b class="x">l\'aide</b>', '<b class="x">l\'aide</b>'],
    ["avant <!-- l'aide", "avant <!-- l'aide"],
    // Quotes that bound a string stay straight; a comparison is no tag.
    ["lancez print('a') puis title='x' ; fin", `lancez print('a') puis title='x'${F}; fin`],
    ["si a < b et b > c, c'est bon", 'si a < b et b > c, c’est bon'],
  ])('%j', (entree, attendu) => {
    expect(typographierProse(entree)).toBe(attendu);
  });
});

describe('typo', () => {
  it('converts the values and applies the rules to the whole text', () => {
    expect(typo`Valeur : ${null} et ${3} ?`).toBe(`Valeur${N}: null et 3${F}?`);
    expect(typo`Conversation « ${"l'essai"} » supprimée.`).toBe(`Conversation «${F}l’essai${F}» supprimée.`);
  });
});

describe('abreger', () => {
  it('collapses white space and cuts to exactly n units with an ellipsis', () => {
    expect(abreger('  un   deux\n\ttrois  ')).toBe('un deux trois');
    const long = 'x'.repeat(100);
    expect(abreger(long, 10)).toBe(`${'x'.repeat(9)}…`);
    expect(abreger(long, 10)).toHaveLength(10);
    expect(abreger('x'.repeat(10), 10)).toBe('x'.repeat(10));
    expect(abreger(null)).toBe('');
    expect(abreger(undefined)).toBe('');
  });
});

describe('dates', () => {
  it('writes short times with ordinary spaces', () => {
    expect(heureCourte(new Date(2025, 2, 3, 9, 5))).toBe('9 h 05');
    expect(heureCourte(new Date(2025, 2, 3, 14, 30))).toBe('14 h 30');
    expect(heureCourte(new Date(2025, 2, 3, 0, 0))).toBe('0 h 00');
  });

  it('names the days', () => {
    const maintenant = new Date(2025, 2, 5, 0, 1);
    expect(libelleJour(new Date(2025, 2, 5, 0, 0), maintenant)).toBe('Aujourd’hui');
    expect(libelleJour(new Date(2025, 2, 4, 23, 59), maintenant)).toBe('Hier');
    expect(libelleJour(new Date(2025, 2, 3, 12), maintenant)).toBe('Lundi 3 mars');
    expect(libelleJour(new Date(2025, 2, 9, 12), maintenant)).toBe('Dimanche 9 mars');
    expect(libelleJour(new Date(2025, 0, 1, 12), new Date(2026, 0, 5))).toBe('Mercredi 1 janvier 2025');
  });

  it('counts calendar days across a daylight-saving change', () => {
    // Europe/Paris moves to summer time on 30 March 2025: that day has 23 hours.
    expect(libelleJour(new Date(2025, 2, 30, 1), new Date(2025, 2, 31, 23))).toBe('Hier');
    expect(libelleJour(new Date(2025, 9, 26, 23), new Date(2025, 9, 27, 0, 30))).toBe('Hier');
  });

  it('writes short dates', () => {
    const maintenant = new Date(2025, 2, 5, 18);
    expect(dateCourte(new Date(2025, 2, 5, 9, 5), maintenant)).toBe('9 h 05');
    expect(dateCourte(new Date(2025, 2, 4, 9), maintenant)).toBe('Hier');
    expect(dateCourte(new Date(2025, 2, 3, 9), maintenant)).toBe('3 mars');
    // Another year says which one, as the day labels do: "11 nov." alone reads as this year.
    expect(dateCourte(new Date(2024, 0, 12, 9), maintenant)).toBe('12 janv. 2024');
    expect(dateCourte(new Date(2024, 1, 5, 9), maintenant)).toBe('5 févr. 2024');
    expect(dateCourte(new Date(2024, 11, 31, 23, 59), new Date(2025, 0, 2, 0, 1))).toBe('31 déc. 2024');
    expect(dateCourte(new Date(2024, 11, 31, 23, 59), new Date(2025, 0, 1, 0, 1))).toBe('Hier');
  });

  it('accepts milliseconds since 1970', () => {
    const d = new Date(2025, 5, 1, 8, 7);
    expect(heureCourte(d.getTime())).toBe('8 h 07');
  });
});

// An error text quoted after a colon follows on the sentence: no capital, unless a name or an acronym starts it.
describe('citer', () => {
  it.each([
    ['La connexion sécurisée a échoué.', 'la connexion sécurisée a échoué.'],
    ['À vérifier', 'à vérifier'],
    ['Qel a répondu 500 : panne', 'Qel a répondu 500 : panne'],
    ['SSH refuse la clé', 'SSH refuse la clé'],
    ['OpenRouter refuse la clé', 'OpenRouter refuse la clé'],
    ['HTTP 500', 'HTTP 500'],
    ['délai dépassé', 'délai dépassé'],
    ['', ''],
  ])('%j', (texte, attendu) => {
    expect(citer(texte)).toBe(attendu);
  });

  it.each([
    ['Vérification impossible : La connexion a échoué.', 'Vérification impossible : la connexion a échoué.'],
    ['Vérification impossible\u00a0: Le site ne répond pas', 'Vérification impossible\u00a0: le site ne répond pas'],
    ['Vérification impossible : Qel est introuvable', 'Vérification impossible : Qel est introuvable'],
    ['C’est la dernière version.', 'C’est la dernière version.'],
    ['Il est 10 : 30', 'Il est 10 : 30'],
  ])('after the colon of %j', (texte, attendu) => {
    expect(citerApresDeuxPoints(texte)).toBe(attendu);
  });
});

describe('texteDuree', () => {
  it.each([
    [0.5, 'moins d’une seconde'],
    [12, '12 s'],
    [59.6, '60 s'],
    [60, '1 min'],
    [65.4, '1 min 5 s'],
    [119.6, '2 min'],
    [-1, ''],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
  ])('%s', (s, attendu) => {
    expect(texteDuree(s)).toBe(attendu);
  });
});

describe('pluriel', () => {
  it('uses the singular up to 1', () => {
    expect(pluriel(0, 'tâche', 'tâches')).toBe('0 tâche');
    expect(pluriel(1, 'tâche', 'tâches')).toBe('1 tâche');
    expect(pluriel(1.5, 'tâche', 'tâches')).toBe('1.5 tâches');
    expect(pluriel(2, 'tâche', 'tâches')).toBe('2 tâches');
  });
});

describe('debut', () => {
  it('never splits a surrogate pair', () => {
    expect(debut('abc', 5)).toBe('abc');
    expect(debut('ab😀cd', 3)).toBe('ab');
    expect(debut('ab😀cd', 4)).toBe('ab😀');
  });
});

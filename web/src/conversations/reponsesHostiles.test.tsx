import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  analyserBlocs,
  analyserSuite,
  COLONNES_TABLE,
  ELEMENTS_PAR_BLOC,
  LIGNES_TABLE,
  MARQUES_PAR_PARTIE,
  PARTIE_EN_LIGNE,
  partiesEnLigne,
  travailAnalyse,
  type Analyse,
  type Bloc,
} from './analyseMarkdown';
import {
  BarriereTexte,
  BUDGET_SAISIE_MS,
  ENTIER_D_UN_COUP,
  PAS_AFFICHAGE,
  PAS_MAX,
  PLAFOND_LAYOUT_MS,
  TexteRiche,
  TRANCHE_ANALYSE_MS,
} from './TexteRiche';
import { annoncesNouvelles, nouveauSuivi } from './AnnoncesFil';
import { SAISIE_EN_COURS_MS, SAISIE_RECENTE_MS } from '../saisie';
import { texteALire } from '../lecture/texteLecture';
import type { ElementFil, Tache } from './formes';
import { retenirImages } from '../test/images';

// Answers of every shape the assistant could write: nesting of every kind, runs of every delimiter, alone and
// mixed. `n` scales them (the same shape, n times longer).
function corpus(n: number): [string, string][] {
  const r = (motif: string, fois: number) => motif.repeat(fois * n);
  const simples: [string, string][] = [
    ['emphases imbriquées', `${r('*a ', 2000)}${r('b*', 2000)}`],
    ['gras ouvert', `**${r('a*', 4000)}`],
    ['citations profondes', `${r('>', 1000)} au fond`],
    [
      'citations profondes ligne à ligne',
      Array.from({ length: 200 * n }, (_, i) => `${'>'.repeat(i + 1)} q${i}`).join('\n'),
    ],
    ['puces profondes', `${r('- ', 1000)}x`],
    ['numéros profonds', `${r('1. ', 1000)}y`],
    ['liste en retrait', Array.from({ length: 150 * n }, (_, i) => `${'  '.repeat(i)}- niveau${i}`).join('\n')],
    ['chevrons', `${r('<', 5000)} mot`],
    ['soulignés', `${r('_a __a ', 1000)}fin`],
    ['images ouvertes', `${r('![', 3000)}mot`],
    ['crochets', `${r('[', 3000)}mot${r(']', 3000)}`],
    ['accents graves', `${r('`', 3000)}mot ${r('`a', 1000)}`],
    ['étoiles mêlées', `${r('*a**a', 1000)}`],
    ['barrés', `${r('~~b ', 2000)}${r('c~~', 1000)}`],
    ['liens imbriqués', `${r('[l ', 500)}https://a.fr/x${r('](https://b.fr) ', 500)}`],
    ['ligne immense', r('mot ', 10000)],
    ['code inline', r('`c` ', 3000)],
  ];
  return [...simples, ['tout mêlé', simples.map(([, t]) => t.slice(0, 3000)).join('\n\n')]];
}

// What must be on screen of a text: its letters and digits, in order (markup may glue or split words: "a**a"
// shows as "aa" once the marks are read, as "a**a" once they are not), less the addresses a link hides in its
// tooltip and the numbers of numbered lists.
const lettres = (t: string) => t.replace(/[^\p{L}\p{N}]/gu, '');
const aMontrer = (t: string) => lettres(t.replace(/\]\([^)]*\)/g, '').replace(/\d+\. /g, ''));

// Where the letters of `texte` stop showing in `vu`, in order, or null when they all show.
function manquant(texte: string, vu: string): string | null {
  const attendues = aMontrer(texte);
  const vues = lettres(vu);
  let k = 0;
  for (let i = 0; i < attendues.length; i++) {
    k = vues.indexOf(attendues[i], k);
    if (k === -1) return `${attendues.slice(i, i + 20)}… (lettre ${i} sur ${attendues.length})`;
    k++;
  }
  return null;
}

// Elements drawn: what layout costs.
const elements = (racine: Element) => racine.querySelectorAll('*').length;

describe('answers of any shape', () => {
  let hote: HTMLElement | null = null;
  afterEach(() => {
    if (hote) render(null, hote);
    hote?.remove();
    hote = null;
    vi.unstubAllGlobals();
  });

  function montrer(texte: string) {
    hote = document.createElement('div');
    document.body.append(hote);
    render(<TexteRiche texte={texte} surLien={vi.fn()} />, hote);
    return hote.querySelector('.texte-riche')!;
  }

  // A text met whole longer than what is drawn at once is drawn over the next frames.
  async function montrerEntier(texte: string) {
    const racine = montrer(texte);
    await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 100_000 });
    return racine;
  }

  it.each(corpus(1))('%s: every word on screen, the tree bounded in depth and size', async (_, texte) => {
    const racine = await montrerEntier(texte);
    expect(manquant(texte, racine.textContent ?? '')).toBeNull();
    // Never deeper than a few levels of quotes, lists and styles, whatever the text nests.
    let profondeur = 0;
    for (let e: Element | null = racine.querySelector('*:not(:has(*))'); e && e !== racine; e = e.parentElement)
      profondeur++;
    const feuilles = [...racine.querySelectorAll('*:not(:has(*))')];
    const plusProfonde = Math.max(
      0,
      ...feuilles.map((f) => {
        let d = 0;
        for (let e: Element | null = f; e && e !== racine; e = e.parentElement) d++;
        return d;
      }),
    );
    expect(profondeur).toBeGreaterThanOrEqual(0);
    expect(plusProfonde).toBeLessThanOrEqual(40);
    expect(elements(racine)).toBeLessThanOrEqual(3 * ELEMENTS_PAR_BLOC + 200);
    // HTML stays its characters.
    expect(racine.querySelector('script, img, iframe, [href], [src]')).toBeNull();
  });

  it.each(corpus(1))('%s: read aloud and announced with its words, in one pass', (_, texte) => {
    const lu = texteALire(texte, 'reponse');
    // Markup the voice drops is no word; every word of the text is said.
    expect(manquant(texte.replace(/https?:\/\/\S+/g, ' '), lu)).toBeNull();
    const el = { type: 'qel', id: 'q', texte, enCours: false, runId: 'r' } as ElementFil;
    const suivi = nouveauSuivi();
    suivi.runs.add('r');
    const [annonce] = annoncesNouvelles([el], [{ runId: 'r', statut: 'terminee', cleFil: 'c' } as Tache], 'c', suivi);
    expect(annonce.length).toBeLessThan(1400);
  });

  it.each(corpus(1).filter(([nom]) => ['emphases imbriquées', 'ligne immense', 'chevrons', 'tout mêlé'].includes(nom)))(
    '%s: streamed, the parse reads each part a bounded number of times, the whole in proportion to its length',
    (_, motif) => {
      // Streamed in pieces of 2 000 characters: the inline parse's reading and the elements it makes, for a text
      // and the same four times longer.
      const travail = (texte: string) => {
        const avant = { ...travailAnalyse };
        let a: Analyse | null = null;
        for (let k = 2000; k < texte.length + 2000; k += 2000) a = analyserSuite(texte.slice(0, k), a, true);
        analyserSuite(texte, a, false);
        return {
          enLigne: travailAnalyse.enLigne - avant.enLigne,
          elements: travailAnalyse.elements - avant.elements,
        };
      };
      const court = travail(motif);
      const long = travail(corpus(4).find(([nom]) => nom === _)![1]);
      expect(long.enLigne / court.enLigne).toBeLessThan(5);
      expect(long.elements / Math.max(court.elements, 1)).toBeLessThan(5);
    },
  );

  it.each([
    ['crochets', `${'['.repeat(3000)}mot${']'.repeat(3000)}`],
    ['étoiles', `**${'a*'.repeat(4000)}`],
    ['prose', 'Un mot, puis un autre (entre parenthèses) et *un peu* de `code`.\n'.repeat(300)],
  ])('%s: read in parts of bounded size and marks, cut the same way as the text grows', (_, texte) => {
    const marques = (t: string) => t.replace(/[^*_~`[\]!<>()\\]/g, '').length;
    const parties = partiesEnLigne(texte);
    expect(parties.join('')).toBe(texte);
    for (const p of parties) {
      expect(p.length).toBeLessThanOrEqual(PARTIE_EN_LIGNE);
      expect(marques(p)).toBeLessThanOrEqual(MARQUES_PAR_PARTIE);
    }
    // Prose keeps parts of the full size; a run of marks is cut much shorter (its parse grows with its square).
    if (_ === 'prose') expect(parties[0].length).toBeGreaterThan((PARTIE_EN_LIGNE * 3) / 4);
    else expect(parties.length).toBeGreaterThan(texte.length / PARTIE_EN_LIGNE + 4);
    for (const k of [1000, 2345, 5000, 7777]) {
      const avant = partiesEnLigne(texte.slice(0, k));
      expect(parties.slice(0, avant.length - 1)).toEqual(avant.slice(0, -1));
    }
  });

  it('a streaming text caught up step by step ends with every word, as the same text met whole', async () => {
    const [, texte] = corpus(1).find(([nom]) => nom === 'tout mêlé')!;
    hote = document.createElement('div');
    document.body.append(hote);
    for (let k = 0; k < texte.length; k += 7000)
      render(<TexteRiche texte={texte.slice(0, k)} surLien={vi.fn()} enCours />, hote);
    render(<TexteRiche texte={texte} surLien={vi.fn()} />, hote);
    const racine = hote.querySelector('.texte-riche')!;
    await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 100_000 });
    expect(manquant(texte, racine.textContent ?? '')).toBeNull();
  });

  it('a long text met whole is drawn a step per frame too', async () => {
    const texte = 'Un mot, encore un.\n\n'.repeat(Math.ceil((2 * ENTIER_D_UN_COUP) / 20));
    const racine = montrer(texte);
    expect(racine.textContent!.length).toBeLessThan(ENTIER_D_UN_COUP);
    expect(racine.getAttribute('aria-busy')).toBe('true');
    await vi.waitFor(() => expect(racine.getAttribute('aria-busy')).toBeNull(), { timeout: 100_000 });
    expect(manquant(texte, racine.textContent ?? '')).toBeNull();
  });

  // Draws `texte` met whole, one frame at a time (the frames asked for are run by hand, at the time `quand` says),
  // until it is whole: the length shown after each frame, and each frame's step.
  async function etapes(texte: string, images: FrameRequestCallback[], quand: () => number) {
    const racine = montrer(texte);
    const longueurs = [0, racine.textContent!.length];
    while (racine.getAttribute('aria-busy') === 'true') {
      for (const f of images.splice(0)) f(quand());
      await vi.waitFor(() => expect(images.length > 0 || racine.getAttribute('aria-busy') === null).toBe(true), {
        timeout: 20_000,
      });
      longueurs.push(racine.textContent!.length);
    }
    return { racine, longueurs, pas: longueurs.slice(1).map((n, i) => n - longueurs[i]) };
  }

  it('steps that cost nothing to draw (what they add is not shown yet, a clock that stands still) grow the next one at most twofold', async () => {
    const images = retenirImages();
    vi.spyOn(performance, 'now').mockReturnValue(0);
    try {
      const { pas } = await etapes('Un mot, encore un.\n\n'.repeat(10_000), images, () => 0);
      for (let i = 1; i < pas.length - 1; i++) expect(pas[i]).toBeLessThanOrEqual(2 * pas[i - 1] + 20);
      expect(Math.max(...pas)).toBeLessThanOrEqual(PAS_MAX);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('a text catching up leaves the frames after a key to what was typed, and goes on once typing stops', async () => {
    const images = retenirImages();
    let t = 1_000_000;
    vi.spyOn(performance, 'now').mockImplementation(() => t);
    try {
      const racine = montrer('Un mot, encore un.\n\n'.repeat(5_000));
      const image = async () => {
        t += 16;
        for (const f of images.splice(0)) f(t);
        await vi.waitFor(() => expect(images.length).toBeGreaterThan(0), { timeout: 20_000 });
      };
      await image();
      const avant = racine.textContent!.length;
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
      for (let k = 0; k < (SAISIE_RECENTE_MS - 20) / 16; k++) await image();
      expect(racine.textContent!.length).toBe(avant);
      for (let k = 0; k < 3; k++) await image();
      expect(racine.textContent!.length).toBeGreaterThan(avant);
    } finally {
      // The key is forgotten by the tests after this one.
      t = -1e12;
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
      vi.restoreAllMocks();
    }
  });

  it('a text catching up while the user types draws short steps, and large ones again once typing stops', async () => {
    const images = retenirImages();
    // Each frame is 16 ms; laying out a character not laid out before costs 4 µs more.
    const ms = 0.004;
    let t = 1_000_000;
    let disposes = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => t);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      const n = this.textContent?.length ?? 0;
      t += Math.max(0, n - disposes) * ms;
      disposes = Math.max(disposes, n);
      return 0;
    });
    const touche = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    try {
      const racine = montrer('Un mot, encore un.\n\n'.repeat(25_000));
      // The steps of `n` frames (a key before each, if `frappe`).
      const pas = async (n: number, frappe = false) => {
        const r: number[] = [];
        for (let k = 0; k < n; k++) {
          if (frappe) touche();
          const avant = racine.textContent!.length;
          t += 16;
          for (const f of images.splice(0)) f(t);
          await vi.waitFor(() => expect(images.length > 0 || racine.getAttribute('aria-busy') === null).toBe(true), {
            timeout: 20_000,
          });
          r.push(racine.textContent!.length - avant);
        }
        return r;
      };
      const libre = Math.max(...(await pas(12)));
      expect(libre).toBeGreaterThan(3 * PAS_AFFICHAGE);
      // Keys a little apart: each one's frames are its own; the steps drawn between keys stay within a short frame.
      const court = Math.max(PAS_AFFICHAGE, BUDGET_SAISIE_MS / ms) + 64;
      for (let k = 0; k < 6; k++) {
        touche();
        const entre = await pas(Math.ceil((SAISIE_RECENTE_MS + 100) / 16));
        expect(Math.max(...entre)).toBeLessThanOrEqual(court);
        expect(entre.some((p) => p > 0)).toBe(true);
      }
      // Typing stopped: the steps grow back.
      t += SAISIE_EN_COURS_MS;
      expect(Math.max(...(await pas(8)))).toBeGreaterThan(court);
      expect(racine.getAttribute('aria-busy')).toBe('true');
    } finally {
      // The key is forgotten by the tests after this one.
      t = -1e12;
      touche();
      vi.restoreAllMocks();
    }
  });

  it.each([
    ['slow to lay out (thousands of emphases)', 0.004, 60_000],
    // Long enough for an eighth of it to pass the largest step.
    ['quick to lay out (a line of words)', 0.0001, PAS_MAX * 3],
  ])('a long block %s: its steps are as large as its layout allows, an eighth of it at most', async (_, ms, mots) => {
    const images = retenirImages();
    // The clock moves only while the engine lays out, by the characters it has not laid out before.
    let horloge = 0;
    let disposes = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => horloge);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      const n = this.textContent?.length ?? 0;
      horloge += Math.max(0, n - disposes) * ms;
      disposes = Math.max(disposes, n);
      return 0;
    });
    try {
      const texte = 'mot '.repeat(mots);
      const { racine, longueurs, pas } = await etapes(texte, images, () => horloge);
      expect(manquant(texte, racine.textContent ?? '')).toBeNull();
      const plafond = PLAFOND_LAYOUT_MS / ms;
      if (plafond < PAS_MAX) {
        // No frame laid out past its budget; no step below a thirty-second of what is shown (linear in all).
        for (const p of pas.slice(1, -1)) expect(p).toBeLessThanOrEqual(plafond + 4);
        for (let i = 1; i < pas.length - 1; i++) expect(pas[i]).toBeGreaterThanOrEqual(longueurs[i] / 32 - 4);
      } else expect(Math.max(...pas)).toBeGreaterThan(PAS_MAX);
    } finally {
      vi.restoreAllMocks();
    }
  });

  // Every kind of block, a paragraph of several parts, a table, then definitions a bracket written before uses.
  const riche =
    `# Titre\n\n${'Un **mot** et *un autre*, [lien](https://a.fr) ; '.repeat(30)}\n\n- a **b**\n- c\n  > cité *x*\n\n` +
    `| a | b |\n|:-|-:|\n${'| **1** | `2` |\n'.repeat(30)}\n\`\`\`\ncode\n\`\`\`\n\n${'_fin_ '.repeat(200)}\n\n` +
    `[a][r] et [b][s]\n\n${'Du texte, **gras** et [c][r].\n\n'.repeat(20)}[r]: https://r.fr\n[s]: https://s.fr\n`;

  it.each([
    ['tout mêlé', corpus(1).find(([nom]) => nom === 'tout mêlé')![1], 1499],
    ['blocs de toutes sortes', riche, 61],
  ])('%s: read a part at a time, cut anywhere, each state ends as the whole parse', (_, texte, piece) => {
    // The time given is always spent: each parse reads one part not read before, and leaves the rest.
    const finir = (t: string, a: Analyse | null, enCours: boolean) => {
      let r = a;
      for (let n = 0; r === a || r!.inachevee; n++) {
        expect(n).toBeLessThan(5000);
        const lu = travailAnalyse.enLigne;
        r = analyserSuite(t, r, enCours, () => true);
        expect(travailAnalyse.enLigne - lu).toBeLessThanOrEqual(PARTIE_EN_LIGNE);
      }
      return r!;
    };
    let a: Analyse | null = null;
    let coupees = 0;
    for (let k = piece; k < texte.length; k += piece) {
      const partie = texte.slice(0, k);
      const premiere = analyserSuite(partie, a, true, () => true);
      if (premiere.inachevee) coupees++;
      a = finir(partie, premiere, true);
      expect(a.blocs).toEqual(analyserSuite(partie, null, true).blocs);
    }
    expect(coupees).toBeGreaterThan(0);
    expect(finir(texte, a, false).blocs).toEqual(analyserBlocs(texte));
    // The text also grows while a parse is unfinished (its pieces arrive faster than it is read).
    let b: Analyse | null = null;
    for (let k = piece; k < texte.length; k += piece) b = analyserSuite(texte.slice(0, k), b, true, () => true);
    expect(b!.inachevee).toBe(true);
    expect(finir(texte, b, false).blocs).toEqual(analyserBlocs(texte));
  });

  it('a text read over several frames shows every word meanwhile, then as when read at once', async () => {
    // Drawn whole at once, read a part a frame.
    const texte = corpus(1)
      .find(([nom]) => nom === 'tout mêlé')![1]
      .slice(0, ENTIER_D_UN_COUP);
    const images = retenirImages();
    let horloge = 0;
    const temps = vi.spyOn(performance, 'now').mockImplementation(() => (horloge += TRANCHE_ANALYSE_MS));
    try {
      const racine = montrer(texte);
      let images_ = 0;
      while (racine.getAttribute('aria-busy') === 'true') {
        expect(manquant(texte, racine.textContent ?? '')).toBeNull();
        for (const f of images.splice(0)) f(performance.now());
        images_++;
        await vi.waitFor(() => expect(images.length > 0 || racine.getAttribute('aria-busy') === null).toBe(true), {
          timeout: 20_000,
        });
      }
      expect(images_).toBeGreaterThan(1);
      // Read at once: the clock never says the time is spent.
      temps.mockImplementation(() => 0);
      const entier = document.createElement('div');
      render(<TexteRiche texte={texte} surLien={vi.fn()} />, entier);
      expect(racine.innerHTML).toBe(entier.querySelector('.texte-riche')!.innerHTML);
      render(null, entier);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('a long list read more slowly than it is drawn: what is shown waits for its reading, each frame parses its own part', async () => {
    const texte = Array.from({ length: 2000 }, (_, i) => `- élément ${i} de la liste\n`).join('');
    const images = retenirImages();
    // Every parse spends its time on its first kilobyte of inline text, and leaves the rest for the next frame.
    let horloge = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (horloge += TRANCHE_ANALYSE_MS));
    try {
      // Met whole, and longer than is drawn at once: caught up from its start, as while it streams.
      const racine = montrer(texte);
      const lectures: number[] = [];
      const ecrits: number[] = [];
      while (racine.getAttribute('aria-busy') === 'true') {
        const lus = travailAnalyse.blocs;
        for (const f of images.splice(0)) f(horloge);
        await vi.waitFor(() => expect(images.length > 0 || racine.getAttribute('aria-busy') === null).toBe(true), {
          timeout: 20_000,
        });
        lectures.push(travailAnalyse.blocs - lus);
        ecrits.push([...racine.querySelectorAll('.brut')].reduce((n, e) => n + e.textContent!.length, 0));
      }
      expect(manquant(texte, racine.textContent ?? '')).toBeNull();
      expect(racine.querySelector('.brut')).toBeNull();
      // Neither what a frame parses nor what it shows as written grows with the items drawn before it: about a
      // step each (at their smallest, this clock making every character seem slow to draw).
      expect(Math.max(...lectures), `lu par image : ${lectures.join(', ')}`).toBeLessThanOrEqual(2 * PAS_AFFICHAGE);
      expect(Math.max(...ecrits), `écrit par image : ${ecrits.join(', ')}`).toBeLessThanOrEqual(2 * PAS_AFFICHAGE);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('a huge table shows its first rows and the count, then the next rows on demand', async () => {
    const rangees = 1000;
    const texte = `| n | carré |\n|--:|--:|\n${Array.from({ length: rangees }, (_, i) => `| r${i} | ${i * i} |`).join('\n')}\n\nfin`;
    const racine = await montrerEntier(texte);
    const lignes = () => racine.querySelectorAll('tbody tr').length;
    expect(lignes()).toBe(LIGNES_TABLE);
    const reste = racine.querySelector('.reste-table')!;
    expect(reste.textContent).toContain(`Encore ${rangees - LIGNES_TABLE} lignes.`);
    expect(racine.lastElementChild!.lastElementChild!.lastElementChild!.textContent).toBe('fin');
    (reste.querySelector('button') as HTMLButtonElement).click();
    return vi.waitFor(
      () => {
        expect(lignes()).toBe(2 * LIGNES_TABLE);
        const derniere = racine.querySelectorAll('tbody tr')[2 * LIGNES_TABLE - 1];
        expect(
          [...derniere.querySelectorAll('td')].map((c) => [c.textContent, (c as HTMLElement).style.textAlign]),
        ).toEqual([
          [`r${2 * LIGNES_TABLE - 1}`, 'right'],
          [String((2 * LIGNES_TABLE - 1) ** 2), 'right'],
        ]);
        expect(racine.querySelector('.reste-table')!.textContent).toContain(
          `Encore ${rangees - 2 * LIGNES_TABLE} lignes.`,
        );
      },
      { timeout: 20_000 },
    );
  });

  it('a huge table being written reads only its new lines at each step, and ends as when parsed whole', () => {
    const table = (rangees: number, suite: string) =>
      `Avant.\n\n| n | carré |\n|--:|:-|\n${Array.from({ length: rangees }, (_, i) => `| r${i} | ${i * i} |`).join('\n')}${suite}`;
    const resume = (b: readonly Bloc[]) =>
      b.map((x) => (x.type === 'table' ? `table ${x.lignes.length}+${x.reste?.lignes ?? 0}` : x.type));
    // Streamed in pieces cut anywhere (in a row, before its end, between a row and the next): the block parser's
    // reading, for a table and one four times longer; and each state against the same text parsed whole.
    const diffuser = (texte: string, comparer: boolean) => {
      const avant = travailAnalyse.blocs;
      let a: Analyse | null = null;
      for (let k = 97; k < texte.length + 97; k += 97) {
        const partie = texte.slice(0, k);
        a = analyserSuite(partie, a, true);
        if (comparer)
          expect(resume(a.blocs), partie.slice(-30)).toEqual(resume(analyserSuite(partie, null, true).blocs));
      }
      a = analyserSuite(texte, a, false);
      return { a, travail: travailAnalyse.blocs - avant };
    };
    const court = diffuser(table(1000, '\n\nAprès, **gras**.'), true);
    expect(resume(court.a.blocs)).toEqual(['p', `table ${LIGNES_TABLE}+${1000 - LIGNES_TABLE}`, 'p']);
    const long = diffuser(table(4000, ''), false);
    expect(resume(long.a.blocs)).toEqual(['p', `table ${LIGNES_TABLE}+${4000 - LIGNES_TABLE}`]);
    expect(long.travail / court.travail).toBeLessThan(6);
    // The rows kept as written are those of the whole parse, drawn on demand.
    const entier = analyserBlocs(table(4000, ''))[1];
    const fin = long.a.blocs[1];
    expect(fin.type === 'table' && fin.reste?.texte.trim()).toBe(entier.type === 'table' && entier.reste?.texte.trim());
  });

  it.each([
    ['definitions first, used after', '', true],
    ['a bracket written before them', '[l1] plus haut.\n\n', false],
  ])('%s: the links resolve, the text read whole again at its end only when needed', (_, debut, partiel) => {
    const texte = `${debut}${Array.from({ length: 2000 }, (_, i) => `[l${i}]: https://a.fr/${i}\n`).join('')}\n[l1] et [l1999]`;
    let a: Analyse | null = null;
    for (let k = 1000; k < texte.length + 1000; k += 1000) a = analyserSuite(texte.slice(0, k), a, true);
    const avant = travailAnalyse.blocs;
    a = analyserSuite(texte, a, false);
    expect(travailAnalyse.blocs - avant < texte.length / 2).toBe(partiel);
    const liens = (b: readonly Bloc[]) =>
      b.flatMap((x) => (x.type === 'p' ? x.contenu.filter((n) => n.type === 'lien').map((n) => n.adresse) : []));
    expect(liens(a.blocs)).toEqual(liens(analyserBlocs(texte)));
    expect(liens(a.blocs)).toEqual(
      debut ? ['https://a.fr/1', 'https://a.fr/1', 'https://a.fr/1999'] : ['https://a.fr/1', 'https://a.fr/1999'],
    );
  });

  it('a table of more columns than are drawn shows as its lines, with every word', () => {
    const table = (n: number) =>
      `|${Array.from({ length: n }, (_, i) => ` c${i} |`).join('')}\n|${'---|'.repeat(n)}\n|${' v |'.repeat(n)}`;
    expect(analyserBlocs(table(COLONNES_TABLE))[0].type).toBe('table');
    const texte = table(COLONNES_TABLE + 1);
    expect(analyserBlocs(texte)[0].type).toBe('p');
    expect(manquant(texte, montrer(texte).textContent ?? '')).toBeNull();
    // While it streams, its first row is not drawn as a table of as many columns either.
    const enCours = analyserSuite(texte.split('\n')[0], null, true);
    expect(enCours.blocs[0].type).toBe('p');
  });

  it('an answer that fails to draw shows as its characters with a note, and the others draw', async () => {
    vi.stubGlobal('__QEL_ECHEC_RENDU_TEST__', 'PANNE');
    Object.defineProperty(navigator, 'webdriver', { value: true, configurable: true });
    try {
      hote = document.createElement('div');
      document.body.append(hote);
      const montre = (texte: string) => (
        <BarriereTexte texte={texte}>
          <TexteRiche texte={texte} surLien={vi.fn()} />
        </BarriereTexte>
      );
      render(
        <>
          {montre('**avant**')}
          {montre('# PANNE\n\n<b>x</b> *y*')}
          {montre('**après**')}
        </>,
        hote,
      );
      await vi.waitFor(() => expect(hote!.querySelector('.texte-secours')).not.toBeNull(), { timeout: 20_000 });
      const textes = [...hote.querySelectorAll(':scope > .texte-riche')];
      expect(textes.map((t) => t.querySelector('strong')?.textContent ?? null)).toEqual(['avant', null, 'après']);
      expect(textes[1].classList.contains('texte-secours')).toBe(true);
      expect(textes[1].textContent).toContain('# PANNE\n\n<b>x</b> *y*');
      expect(textes[1].querySelector('b, h2')).toBeNull();
      expect(textes[1].querySelector('.note-secours')).not.toBeNull();
    } finally {
      Object.defineProperty(navigator, 'webdriver', { value: false, configurable: true });
    }
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Pont } from '../pont';
import type { CapacitesVoix } from '../types';
import {
  arreterLecture,
  capacitesVoixEnCache,
  lireAVoixHaute,
  lireEtat,
  pauseLecture,
  reprendreLecture,
  voixFrancaise,
  type OptionsLecture,
} from './lecture';

// A sound that plays until the test ends it.
class FauxAudio {
  static tous: FauxAudio[] = [];
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  joue = 0;
  constructor(public src: string) {
    FauxAudio.tous.push(this);
  }
  play() {
    this.joue++;
    return Promise.resolve();
  }
  pause() {}
  removeAttribute() {}
}

class FauxEnonce {
  lang = '';
  voice: unknown = null;
  rate = 1;
  onend: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public text: string) {}
}

const dits: FauxEnonce[] = [];
let voix: { name: string; lang: string; default: boolean }[] = [];
const synthese = {
  speak: vi.fn((e: FauxEnonce) => dits.push(e)),
  cancel: vi.fn(),
  pause: vi.fn(),
  resume: vi.fn(),
  getVoices: () => voix,
  addEventListener: vi.fn(),
  removeEventListener: vi.fn(),
};

let liberees: string[] = [];
let numero = 0;

beforeEach(() => {
  FauxAudio.tous = [];
  dits.length = 0;
  voix = [];
  liberees = [];
  vi.stubGlobal('Audio', FauxAudio);
  vi.stubGlobal('speechSynthesis', synthese);
  vi.stubGlobal('SpeechSynthesisUtterance', FauxEnonce);
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:app://localhost/${numero++}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((a) => void liberees.push(a));
});
afterEach(() => {
  arreterLecture();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const tours = async (n = 5) => {
  for (let i = 0; i < n; i++) await Promise.resolve();
};
const etat = lireEtat;
const qel: CapacitesVoix = { qel: true, fournisseur: 'edge', disponible: true };

// Answers one promise per call, settled by the test.
function pontVoix() {
  const attentes: { texte: string; resoudre: (o: ArrayBuffer) => void; rejeter: (e: unknown) => void }[] = [];
  const synthetiserVoix = vi.fn(
    (texte: string) => new Promise<ArrayBuffer>((resoudre, rejeter) => attentes.push({ texte, resoudre, rejeter })),
  );
  return { pont: { synthetiserVoix } as unknown as Pont, attentes, synthetiserVoix };
}

const options = (modif: Partial<OptionsLecture> = {}): OptionsLecture => ({
  id: 'qel-1',
  texte: 'Bonjour.',
  genre: 'reponse',
  capacites: qel,
  source: 'qel',
  vitesse: 1.2,
  ...modif,
});

// Three pieces of Qel's voice: two sentences of 400 characters and one of 300 within the 1,200 read in one go.
const troisMorceaux = `${'a'.repeat(399)}. ${'b'.repeat(399)}. ${'c'.repeat(299)}.`;

describe('reading with Qel’s voice', () => {
  it('asks the next piece when the current one arrives, and releases each sound once played', async () => {
    const { pont, attentes, synthetiserVoix } = pontVoix();
    const fin = lireAVoixHaute(pont, options({ texte: troisMorceaux }));
    expect(etat()).toEqual({ id: 'qel-1', statut: 'chargement', source: null, suite: null });
    expect(synthetiserVoix).toHaveBeenCalledTimes(1);
    expect(synthetiserVoix).toHaveBeenCalledWith(`${'a'.repeat(399)}.`, 1.2);

    attentes[0].resoudre(new ArrayBuffer(4));
    await tours();
    expect(synthetiserVoix).toHaveBeenCalledTimes(2);
    expect(etat()).toMatchObject({ statut: 'lecture', source: 'qel' });
    expect(FauxAudio.tous).toHaveLength(1);
    expect(FauxAudio.tous[0].joue).toBe(1);

    attentes[1].resoudre(new ArrayBuffer(4));
    await tours();
    expect(FauxAudio.tous).toHaveLength(1);
    FauxAudio.tous[0].onended!();
    await tours();
    expect(liberees).toEqual([FauxAudio.tous[0].src]);
    expect(FauxAudio.tous).toHaveLength(2);
    expect(synthetiserVoix).toHaveBeenCalledTimes(3);

    attentes[2].resoudre(new ArrayBuffer(4));
    FauxAudio.tous[1].onended!();
    await tours();
    FauxAudio.tous[2].onended!();
    await fin;
    expect(etat()).toEqual({ id: null, statut: 'arret', source: null, suite: null });
    expect(liberees).toHaveLength(3);
    expect(synthese.speak).not.toHaveBeenCalled();
  });

  it('goes on with the computer’s voice from the first piece not fully played', async () => {
    const { pont, attentes } = pontVoix();
    const surRemplacement = vi.fn();
    const fin = lireAVoixHaute(pont, options({ texte: troisMorceaux, surRemplacement }));
    attentes[0].resoudre(new ArrayBuffer(4));
    await tours();
    attentes[1].rejeter('La voix de Qel a échoué : quota.');
    FauxAudio.tous[0].onended!();
    await tours();
    expect(surRemplacement).toHaveBeenCalledExactlyOnceWith('La voix de Qel a échoué : quota.');
    // The rest goes out in the computer's shorter pieces.
    expect(dits.map((d) => d.text).join('')).toBe(`${'b'.repeat(399)}.${'c'.repeat(299)}.`);
    expect(dits.every((d) => d.lang === 'fr-FR' && d.rate === 1.2)).toBe(true);
    expect(etat()).toMatchObject({ statut: 'lecture', source: 'systeme' });
    dits[dits.length - 1].onend!();
    await fin;
    expect(etat().statut).toBe('arret');
  });

  it('falls back when the web view cannot play the sound', async () => {
    const { pont, attentes } = pontVoix();
    const surRemplacement = vi.fn();
    const fin = lireAVoixHaute(pont, options({ surRemplacement }));
    attentes[0].resoudre(new ArrayBuffer(4));
    await tours();
    FauxAudio.tous[0].onerror!();
    await tours();
    expect(surRemplacement).toHaveBeenCalledWith('Ce son ne peut pas être lu ici.');
    expect(dits.map((d) => d.text)).toEqual(['Bonjour.']);
    dits[0].onend!();
    await fin;
    expect(liberees).toEqual([FauxAudio.tous[0].src]);
  });

  it.each([
    ['an unreachable gateway', true, 'Qel ne répond pas.', 'Qel ne répond pas.'],
    ['no speech synthesis to fall back on', false, 'Voix de Qel indisponible : x', 'Voix de Qel indisponible : x'],
  ])('stops with the failure on %s', async (_cas, avecSynthese, echec, attendu) => {
    if (!avecSynthese) vi.stubGlobal('speechSynthesis', undefined);
    const { pont, attentes } = pontVoix();
    const fin = lireAVoixHaute(pont, options());
    attentes[0].rejeter(echec);
    await expect(fin).rejects.toBe(attendu);
    expect(etat().statut).toBe('arret');
    expect(dits).toHaveLength(0);
  });

  it('ignores a late answer of an earlier reading, and releases every sound on stop', async () => {
    const { pont, attentes } = pontVoix();
    void lireAVoixHaute(pont, options({ id: 'premiere' }));
    const seconde = lireAVoixHaute(pont, options({ id: 'seconde', texte: troisMorceaux }));
    attentes[0].resoudre(new ArrayBuffer(4));
    await tours();
    expect(FauxAudio.tous).toHaveLength(0);
    expect(etat()).toMatchObject({ id: 'seconde', statut: 'chargement' });

    attentes[1].resoudre(new ArrayBuffer(4));
    await tours();
    const adresse = FauxAudio.tous[0].src;
    arreterLecture();
    await seconde;
    expect(liberees).toContain(adresse);
    expect(etat()).toEqual({ id: null, statut: 'arret', source: null, suite: null });
    // The next piece's answer, asked before the stop, changes nothing.
    attentes[2].resoudre(new ArrayBuffer(4));
    await tours();
    expect(FauxAudio.tous).toHaveLength(1);
  });

  it('keeps the first piece unstarted when paused while it loads', async () => {
    const { pont, attentes } = pontVoix();
    const fin = lireAVoixHaute(pont, options());
    pauseLecture();
    expect(etat().statut).toBe('pause');
    attentes[0].resoudre(new ArrayBuffer(4));
    await tours();
    expect(FauxAudio.tous[0].joue).toBe(0);
    expect(etat()).toMatchObject({ statut: 'pause', source: 'qel' });
    reprendreLecture();
    expect(FauxAudio.tous[0].joue).toBe(1);
    expect(etat().statut).toBe('lecture');
    FauxAudio.tous[0].onended!();
    await fin;
  });
});

describe('reading with the computer’s voice', () => {
  it('reads without any speech command when Qel’s voice is not known, and offers the rest', async () => {
    const { pont, synthetiserVoix } = pontVoix();
    const texte = `${'Une phrase assez longue pour compter. '.repeat(50)}`;
    for (const capacites of [null, { qel: false, fournisseur: null, disponible: false }]) {
      dits.length = 0;
      const fin = lireAVoixHaute(pont, options({ texte, capacites, genre: 'sortie' }));
      expect(etat()).toMatchObject({ statut: 'lecture', source: 'systeme' });
      expect(dits.every((d) => d.text.length <= 280)).toBe(true);
      dits[dits.length - 1].onend!();
      await fin;
      expect(etat().id).toBe('qel-1');
      expect(etat().suite!.length).toBeGreaterThan(0);
      expect(dits.map((d) => d.text).join(' ').length + etat().suite!.length + 1).toBe(texte.trim().length);
    }
    expect(synthetiserVoix).not.toHaveBeenCalled();

    // "Lire la suite" reads the rest as it is, and offers nothing more.
    const suite = etat().suite!;
    dits.length = 0;
    const fin = lireAVoixHaute(pont, options({ texte: suite, genre: 'suite', source: 'systeme' }));
    expect(dits.map((d) => d.text).join(' ')).toBe(suite);
    dits[dits.length - 1].onend!();
    await fin;
    expect(etat()).toEqual({ id: null, statut: 'arret', source: null, suite: null });
  });

  it('says plainly when this computer has no voice', async () => {
    vi.stubGlobal('speechSynthesis', undefined);
    const { pont } = pontVoix();
    await expect(lireAVoixHaute(pont, options({ capacites: null }))).rejects.toThrow(
      'Aucune voix n’est disponible sur cet ordinateur.',
    );
    expect(etat().statut).toBe('arret');
  });

  it.each([
    [
      'the default fr-FR voice',
      [
        ['a', 'en-US', true],
        ['b', 'fr-FR', false],
        ['c', 'fr-FR', true],
      ],
      'c',
    ],
    [
      'the first fr-FR voice',
      [
        ['a', 'fr-CA', false],
        ['b', 'fr-FR', false],
        ['c', 'fr-FR', false],
      ],
      'b',
    ],
    [
      'any French voice',
      [
        ['a', 'en-GB', true],
        ['b', 'FR-be', false],
      ],
      'b',
    ],
    ['none', [['a', 'en-GB', true]], null],
  ] as const)('picks %s', (_cas, liste, attendu) => {
    voix = liste.map(([name, lang, d]) => ({ name, lang, default: d }));
    expect(voixFrancaise()?.name ?? null).toBe(attendu);
  });
});

describe('capacitesVoixEnCache', () => {
  it('asks again after a minute or when the connection changes, and keeps a failure as no voice', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const capacitesVoix = vi.fn(async () => qel);
      const pont = { capacitesVoix } as unknown as Pont;
      expect(await capacitesVoixEnCache(pont, 'local::prete')).toEqual(qel);
      vi.advanceTimersByTime(59_000);
      await capacitesVoixEnCache(pont, 'local::prete');
      expect(capacitesVoix).toHaveBeenCalledTimes(1);
      await capacitesVoixEnCache(pont, 'ssh:moi@serveur:prete');
      expect(capacitesVoix).toHaveBeenCalledTimes(2);
      vi.advanceTimersByTime(61_000);
      capacitesVoix.mockRejectedValueOnce('Qel ne répond pas.');
      expect(await capacitesVoixEnCache(pont, 'ssh:moi@serveur:prete')).toEqual({
        qel: false,
        fournisseur: null,
        disponible: false,
      });
      await capacitesVoixEnCache(pont, 'ssh:moi@serveur:prete');
      expect(capacitesVoix).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });
});

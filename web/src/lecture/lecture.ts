// Reading aloud: one reading at a time in the whole page, with Qel's voice (pieces synthesised by the gateway)
// or the computer's, and the state every voice control shows.
import { useEffect, useState } from 'preact/hooks';
import { creerMagasin } from '../magasin';
import { depot, useDepot } from '../depot';
import type { Pont } from '../pont';
import { texteErreur } from '../pont';
import { toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import type { CapacitesVoix, EtatQel, SourceVoix } from '../types';
import { couperLecture, decouperPhrases, limiteLecture, texteALire, type GenreLecture } from './texteLecture';

// What is being read aloud: a thread element, a tool output or the voice trial; `suite` is the text left for
// "Lire la suite".
export interface EtatLecture {
  id: string | null;
  statut: 'arret' | 'chargement' | 'lecture' | 'pause';
  source: SourceVoix | null;
  suite: string | null;
}

export const lectureArretee: EtatLecture = { id: null, statut: 'arret', source: null, suite: null };

// Apart from the page's store: the speakers of a long thread hear of the reading alone, never of the thread's
// changes.
const lecture = creerMagasin<EtatLecture>(lectureArretee);

export const majLecture = (changements: Partial<EtatLecture>): void => lecture.changer(changements);
export const lireEtat = lecture.lire;
export const useLecture = (): EtatLecture => lecture.use((l) => l);
// The reading when it is the one of `id`, else null.
export const useLectureDe = (id: string): EtatLecture | null => lecture.use((l) => (l.id === id ? l : null));

export const aucuneVoixQel: CapacitesVoix = { qel: false, fournisseur: null, disponible: false };

// Failures of Qel's voice after which the computer's voice goes on with the rest.
export const erreursVoixServeur = [
  'Voix de Qel indisponible',
  'La voix de Qel a échoué',
  'Ce son ne peut pas être lu ici',
];

const SON_ILLISIBLE = 'Ce son ne peut pas être lu ici.';
const AUCUNE_VOIX = 'Aucune voix n’est disponible sur cet ordinateur.';
const MORCEAU_QEL = 600;
const MORCEAU_SYSTEME = 280;

// The number of the reading under way: every start and every stop takes a new one, and a step of an older
// reading gives up when it sees it.
let lectureCourante = 0;
let audioCourant: HTMLAudioElement | null = null;
let finAudio: (() => void) | null = null;
let finParole: (() => void) | null = null;
let adresses: string[] = [];

function liberer(adresse: string): void {
  URL.revokeObjectURL(adresse);
  adresses = adresses.filter((a) => a !== adresse);
}

export function syntheseDisponible(): boolean {
  return typeof speechSynthesis !== 'undefined' && typeof SpeechSynthesisUtterance !== 'undefined';
}

export function voixFrancaise(): SpeechSynthesisVoice | null {
  if (!syntheseDisponible()) return null;
  const voix = speechSynthesis.getVoices();
  return (
    voix.find((v) => v.lang === 'fr-FR' && v.default) ??
    voix.find((v) => v.lang === 'fr-FR') ??
    voix.find((v) => v.lang.toLowerCase().startsWith('fr')) ??
    null
  );
}

// The voice list of a web view may fill a moment after the page starts.
export function attendreVoixFrancaise(): Promise<SpeechSynthesisVoice | null> {
  if (!syntheseDisponible()) return Promise.resolve(null);
  if (speechSynthesis.getVoices().length > 0) return Promise.resolve(voixFrancaise());
  return new Promise((resoudre) => {
    const finir = () => {
      clearTimeout(minuteur);
      speechSynthesis.removeEventListener('voiceschanged', finir);
      resoudre(voixFrancaise());
    };
    const minuteur = setTimeout(finir, 1500);
    speechSynthesis.addEventListener('voiceschanged', finir);
  });
}

// Plays one piece; a piece that arrives while paused waits, unstarted, for "Reprendre".
function jouerOctets(octets: ArrayBuffer, numero: number): Promise<void> {
  return new Promise((resoudre, rejeter) => {
    const adresse = URL.createObjectURL(new Blob([octets]));
    adresses.push(adresse);
    const audio = new Audio(adresse);
    audioCourant = audio;
    const finir = (echec?: Error) => {
      if (finAudio === finir) finAudio = null;
      if (audioCourant === audio) audioCourant = null;
      audio.onended = audio.onerror = null;
      liberer(adresse);
      if (echec) rejeter(echec);
      else resoudre();
    };
    finAudio = finir;
    audio.onended = () => finir();
    audio.onerror = () => finir(new Error(SON_ILLISIBLE));
    if (lireEtat().statut !== 'pause' && numero === lectureCourante) {
      audio.play().catch((erreur: unknown) => {
        // A pause pressed while the start was pending is not a failure.
        if (!(erreur instanceof DOMException && erreur.name === 'AbortError')) finir(new Error(SON_ILLISIBLE));
      });
    }
  });
}

// Pieces of Qel's voice in order; the next one is asked for as soon as the current one's sound is there.
async function jouerServeur(
  p: Pont,
  morceaux: readonly string[],
  vitesse: number,
  numero: number,
  surJoue: () => void,
): Promise<void> {
  let suivant = p.synthetiserVoix(morceaux[0], vitesse);
  for (let i = 0; i < morceaux.length; i++) {
    const octets = await suivant;
    if (numero !== lectureCourante) return;
    if (i + 1 < morceaux.length) {
      suivant = p.synthetiserVoix(morceaux[i + 1], vitesse);
      // Held until its turn, where it is awaited again.
      suivant.catch(() => {});
    }
    majLecture({ statut: lireEtat().statut === 'pause' ? 'pause' : 'lecture', source: 'qel' });
    await jouerOctets(octets, numero);
    if (numero !== lectureCourante) return;
    surJoue();
  }
}

function parler(morceaux: readonly string[], vitesse: number, numero: number): Promise<void> {
  speechSynthesis.cancel();
  if (morceaux.length === 0) return Promise.resolve();
  const voix = voixFrancaise();
  return new Promise((resoudre) => {
    const finir = () => {
      if (finParole === finir) finParole = null;
      resoudre();
    };
    finParole = finir;
    morceaux.forEach((morceau, i) => {
      const enonce = new SpeechSynthesisUtterance(morceau);
      enonce.lang = voix?.lang || 'fr-FR';
      if (voix) enonce.voice = voix;
      enonce.rate = Math.min(2, Math.max(0.5, vitesse));
      if (i === morceaux.length - 1) enonce.onend = enonce.onerror = finir;
      speechSynthesis.speak(enonce);
    });
    if (numero === lectureCourante) majLecture({ statut: 'lecture', source: 'systeme' });
  });
}

export interface OptionsLecture {
  id: string;
  texte: string;
  genre: GenreLecture;
  capacites: CapacitesVoix | null;
  source: SourceVoix;
  vitesse: number;
  surRemplacement?: (texte: string) => void;
}

export async function lireAVoixHaute(p: Pont, o: OptionsLecture): Promise<void> {
  arreterLecture();
  const numero = ++lectureCourante;
  const aLire = o.genre === 'suite' ? o.texte : texteALire(o.texte, o.genre);
  if (aLire === '') return;
  const [premiere, reste] = couperLecture(aLire, limiteLecture);
  majLecture({ id: o.id, statut: 'chargement', source: null, suite: null });

  let pourSysteme: string | null = premiere;
  if (o.source === 'qel' && o.capacites?.qel) {
    const morceaux = decouperPhrases(premiere, MORCEAU_QEL);
    let joues = 0;
    try {
      await jouerServeur(p, morceaux, o.vitesse, numero, () => joues++);
      pourSysteme = null;
    } catch (erreur) {
      if (numero !== lectureCourante) return;
      const texte = texteErreur(erreur);
      if (!erreursVoixServeur.some((debut) => texte.startsWith(debut)) || !syntheseDisponible()) {
        majLecture(lectureArretee);
        throw erreur;
      }
      o.surRemplacement?.(texte);
      pourSysteme = morceaux.slice(joues).join(' ');
    }
    if (numero !== lectureCourante) return;
  }
  if (pourSysteme !== null) {
    if (!syntheseDisponible()) {
      majLecture(lectureArretee);
      throw new Error(AUCUNE_VOIX);
    }
    await parler(decouperPhrases(pourSysteme, MORCEAU_SYSTEME), o.vitesse, numero);
  }
  if (numero !== lectureCourante) return;
  majLecture(reste === null ? lectureArretee : { id: o.id, statut: 'arret', source: null, suite: reste });
}

export function pauseLecture(): void {
  const { statut, source } = lireEtat();
  if (statut !== 'lecture' && statut !== 'chargement') return;
  if (source === 'systeme') speechSynthesis.pause();
  else audioCourant?.pause();
  majLecture({ statut: 'pause' });
}

export function reprendreLecture(): void {
  const { statut, source } = lireEtat();
  if (statut !== 'pause') return;
  if (source === 'systeme') speechSynthesis.resume();
  else audioCourant?.play().catch(() => {});
  majLecture({ statut: 'lecture' });
}

export function arreterLecture(): void {
  lectureCourante++;
  const audio = audioCourant;
  audioCourant = null;
  if (audio) {
    audio.onended = audio.onerror = null;
    audio.pause();
    audio.removeAttribute('src');
  }
  finAudio?.();
  if (syntheseDisponible()) speechSynthesis.cancel();
  finParole?.();
  for (const adresse of adresses) URL.revokeObjectURL(adresse);
  adresses = [];
  majLecture(lectureArretee);
}

// Capabilities: asked at most once a minute while the connection and the gateway's status stay the same.
const DUREE_CAPACITES = 60_000;
let capacitesEnCache: { temps: number; cle: string; promesse: Promise<CapacitesVoix> } | null = null;

export const cleCapacitesVoix = (e: EtatQel) =>
  `${e.connexion.mode}:${e.connexion.libelle ?? ''}:${e.passerelle.statut}`;

export function capacitesVoixEnCache(p: Pont, cle: string): Promise<CapacitesVoix> {
  const maintenant = Date.now();
  if (capacitesEnCache && capacitesEnCache.cle === cle && maintenant - capacitesEnCache.temps <= DUREE_CAPACITES)
    return capacitesEnCache.promesse;
  const promesse = p.capacitesVoix().catch(() => aucuneVoixQel);
  capacitesEnCache = { temps: maintenant, cle, promesse };
  void promesse.then((valeur) => {
    if (capacitesEnCache?.promesse === promesse) capacitesConnues = { cle, valeur };
  });
  return promesse;
}

// The last answer, for a reading started from the store rather than from a hook that holds it.
let capacitesConnues: { cle: string; valeur: CapacitesVoix } | null = null;

// Asks for the capabilities of the current connection, unless the cache has them.
export function demanderCapacitesVoix(): void {
  const { pont, qel } = depot.lire();
  if (pont && qel) void capacitesVoixEnCache(pont, cleCapacitesVoix(qel));
}

export function useCapacitesVoix(): CapacitesVoix | null {
  const p = usePont();
  const cle = useEtatQel(cleCapacitesVoix);
  const [capacites, setCapacites] = useState<CapacitesVoix | null>(null);
  useEffect(() => {
    let actuelle = true;
    void capacitesVoixEnCache(p, cle).then((c) => {
      if (actuelle) setCapacites(c);
    });
    return () => {
      actuelle = false;
    };
  }, [p, cle]);
  return capacites;
}

// Said once in the page's life: the reasons would repeat at every reading.
let remplacementSignale = false;

function signalerRemplacement(texte: string): void {
  if (remplacementSignale) return;
  remplacementSignale = true;
  toast(typo`${texte} La voix de l’ordinateur la remplace.`, false, { duree: 9000 });
}

export type Lire = (id: string, texte: string, genre: GenreLecture) => void;

function lire(p: Pont, capacites: CapacitesVoix | null, source: SourceVoix, vitesse: number, ...a: Parameters<Lire>) {
  const [id, texte, genre] = a;
  lireAVoixHaute(p, { id, texte, genre, capacites, source, vitesse, surRemplacement: signalerRemplacement }).catch(
    (erreur: unknown) => toast(texteErreur(erreur), true),
  );
}

export function useLire(): Lire {
  const p = usePont();
  const capacites = useCapacitesVoix();
  const source = useDepot((e) => e.reglages.voixSource);
  const vitesse = useDepot((e) => e.reglages.voixVitesse);
  return (...a) => lire(p, capacites, source, vitesse, ...a);
}

// The same reading, with what the store holds at the moment it starts: no subscription is needed to offer it.
export const lireMaintenant: Lire = (...a) => {
  const { pont, qel, reglages } = depot.lire();
  if (!pont || !qel) return;
  const cle = cleCapacitesVoix(qel);
  const capacites = capacitesConnues?.cle === cle ? capacitesConnues.valeur : null;
  lire(pont, capacites, reglages.voixSource, reglages.voixVitesse, ...a);
};

// Reading aloud: one reading at a time in the whole page, with Qel's voice (pieces synthesised by the gateway)
// or the computer's, and the state every voice control shows.
import { useEffect, useLayoutEffect, useReducer, useState } from 'preact/hooks';
import { depot, modifierDepot, useDepot, type EtatLecture } from '../depot';

export type { EtatLecture };
import type { Pont } from '../pont';
import { texteErreur } from '../pont';
import { toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import type { CapacitesVoix, EtatQel, SourceVoix } from '../types';
import { couperLecture, decouperPhrases, limiteLecture, texteALire, type GenreLecture } from './texteLecture';

export const lectureArretee: EtatLecture = { id: null, statut: 'arret', source: null, suite: null };

export function majLecture(changements: Partial<EtatLecture>): void {
  modifierDepot((e) => ({ ...e, lecture: { ...e.lecture, ...changements } }));
}

export const useLecture = (): EtatLecture => useDepot((e) => e.lecture);

// The speakers of a long thread, by the id they read: a change of the reading wakes the one it leaves and the one
// it starts, and a change elsewhere in the store costs them nothing.
const auditeurs = new Map<string, Set<() => void>>();
let lectureVue: EtatLecture | null = null;
let finEcoute: (() => void) | null = null;

function prevenirLecteurs(): void {
  const avant = lectureVue;
  const lecture = depot.lire().lecture;
  if (lecture === avant) return;
  lectureVue = lecture;
  for (const id of new Set([avant?.id, lecture.id]))
    if (id != null) for (const rafraichir of [...(auditeurs.get(id) ?? [])]) rafraichir();
}

// The reading when it is the one of `id`, else null.
export function useLectureDe(id: string): EtatLecture | null {
  const [, rafraichir] = useReducer((n: number) => n + 1, 0);
  const lecture = lireEtat();
  const valeur = lecture.id === id ? lecture : null;
  useLayoutEffect(() => {
    const reveiller = () => rafraichir(0);
    const ceux = auditeurs.get(id) ?? new Set<() => void>();
    auditeurs.set(id, ceux);
    ceux.add(reveiller);
    if (finEcoute === null) {
      lectureVue = lireEtat();
      finEcoute = depot.abonner(prevenirLecteurs);
    }
    const maintenant = lireEtat();
    if ((maintenant.id === id ? maintenant : null) !== valeur) reveiller();
    return () => {
      ceux.delete(reveiller);
      if (ceux.size === 0) auditeurs.delete(id);
      if (auditeurs.size === 0) {
        finEcoute?.();
        finEcoute = null;
      }
    };
  }, [id]);
  return valeur;
}

const lireEtat = () => depot.lire().lecture;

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

// Every start and every stop takes a new generation: a step of an older reading gives up when it sees it.
let generation = 0;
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
function jouerOctets(octets: ArrayBuffer, gen: number): Promise<void> {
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
    if (lireEtat().statut !== 'pause' && gen === generation) {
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
  gen: number,
  surJoue: () => void,
): Promise<void> {
  let suivant = p.synthetiserVoix(morceaux[0], vitesse);
  for (let i = 0; i < morceaux.length; i++) {
    const octets = await suivant;
    if (gen !== generation) return;
    if (i + 1 < morceaux.length) {
      suivant = p.synthetiserVoix(morceaux[i + 1], vitesse);
      // Held until its turn, where it is awaited again.
      suivant.catch(() => {});
    }
    majLecture({ statut: lireEtat().statut === 'pause' ? 'pause' : 'lecture', source: 'qel' });
    await jouerOctets(octets, gen);
    if (gen !== generation) return;
    surJoue();
  }
}

function parler(morceaux: readonly string[], vitesse: number, gen: number): Promise<void> {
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
    if (gen === generation) majLecture({ statut: 'lecture', source: 'systeme' });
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
  const gen = ++generation;
  const aLire = o.genre === 'suite' ? o.texte : texteALire(o.texte, o.genre);
  if (aLire === '') return;
  const [premiere, reste] = couperLecture(aLire, limiteLecture);
  majLecture({ id: o.id, statut: 'chargement', source: null, suite: null });

  let pourSysteme: string | null = premiere;
  if (o.source === 'qel' && o.capacites?.qel) {
    const morceaux = decouperPhrases(premiere, MORCEAU_QEL);
    let joues = 0;
    try {
      await jouerServeur(p, morceaux, o.vitesse, gen, () => joues++);
      pourSysteme = null;
    } catch (erreur) {
      if (gen !== generation) return;
      const texte = texteErreur(erreur);
      if (!erreursVoixServeur.some((debut) => texte.startsWith(debut)) || !syntheseDisponible()) {
        majLecture(lectureArretee);
        throw erreur;
      }
      o.surRemplacement?.(texte);
      pourSysteme = morceaux.slice(joues).join(' ');
    }
    if (gen !== generation) return;
  }
  if (pourSysteme !== null) {
    if (!syntheseDisponible()) {
      majLecture(lectureArretee);
      throw new Error(AUCUNE_VOIX);
    }
    await parler(decouperPhrases(pourSysteme, MORCEAU_SYSTEME), o.vitesse, gen);
  }
  if (gen !== generation) return;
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
  generation++;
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

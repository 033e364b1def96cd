// What a screen reader hears of the conversation on screen, politely: each answer once it has finished (never
// the pieces while it streams), then how its task ended, a failure with its cause. Said: the runs seen under way,
// and those this window asked for, however soon they ended; a conversation opened or read again stays quiet.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useDepot } from '../depot';
import type { ElementFil, Tache } from './formes';
import { useConversationCourante, useOuvertes } from './ouvertes';
import { couperLecture, texteALire } from '../lecture/texteLecture';
import { typographier } from '../typo';
import { ARRET_A_VOTRE_DEMANDE, MOTS_FIN, finirPhrase, tacheEnCours, type FinTache } from './taches';

// The runs followed, the answers already said, and every run of the open conversations a look has met, by id. The first look
// only meets the runs there: what ended before the page looked is not said.
export interface Suivi {
  runs: Set<string>;
  dites: Set<string>;
  connues: Set<string>;
  amorce: boolean;
}

export const nouveauSuivi = (): Suivi => ({ runs: new Set(), dites: new Set(), connues: new Set(), amorce: false });

function finDe(t: Tache): string {
  if (t.statut === 'arretee' && t.arretDemande) return ARRET_A_VOTRE_DEMANDE;
  const mots = MOTS_FIN[t.statut as FinTache].resume;
  // The thread's card says the cause whole; said here too, up to where a voice would stop.
  if (t.statut === 'echec' && t.cause?.trim()) return finirPhrase(`${mots} : ${couperLecture(t.cause.trim())[0]}`);
  return finirPhrase(mots);
}

// The part of an answer its announcement is read from: far more than a voice says before it stops, cut after a
// line when there is one in its second half.
const APERCU_ANNONCE = 16_384;

function debutAnnonce(texte: string): string {
  if (texte.length <= APERCU_ANNONCE) return texte;
  const ligne = texte.lastIndexOf('\n', APERCU_ANNONCE);
  return texte.slice(0, ligne >= APERCU_ANNONCE / 2 ? ligne : APERCU_ANNONCE);
}

// Followed: a run of the conversation on screen seen under way, or one this window asked for (it carries the
// request) met for the first time already ended: the gateway answered in one piece between two looks. Leaving
// the conversation stops following its runs.
function suivre(taches: readonly Tache[], cleFil: string, suivi: Suivi): void {
  const presentes = new Set(taches.map((t) => t.runId));
  for (const id of suivi.connues) if (!presentes.has(id)) suivi.connues.delete(id);
  const ici = new Set(taches.filter((t) => t.cleFil === cleFil).map((t) => t.runId));
  for (const id of suivi.runs) if (!ici.has(id)) suivi.runs.delete(id);
  for (const t of taches) {
    const nouvelle = !suivi.connues.has(t.runId);
    suivi.connues.add(t.runId);
    if (t.cleFil !== cleFil) continue;
    if (tacheEnCours(t) || (nouvelle && suivi.amorce && t.demande !== undefined)) suivi.runs.add(t.runId);
  }
  suivi.amorce = true;
}

// What to say since the last look: the answers of the followed runs that have finished, in the thread's order,
// then the endings of those runs. Told from the runs, not from the answers' own streaming state, which a short
// answer may go through between two looks.
// `taches`: every run of the open conversations; `cleFil`: the conversation on screen.
export function annoncesNouvelles(
  fil: readonly ElementFil[],
  taches: readonly Tache[],
  cleFil: string,
  suivi: Suivi,
): string[] {
  suivre(taches, cleFil, suivi);
  const dites: string[] = [];
  const presentes = new Set<string>();
  for (const el of fil) {
    if (el.type !== 'qel') continue;
    presentes.add(el.id);
    if (el.enCours || el.runId === null || !suivi.runs.has(el.runId) || suivi.dites.has(el.id)) continue;
    // Only its beginning is said: the reading rules go over its first lines, not over megabytes.
    const source = debutAnnonce(el.texte);
    const texte = texteALire(source, 'reponse');
    if (texte === '') continue;
    suivi.dites.add(el.id);
    // A long answer is said up to where a voice would stop; the rest is in the thread.
    const [debut, reste] = couperLecture(texte);
    const suite = reste !== null || source.length < el.texte.length;
    dites.push(`Qel : ${debut}${suite ? ' La suite est dans le fil.' : ''}`);
  }
  for (const id of suivi.dites) if (!presentes.has(id)) suivi.dites.delete(id);
  for (const t of taches) {
    if (t.cleFil !== cleFil || tacheEnCours(t) || !suivi.runs.delete(t.runId)) continue;
    dites.push(finDe(t));
  }
  return dites.map(typographier);
}

interface Annonce {
  id: number;
  texte: string;
}

export function AnnoncesFil() {
  const fil = useConversationCourante((e) => e.fil);
  const taches = useOuvertes((v) => v.taches);
  const courant = useDepot((e) => e.courant);
  const suivi = useRef(nouveauSuivi());
  const [annonces, setAnnonces] = useState<readonly Annonce[]>([]);
  const numero = useRef(0);
  const generation = useDepot((e) => e.generation);
  // Another gateway, or another start of it: what was said of its conversations is not said of this one's.
  useEffect(() => {
    suivi.current = nouveauSuivi();
    setAnnonces([]);
  }, [generation]);
  useEffect(() => {
    const dites = annoncesNouvelles(fil ?? [], Object.values(taches), courant, suivi.current);
    if (dites.length === 0) return;
    // The newest two stay: a reader walking back through the page finds the last answer and its ending.
    setAnnonces((a) => [...a, { id: ++numero.current, texte: dites.join(' ') }].slice(-2));
  }, [fil, taches, courant]);
  return (
    <div class="sr-only annonces-fil" role="log" aria-live="polite" aria-label="Annonces de Qel">
      {annonces.map((a) => (
        <p key={a.id}>{a.texte}</p>
      ))}
    </div>
  );
}

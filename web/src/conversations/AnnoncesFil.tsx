// What a screen reader hears of the conversation on screen, politely: each answer once it has finished (never
// the pieces while it streams), then how its task ended. Only the runs seen under way are said: a conversation
// opened or read again stays quiet.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useDepot, type ElementFil, type Tache } from '../depot';
import { couperLecture, texteALire } from '../lecture/texteLecture';
import { typographier } from '../typo';
import { ARRET_A_VOTRE_DEMANDE, MOTS_FIN, finirPhrase, tacheEnCours, type FinTache } from './taches';

// The runs seen under way, and the answers already said, by id.
export interface Suivi {
  runs: Set<string>;
  dites: Set<string>;
}

export const nouveauSuivi = (): Suivi => ({ runs: new Set(), dites: new Set() });

const finDe = (t: Tache) =>
  t.statut === 'arretee' && t.arretDemande ? ARRET_A_VOTRE_DEMANDE : finirPhrase(MOTS_FIN[t.statut as FinTache].resume);

// What to say since the last look: the answers of the runs seen under way that have finished, in the thread's
// order, then the endings of those runs. Told from the runs, not from the answers' own streaming state, which a
// short answer may go through between two looks.
// The part of an answer its announcement is read from: far more than a voice says before it stops, cut after a
// line when there is one in its second half.
const APERCU_ANNONCE = 16_384;

function debutAnnonce(texte: string): string {
  if (texte.length <= APERCU_ANNONCE) return texte;
  const ligne = texte.lastIndexOf('\n', APERCU_ANNONCE);
  return texte.slice(0, ligne >= APERCU_ANNONCE / 2 ? ligne : APERCU_ANNONCE);
}

export function annoncesNouvelles(fil: readonly ElementFil[], taches: readonly Tache[], suivi: Suivi): string[] {
  const runs = new Set(taches.map((t) => t.runId));
  for (const id of suivi.runs) if (!runs.has(id)) suivi.runs.delete(id);
  for (const t of taches) if (tacheEnCours(t)) suivi.runs.add(t.runId);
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
    if (tacheEnCours(t) || !suivi.runs.delete(t.runId)) continue;
    dites.push(finDe(t));
  }
  return dites.map(typographier);
}

interface Annonce {
  id: number;
  texte: string;
}

export function AnnoncesFil() {
  const fil = useDepot((e) => e.fils[e.courant]);
  const taches = useDepot((e) => e.taches);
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
    const dites = annoncesNouvelles(
      fil ?? [],
      Object.values(taches).filter((t) => t.cleFil === courant),
      suivi.current,
    );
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

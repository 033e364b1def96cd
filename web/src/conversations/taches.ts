// What the screens say of a task, an agent and an approval's risk.
import type { Tache } from './formes';
import { estMot, type ChoixAccord, type EtatJournal } from '../types';
import { pluriel } from '../typo';

export type FinTache = 'terminee' | 'echec' | 'arretee' | 'interrompue';

// One set of words for each way a task ends: the lens and the Lentille page say `resume`, the thread `fil`
// (nothing after an answer) and the journal `journal`. A stop says who asked for it only when this window did.
export const MOTS_FIN: Readonly<Record<FinTache, { resume: string; fil: string | null; journal: string }>> = {
  terminee: { resume: 'C’est fait', fil: null, journal: 'Tâche terminée' },
  echec: { resume: 'La tâche n’a pas abouti', fil: 'La tâche n’a pas abouti.', journal: 'La tâche n’a pas abouti' },
  arretee: { resume: 'Tâche arrêtée', fil: 'Tâche arrêtée.', journal: 'Tâche arrêtée' },
  interrompue: {
    resume: 'Tâche interrompue',
    fil: 'Tâche interrompue (Qel a redémarré).',
    journal: 'Tâche interrompue',
  },
};
export const ARRET_A_VOTRE_DEMANDE = 'Tâche arrêtée à votre demande.';

const estFin = (statut: string): statut is FinTache => Object.hasOwn(MOTS_FIN, statut);

export function resumeTache(t: Tache | null | undefined): string {
  if (!t) return 'Prêt';
  if (t.statut === 'attente') return 'Votre accord est attendu';
  if (estFin(t.statut)) return MOTS_FIN[t.statut].resume;
  const actifs = t.noeuds.filter((n) => n.kind === 'agent' && (n.state === 'acting' || n.state === 'thinking'));
  if (actifs.length === 1) return `${actifs[0].label || 'Qel'} · ${actifs[0].caption || 'au travail'}`;
  if (actifs.length > 1) return pluriel(actifs.length, 'agent au travail', 'agents au travail');
  if (t.phase === 'understanding') return 'Je comprends votre demande…';
  return 'Qel réfléchit…';
}

// A status that already ends a sentence ("Qel réfléchit…") takes no second stop when a sentence follows it.
export const finirPhrase = (t: string) => (/[.…!?]$/.test(t) ? t : `${t}.`);

export const tacheEnCours = (t: Tache | null | undefined) => t?.statut === 'en-cours' || t?.statut === 'attente';

// The second line of an ended task's lens bar when the user refused an action: the refusal said as such, in the
// neutral tone, with the agents that finished. None otherwise (the picture says it from its nodes), nor when an
// agent failed (the failure is what the line says then).
export function detailFin(t: Tache): string | undefined {
  if (tacheEnCours(t)) return undefined;
  const agents = t.noeuds.filter((n) => n.kind === 'agent');
  const refus = agents.filter((n) => n.refuse).length;
  if (refus === 0 || agents.some((n) => n.state === 'error')) return undefined;
  const finis = agents.filter((n) => n.state === 'done').length;
  // Counted as the picture counts its own lines: the number held to its word.
  const compte = (n: number, un: string, plusieurs: string) => `${n}\u00a0${n > 1 ? plusieurs : un}`;
  const texte = compte(refus, 'action refusée', 'actions refusées');
  return finis === 0 ? texte : `${texte} · ${compte(finis, 'agent a terminé', 'agents ont terminé')}`;
}

// A pill takes the tones of the journal's entries.
export type StylePilule = EtatJournal;

export const etatsAgent: Readonly<Record<string, { texte: string; style: StylePilule }>> = {
  idle: { texte: 'Disponible', style: 'neutre' },
  off: { texte: 'Disponible', style: 'neutre' },
  thinking: { texte: 'Réfléchit', style: 'qel' },
  acting: { texte: 'Au travail', style: 'qel' },
  waiting: { texte: 'Votre accord', style: 'attente' },
  done: { texte: 'Terminé', style: 'ok' },
  error: { texte: 'Échec', style: 'erreur' },
  handoff: { texte: 'Relais humain', style: 'attente' },
  refuse: { texte: 'Refusé', style: 'neutre' },
};

// What the list of agents says of a node: a refused agent reads as refused.
export const etatNoeud = (n: { state?: string; refuse?: boolean }) => (n.refuse ? 'refuse' : n.state);

export const etatAgent = (etat: string | undefined) =>
  etat !== undefined && Object.hasOwn(etatsAgent, etat) ? etatsAgent[etat] : etatsAgent.idle;

export const libellesChoix: Readonly<Record<ChoixAccord, string>> = {
  once: 'Autorisé une fois',
  session: 'Autorisé jusqu’à la fin de cette tâche',
  always: 'Toujours autorisé',
  deny: 'Refusé',
};

// The gateway may answer a word the page does not offer: no title rather than a wrong one.
export function libelleChoix(choix: string = 'once'): string | undefined {
  return estMot('ChoixAccord', choix) ? libellesChoix[choix] : undefined;
}

export const phrasesRisque: readonly [RegExp, string][] = [
  [/recursive delete/i, 'suppression de fichiers et de dossiers entiers'],
  [/delete in root path/i, 'suppression dans un dossier système'],
  [/world|other-writable|chmod/i, 'modification de droits d’accès'],
  [/chown/i, 'changement de propriétaire de fichiers'],
  [/curl|wget|pipe.*(sh|bash)|remote script/i, 'exécution d’un script téléchargé'],
  [/sql|drop|truncate/i, 'modification destructive d’une base de données'],
  [/mkfs|dd |format|disk/i, 'opération sur un disque'],
  [/sudo|privilege/i, 'commande avec droits administrateur'],
  [/kill|shutdown|reboot/i, 'arrêt de programmes ou de l’ordinateur'],
  [/git.*(force|reset|clean)/i, 'opération Git irréversible'],
  [/\.env|secret|credential|key/i, 'accès à des secrets'],
];

export function phraseRisque(description: string): string {
  const trouvee = phrasesRisque.find(([motif]) => motif.test(description));
  return trouvee ? trouvee[1] : description.replace(/\.$/, '');
}

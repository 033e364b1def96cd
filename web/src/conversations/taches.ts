// What the screens say of a task, an agent and an approval's risk.
import type { Tache } from '../depot';
import { pluriel } from '../typo';

export function resumeTache(t: Tache | null | undefined): string {
  if (!t) return 'Prêt';
  if (t.statut === 'attente') return 'Votre accord est attendu';
  if (t.statut === 'terminee') return 'C’est fait';
  if (t.statut === 'echec') return 'Tâche interrompue';
  if (t.statut === 'arretee') return 'Tâche arrêtée';
  const actifs = t.noeuds.filter((n) => n.kind === 'agent' && (n.state === 'acting' || n.state === 'thinking'));
  if (actifs.length === 1) return `${actifs[0].label || 'Qel'} · ${actifs[0].caption || 'au travail'}`;
  if (actifs.length > 1) return pluriel(actifs.length, 'agent au travail', 'agents au travail');
  if (t.phase === 'understanding') return 'Je comprends votre demande…';
  return 'Qel réfléchit…';
}

// A status that already ends a sentence ("Qel réfléchit…") takes no second stop when a sentence follows it.
export const finirPhrase = (t: string) => (/[.…!?]$/.test(t) ? t : `${t}.`);

export const tacheEnCours = (t: Tache | null | undefined) => t?.statut === 'en-cours' || t?.statut === 'attente';

export type StylePilule = 'neutre' | 'qel' | 'attente' | 'ok' | 'erreur';

export const etatsAgent: Readonly<Record<string, { texte: string; style: StylePilule }>> = {
  idle: { texte: 'Disponible', style: 'neutre' },
  off: { texte: 'Disponible', style: 'neutre' },
  thinking: { texte: 'Réfléchit', style: 'qel' },
  acting: { texte: 'Au travail', style: 'qel' },
  waiting: { texte: 'Votre accord', style: 'attente' },
  done: { texte: 'Terminé', style: 'ok' },
  error: { texte: 'Échec', style: 'erreur' },
  handoff: { texte: 'Relais humain', style: 'attente' },
};

export const etatAgent = (etat: string | undefined) =>
  etat !== undefined && Object.hasOwn(etatsAgent, etat) ? etatsAgent[etat] : etatsAgent.idle;

export const libellesChoix: Readonly<Record<string, string>> = {
  once: 'Autorisé une fois',
  session: 'Autorisé jusqu’à la fin de cette tâche',
  always: 'Toujours autorisé',
  deny: 'Refusé',
};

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

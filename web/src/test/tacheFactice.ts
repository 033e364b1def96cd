import type { Tache } from '../conversations/formes';

// A task as the store holds it, under way unless said otherwise.
export const tacheFactice = (modif: Partial<Tache> = {}): Tache => ({
  runId: 'r1',
  cleFil: 's1',
  debut: 0,
  statut: 'en-cours',
  phase: 'executing',
  noeuds: [{ id: 'qel', kind: 'core' }],
  qelMsgId: null,
  activitesId: null,
  enAttente: null,
  ...modif,
});

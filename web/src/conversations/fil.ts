// Pure changes of an open conversation's state. Each returns a new state that shares every element, run and
// approval it did not touch, so that memoised screens re-render only what changed.
import { nouvelId } from '../depot';
import type { Accord, ElementFil, ItemActivite, NoeudGraphe, Tache } from './formes';
import type { EtatConversation } from './ouvertes';
import { MOTS_FIN, tacheEnCours } from './taches';

type Etat = EtatConversation;
type ElementQel = Extract<ElementFil, { type: 'qel' }>;
type BlocActivites = Extract<ElementFil, { type: 'activites' }>;

export function ajouterAuFil(e: Etat, el: ElementFil): Etat {
  return { ...e, fil: [...(e.fil ?? []), el] };
}

export function modifierDansFil(e: Etat, id: string, change: (el: ElementFil) => ElementFil): Etat {
  const fil = e.fil;
  const i = fil?.findIndex((el) => el.id === id) ?? -1;
  if (!fil || i < 0) return e;
  const copie = fil.slice();
  copie[i] = change(fil[i]);
  return { ...e, fil: copie };
}

// Inserts before the element `avant`, or appends when it is not in the thread.
export function insererDansFil(e: Etat, el: ElementFil, avant: string | null): Etat {
  const fil = e.fil ?? [];
  const i = avant === null ? -1 : fil.findIndex((x) => x.id === avant);
  if (i < 0) return ajouterAuFil(e, el);
  return { ...e, fil: [...fil.slice(0, i), el, ...fil.slice(i)] };
}

export function retirerDuFil(e: Etat, id: string): Etat {
  const fil = e.fil;
  if (!fil?.some((el) => el.id === id)) return e;
  return { ...e, fil: fil.filter((el) => el.id !== id) };
}

// A conversation's runs and approvals name it by its key: they follow it when the gateway gives it its id.
export function renommer(e: Etat, cle: string): Etat {
  if (e.cle === cle) return e;
  const taches: Record<string, Tache> = {};
  for (const [id, t] of Object.entries(e.taches)) taches[id] = { ...t, cleFil: cle };
  return { ...e, cle, taches, accords: e.accords.map((a) => ({ ...a, cleFil: cle })) };
}

// What a conversation `venue` holds goes after what `e` holds, under `e`'s key.
export function fusionner(e: Etat, venue: Etat): Etat {
  const deplacee = renommer(venue, e.cle);
  if (deplacee.fil === undefined && Object.keys(deplacee.taches).length === 0) return e;
  return {
    ...e,
    fil: [...(e.fil ?? []), ...(deplacee.fil ?? [])],
    taches: { ...e.taches, ...deplacee.taches },
    accords: [...e.accords, ...deplacee.accords],
  };
}

// What was said of a conversation's last run when another start of this computer's gateway came, which keeps its
// conversations: its messages are read again from the new start, and, when that run was cut short (running, or
// its follow lost when the gateway went), that it was interrupted is said after them.
export function noteApresRedemarrage(e: Etat): readonly ElementFil[] {
  if (!tacheCoupee(e)) return [];
  return [{ type: 'info', id: nouvelId('info'), texte: MOTS_FIN.interrompue.fil ?? '', t: Date.now() }];
}

// What the program writes when it lost a run's follow (its gateway went, or stopped answering).
export const SUIVI_PERDU = 'Le suivi de la tâche a été perdu (Qel ne répond plus).';

// The conversation's last task still runs, or ended because its gateway went.
function tacheCoupee(e: Etat): boolean {
  let derniere: Tache | undefined;
  for (const t of Object.values(e.taches)) derniere = t;
  if (!derniere) return false;
  if (tacheEnCours(derniere)) return true;
  const fin = e.fil?.at(-1);
  return derniere.statut === 'echec' && fin?.type === 'erreur' && fin.texte === SUIVI_PERDU;
}

export function majNoeud(t: Tache, noeud: NoeudGraphe | (Partial<NoeudGraphe> & { id: string })): Tache {
  const i = t.noeuds.findIndex((n) => n.id === noeud.id);
  if (i < 0) return { ...t, noeuds: [...t.noeuds, { kind: 'agent', ...noeud }] };
  const noeuds = t.noeuds.slice();
  const suite = { ...noeuds[i], ...noeud };
  // A refusal is the agent's last word only until it does something else.
  if (noeud.state !== undefined && noeud.refuse === undefined) delete suite.refuse;
  noeuds[i] = suite;
  return { ...t, noeuds };
}

export function modifierTache(e: Etat, runId: string, change: (t: Tache) => Tache): Etat {
  const t = e.taches[runId];
  if (!t) return e;
  return { ...e, taches: { ...e.taches, [runId]: change(t) } };
}

const trouver = (e: Etat, id: string | null) => (id === null ? undefined : e.fil?.find((el) => el.id === id));

export const estQel = (el: ElementFil | undefined): el is ElementQel => el?.type === 'qel';
const vide = (texte: string) => texte.trim() === '';

function nouvelleReponse(runId: string): ElementQel {
  return { type: 'qel', id: nouvelId('qel'), runId, texte: '', enCours: true, t: Date.now() };
}

// The block new activity goes into; activity after answer text or an approval card starts a block below it,
// and the answer goes on in a new element below the block.
export function assurerBlocActivites(e: Etat, t: Tache): [Etat, Tache, string] {
  const fil = e.fil ?? [];
  if (t.activitesId !== null) {
    const i = fil.findIndex((el) => el.id === t.activitesId);
    const depasse = (el: ElementFil) => el.type === 'accord' || (el.type === 'qel' && !vide(el.texte));
    if (i >= 0 && !fil.slice(i + 1).some(depasse)) return [e, t, t.activitesId];
  }
  const bloc: BlocActivites = { type: 'activites', id: nouvelId('act'), runId: t.runId, items: [] };
  const actuelle = trouver(e, t.qelMsgId);
  let suite: Etat;
  let tache: Tache;
  if (estQel(actuelle) && vide(actuelle.texte)) {
    suite = insererDansFil(e, bloc, actuelle.id);
    tache = { ...t, activitesId: bloc.id };
  } else {
    const reponse = nouvelleReponse(t.runId);
    suite = t.qelMsgId === null ? e : modifierDansFil(e, t.qelMsgId, (el) => ({ ...el, enCours: false }));
    suite = ajouterAuFil(ajouterAuFil(suite, bloc), reponse);
    tache = { ...t, activitesId: bloc.id, qelMsgId: reponse.id };
  }
  suite = { ...suite, taches: { ...suite.taches, [t.runId]: tache } };
  return [suite, tache, bloc.id];
}

type ChangeItems = (items: readonly ItemActivite[]) => readonly ItemActivite[];

const changerBloc = (change: ChangeItems) => (el: ElementFil) =>
  el.type === 'activites' ? { ...el, items: change(el.items) } : el;

export function modifierActivites(e: Etat, t: Tache, change: ChangeItems): Etat {
  const [suite, , id] = assurerBlocActivites(e, t);
  return modifierDansFil(suite, id, changerBloc(change));
}

// A completion changes the run's newest block that holds an item it matches; it never makes a block nor
// splits the answer, whatever came in between.
export function modifierItemExistant(
  e: Etat,
  t: Tache,
  cherche: (items: readonly ItemActivite[]) => number,
  change: (item: ItemActivite) => ItemActivite,
): Etat {
  const fil = e.fil ?? [];
  for (let i = fil.length - 1; i >= 0; i--) {
    const el = fil[i];
    if (el.type !== 'activites' || el.runId !== t.runId) continue;
    const j = cherche(el.items);
    if (j < 0) continue;
    return modifierDansFil(
      e,
      el.id,
      changerBloc((items) => items.map((item, k) => (k === j ? change(item) : item))),
    );
  }
  return e;
}

export function resoudreAccords(e: Etat, runId: string, choix: string | null): Etat {
  let change = false;
  const accords = e.accords.map((a): Accord => {
    if (a.runId !== runId || a.statut !== 'attente') return a;
    change = true;
    if (choix === null) return { ...a, statut: 'expire' };
    return { ...a, statut: choix === 'deny' ? 'refuse' : 'accorde', choixFait: choix };
  });
  if (!change) return e;
  const suite = { ...e, accords };
  if (choix === null) return suite;
  return modifierTache(suite, runId, (t) => {
    const attendu = t.enAttente;
    const reprise: Tache = { ...t, statut: 'en-cours', enAttente: null };
    if (attendu === null) return reprise;
    return majNoeud(
      reprise,
      // A refusal is the user's decision, not the agent's failure: the agent rests, marked refused.
      choix === 'deny'
        ? { id: attendu, kind: 'agent', state: 'idle', caption: 'refusé', refuse: true }
        : { id: attendu, kind: 'agent', state: 'acting', caption: 'accordé' },
    );
  });
}

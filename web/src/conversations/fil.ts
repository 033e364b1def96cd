// Pure changes of the store's conversation part. Each returns a new state that shares every thread, element,
// task and approval it did not touch, so that memoised screens re-render only what changed.
import {
  nouvelId,
  nouvelleCle,
  temporaire,
  type Accord,
  type ElementFil,
  type EtatDepot,
  type ItemActivite,
  type NoeudGraphe,
  type Tache,
} from '../depot';
import { MOTS_FIN, tacheEnCours } from './taches';

type Etat = EtatDepot;
type ElementQel = Extract<ElementFil, { type: 'qel' }>;
type BlocActivites = Extract<ElementFil, { type: 'activites' }>;

export function ajouterAuFil(e: Etat, cleFil: string, el: ElementFil): Etat {
  return { ...e, fils: { ...e.fils, [cleFil]: [...(e.fils[cleFil] ?? []), el] } };
}

export function modifierDansFil(e: Etat, cleFil: string, id: string, change: (el: ElementFil) => ElementFil): Etat {
  const fil = e.fils[cleFil];
  const i = fil?.findIndex((el) => el.id === id) ?? -1;
  if (!fil || i < 0) return e;
  const copie = fil.slice();
  copie[i] = change(fil[i]);
  return { ...e, fils: { ...e.fils, [cleFil]: copie } };
}

// Inserts before the element `avant`, or appends when it is not in the thread.
export function insererDansFil(e: Etat, cleFil: string, el: ElementFil, avant: string | null): Etat {
  const fil = e.fils[cleFil] ?? [];
  const i = avant === null ? -1 : fil.findIndex((x) => x.id === avant);
  if (i < 0) return ajouterAuFil(e, cleFil, el);
  return { ...e, fils: { ...e.fils, [cleFil]: [...fil.slice(0, i), el, ...fil.slice(i)] } };
}

export function retirerDuFil(e: Etat, cleFil: string, id: string): Etat {
  const fil = e.fils[cleFil];
  if (!fil?.some((el) => el.id === id)) return e;
  return { ...e, fils: { ...e.fils, [cleFil]: fil.filter((el) => el.id !== id) } };
}

export function fusionnerCle(e: Etat, ancienne: string, nouvelle: string): Etat {
  if (ancienne === nouvelle) return e;
  const { [ancienne]: deplaces = [], ...autres } = e.fils;
  const taches: Record<string, Tache> = {};
  for (const [id, t] of Object.entries(e.taches)) taches[id] = t.cleFil === ancienne ? { ...t, cleFil: nouvelle } : t;
  return {
    ...e,
    fils: { ...autres, [nouvelle]: [...(e.fils[nouvelle] ?? []), ...deplaces] },
    taches,
    accords: e.accords.map((a) => (a.cleFil === ancienne ? { ...a, cleFil: nouvelle } : a)),
    courant: e.courant === ancienne ? nouvelle : e.courant,
    alias: { ...e.alias, [ancienne]: nouvelle },
  };
}

// Another gateway, or another start of it, is in use: nothing of the threads, tasks and approvals of before is
// its own (its ids may be the same and mean other conversations), and the page opens a new conversation of it.
// One exception: on another start of this computer's gateway, which keeps its conversations, the conversation on
// screen stays there, to be read whole from the new start (or said gone). Only its id follows, and, when its last
// task was cut short (running, or its follow lost when the gateway went), that it was interrupted: said after its
// messages once they are read. A server's conversation never follows.
export function nouvellePasserelle(e: Etat, memeOrdinateur = false): Etat {
  const suivie = memeOrdinateur && !temporaire(e.courant);
  const note = (): ElementFil => ({
    type: 'info',
    id: nouvelId('info'),
    texte: MOTS_FIN.interrompue.fil ?? '',
    t: Date.now(),
  });
  return {
    ...e,
    fils: {},
    taches: {},
    accords: [],
    alias: {},
    apresLecture: suivie && tacheCoupee(e, e.courant) ? { [e.courant]: [note()] } : {},
    dernierRunId: null,
    courant: suivie ? e.courant : nouvelleCle(),
  };
}

// What the program writes when it lost a run's follow (its gateway went, or stopped answering).
export const SUIVI_PERDU = 'Le suivi de la tâche a été perdu (Qel ne répond plus).';

// The conversation's last task still runs, or ended because its gateway went.
function tacheCoupee(e: Etat, cleFil: string): boolean {
  let derniere: Tache | undefined;
  for (const t of Object.values(e.taches)) if (t.cleFil === cleFil) derniere = t;
  if (!derniere) return false;
  if (tacheEnCours(derniere)) return true;
  const fin = e.fils[cleFil]?.at(-1);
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

const trouver = (e: Etat, cleFil: string, id: string | null) =>
  id === null ? undefined : e.fils[cleFil]?.find((el) => el.id === id);

export const estQel = (el: ElementFil | undefined): el is ElementQel => el?.type === 'qel';
const vide = (texte: string) => texte.trim() === '';

function nouvelleReponse(runId: string): ElementQel {
  return { type: 'qel', id: nouvelId('qel'), runId, texte: '', enCours: true, t: Date.now() };
}

// The block new activity goes into; activity after answer text or an approval card starts a block below it,
// and the answer goes on in a new element below the block.
export function assurerBlocActivites(e: Etat, t: Tache): [Etat, Tache, string] {
  const fil = e.fils[t.cleFil] ?? [];
  if (t.activitesId !== null) {
    const i = fil.findIndex((el) => el.id === t.activitesId);
    const depasse = (el: ElementFil) => el.type === 'accord' || (el.type === 'qel' && !vide(el.texte));
    if (i >= 0 && !fil.slice(i + 1).some(depasse)) return [e, t, t.activitesId];
  }
  const bloc: BlocActivites = { type: 'activites', id: nouvelId('act'), runId: t.runId, items: [] };
  const actuelle = trouver(e, t.cleFil, t.qelMsgId);
  let suite: Etat;
  let tache: Tache;
  if (estQel(actuelle) && vide(actuelle.texte)) {
    suite = insererDansFil(e, t.cleFil, bloc, actuelle.id);
    tache = { ...t, activitesId: bloc.id };
  } else {
    const reponse = nouvelleReponse(t.runId);
    suite = t.qelMsgId === null ? e : modifierDansFil(e, t.cleFil, t.qelMsgId, (el) => ({ ...el, enCours: false }));
    suite = ajouterAuFil(ajouterAuFil(suite, t.cleFil, bloc), t.cleFil, reponse);
    tache = { ...t, activitesId: bloc.id, qelMsgId: reponse.id };
  }
  suite = { ...suite, taches: { ...suite.taches, [t.runId]: tache } };
  return [suite, tache, bloc.id];
}

type ChangeItems = (items: readonly ItemActivite[]) => readonly ItemActivite[];

const changerBloc = (change: ChangeItems) => (el: ElementFil) =>
  el.type === 'activites' ? { ...el, items: change(el.items) } : el;

export function modifierActivites(e: Etat, t: Tache, change: ChangeItems): Etat {
  const [suite, tache, id] = assurerBlocActivites(e, t);
  return modifierDansFil(suite, tache.cleFil, id, changerBloc(change));
}

// A completion changes the run's newest block that holds an item it matches; it never makes a block nor
// splits the answer, whatever came in between.
export function modifierItemExistant(
  e: Etat,
  t: Tache,
  cherche: (items: readonly ItemActivite[]) => number,
  change: (item: ItemActivite) => ItemActivite,
): Etat {
  const fil = e.fils[t.cleFil] ?? [];
  for (let i = fil.length - 1; i >= 0; i--) {
    const el = fil[i];
    if (el.type !== 'activites' || el.runId !== t.runId) continue;
    const j = cherche(el.items);
    if (j < 0) continue;
    return modifierDansFil(
      e,
      t.cleFil,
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

// The gateway's run events (described with the contract: EvenementTache) folded into the open conversation their
// run belongs to: its thread, its runs and their graph, its approvals, and the journal; and the other changes of a
// conversation's state its object makes. Each event is one whole-state change followed by its journal entry, in
// arrival order. The values inside an event are the gateway's, but for what the program adds or writes itself
// (the run's id when the gateway left it out, text pieces joined into one, and the final event it writes when a
// run's stream ends without one or its follow is lost): each is checked where read.
import { depot, enLot, journaliser, nouvelId } from '../depot';
import type { Accord, ElementFil, ItemActivite, NoeudGraphe, Tache } from './formes';
import { abreger } from '../typo';
import {
  EVENEMENTS_TACHE,
  estMot,
  type ChoixAccord,
  type EntreeJournal,
  type EvenementTache,
  type EvenementTacheDe,
  type MessageConversation,
  type NomEvenementTache,
} from '../types';
import { MOTS } from '../commandes.gen';
import {
  ajouterAuFil,
  estQel,
  insererDansFil,
  majNoeud,
  modifierActivites,
  modifierDansFil,
  modifierItemExistant,
  modifierTache,
  resoudreAccords,
  retirerDuFil,
} from './fil';
import { familleOutil, nomOutil } from './outils';
import { ouverteDeTache, type EtatConversation } from './ouvertes';
import { ARRET_A_VOTRE_DEMANDE, MOTS_FIN, type FinTache } from './taches';

type Journal = Omit<EntreeJournal, 't' | 'runId' | 'detail'> & { detail?: string | null };

function dernierIndice<T>(liste: readonly T[], test: (x: T) => boolean): number {
  for (let i = liste.length - 1; i >= 0; i--) if (test(liste[i])) return i;
  return -1;
}

const texte = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
const vide = (v: string) => v.trim() === '';
const noeudNoyau = { id: 'qel', kind: 'core' as const };

// The provider hears of each new approval request through this: it says it aloud and may notify.
let surAccordDemande: ((accord: Accord) => void) | null = null;

export function definirSurAccordDemande(rappel: ((accord: Accord) => void) | null): void {
  surAccordDemande = rappel;
}

export function signalerAccordDemande(accord: Accord): void {
  surAccordDemande?.(accord);
}

// The stored messages read into the thread. What was added while they were read (the user's message, an error)
// stays after them, and after what was said of the last run before the gateway changed; a thread with an answer
// being written is left as it is.
export function avecMessages(e: EtatConversation, messages: readonly MessageConversation[]): EtatConversation {
  const existant = e.fil ?? [];
  if (existant.some((el) => el.type === 'qel' && el.enCours)) return e;
  const elements: ElementFil[] = [];
  let outils: ItemActivite[] = [];
  const fermer = () => {
    if (outils.length === 0) return;
    elements.push({ type: 'activites', id: nouvelId('act'), runId: '', items: outils });
    outils = [];
  };
  for (const m of messages) {
    const t = typeof m.horodatage === 'number' ? m.horodatage * 1000 : 0;
    if (m.role === 'user') {
      fermer();
      elements.push({ type: 'moi', id: nouvelId('moi'), texte: m.contenu, t });
    } else if (m.role === 'assistant' && !vide(m.contenu ?? '')) {
      fermer();
      elements.push({ type: 'qel', id: nouvelId('qel'), runId: null, texte: m.contenu, enCours: false, t });
    } else if (m.role === 'tool') {
      const outil = m.outil ?? 'outil';
      outils.push({ id: nouvelId('o'), genre: 'outil', outil, nom: nomOutil(outil), apercu: '', debut: t, fin: t });
    }
  }
  fermer();
  return { ...e, fil: [...elements, ...e.apresLecture, ...existant], apresLecture: [] };
}

export const avecMessageMoi = (e: EtatConversation, texteMoi: string): EtatConversation =>
  ajouterAuFil(e, { type: 'moi', id: nouvelId('moi'), texte: texteMoi, t: Date.now() });

// `relance`: the request that the card's "Réessayer" sends again.
export const avecErreur = (e: EtatConversation, texteErreur: string, relance?: string): EtatConversation =>
  ajouterAuFil(e, {
    type: 'erreur',
    id: nouvelId('err'),
    texte: texteErreur,
    t: Date.now(),
    ...(relance ? { relance } : {}),
  });

// A card's "Réessayer" is used once: the new attempt brings its own card if it fails too.
export const sansRelance = (e: EtatConversation, id: string): EtatConversation =>
  modifierDansFil(e, id, (el) => {
    if (el.type !== 'erreur' || el.relance === undefined) return el;
    const { relance: _, ...reste } = el;
    return reste;
  });

// Whether this window asked for the run's end: only then does its stop say "à votre demande".
export const avecArretDemande = (e: EtatConversation, runId: string, demande: boolean): EtatConversation =>
  modifierTache(e, runId, (t) => ({ ...t, arretDemande: demande }));

// A run started: its answer opens below what the thread holds.
export function avecTacheCommencee(
  e: EtatConversation,
  runId: string,
  maintenant: number,
  demande?: string,
): EtatConversation {
  const reponse: ElementFil = { type: 'qel', id: nouvelId('qel'), runId, texte: '', enCours: true, t: maintenant };
  const tache: Tache = {
    runId,
    cleFil: e.cle,
    debut: maintenant,
    statut: 'en-cours',
    phase: 'understanding',
    noeuds: [noeudNoyau],
    qelMsgId: reponse.id,
    activitesId: null,
    enAttente: null,
    ...(demande ? { demande } : {}),
  };
  const suite = ajouterAuFil(e, reponse);
  return { ...suite, taches: { ...suite.taches, [runId]: tache } };
}

const TITRES_REPONSE: Readonly<Partial<Record<ChoixAccord, string>>> = {
  deny: 'Vous avez refusé',
  always: 'Vous avez autorisé définitivement',
  session: 'Vous avez autorisé pour cette conversation',
};

// The journal takes the user's answer when it is given: the run may go on, and even end, before the gateway's
// acknowledgement comes back, and the journal lists things in the order they happened.
export function journaliserReponseAccord(accord: Accord, choix: string): void {
  // The gateway's word, which the page may not know.
  const mot = estMot('ChoixAccord', choix) ? choix : undefined;
  journaliser({
    t: Date.now(),
    type: 'accord',
    titre: (mot && TITRES_REPONSE[mot]) ?? 'Vous avez autorisé une fois',
    detail: accord.commande || accord.description,
    // A refusal is a decision, not a failure: told in the neutral tone.
    etat: mot === 'deny' ? 'neutre' : 'ok',
    runId: accord.runId,
  });
}

// An answer already journaled that did not reach the gateway: the journal says so after it.
export function journaliserReponseEchouee(accord: Accord, raison: string): void {
  journaliser({
    t: Date.now(),
    type: 'erreur',
    titre: 'Votre réponse n’est pas passée',
    detail: raison,
    etat: 'erreur',
    runId: accord.runId,
  });
}

// The change of one event and the journal entry that follows it, if any.
type Pli<E extends EvenementTache = EvenementTache> = (
  e: EtatConversation,
  t: Tache,
  ev: E,
  quand: number,
) => [EtatConversation, Journal | null];
type PliDe<N extends NomEvenementTache> = Pli<EvenementTacheDe<N>>;
const T = EVENEMENTS_TACHE;

function avecTache(e: EtatConversation, t: Tache): EtatConversation {
  return { ...e, taches: { ...e.taches, [t.runId]: t } };
}

const delta: PliDe<typeof T.MESSAGE_DELTA> = (e, t, ev) => {
  const morceau = typeof ev.delta === 'string' ? ev.delta : '';
  if (t.qelMsgId === null || !e.fil?.some((el) => el.id === t.qelMsgId)) return [e, null];
  let suite = modifierDansFil(e, t.qelMsgId, (el) => (estQel(el) ? { ...el, texte: el.texte + morceau } : el));
  if (t.phase !== 'executing' && t.phase !== 'done') suite = avecTache(suite, { ...t, phase: 'executing' });
  return [suite, null];
};

const interim: PliDe<typeof T.MESSAGE_INTERIM> = (e, t, ev) => {
  const propre = texte(ev.text).trim();
  if (ev.already_streamed === true || propre === '' || t.qelMsgId === null) return [e, null];
  return [
    modifierDansFil(e, t.qelMsgId, (el) =>
      estQel(el) ? { ...el, texte: el.texte === '' ? propre : `${el.texte}\n\n${propre}` } : el,
    ),
    null,
  ];
};

const outilDebut: PliDe<typeof T.TOOL_STARTED> = (e, t, ev, quand) => {
  const outil = ev.tool === undefined || ev.tool === null ? 'outil' : texte(ev.tool);
  if (outil === 'delegate_task') return [e, null];
  const apercu = abreger(ev.preview, 140);
  const nom = nomOutil(outil);
  const famille = familleOutil(outil);
  const item: ItemActivite = { id: nouvelId('o'), genre: 'outil', outil, nom, apercu, debut: quand };
  let suite = modifierActivites(e, t, (items) => [...items, item]);
  const tache = majNoeud(
    { ...suite.taches[t.runId], phase: 'executing' },
    {
      id: famille.id,
      kind: 'agent',
      label: famille.libelle,
      icon: famille.icone,
      state: 'acting',
      caption: abreger(apercu || famille.libelle, 28),
    },
  );
  suite = avecTache(suite, tache);
  return [suite, { type: 'outil', titre: nom, detail: apercu || null, etat: 'qel' }];
};

const outilFin: PliDe<typeof T.TOOL_COMPLETED> = (e, t, ev, quand) => {
  const outil = ev.tool === undefined || ev.tool === null ? 'outil' : texte(ev.tool);
  if (outil === 'delegate_task') return [e, null];
  const echec = !!ev.error;
  const sortie = typeof ev.preview === 'string' && !vide(ev.preview) ? ev.preview : undefined;
  let suite = modifierItemExistant(
    e,
    t,
    (items) => dernierIndice(items, (i) => i.outil === outil && i.fin === undefined),
    (i) => ({ ...i, fin: quand, erreur: echec, resume: abreger(ev.preview, 160), ...(sortie ? { sortie } : {}) }),
  );
  const famille = familleOutil(outil);
  suite = modifierTache(suite, t.runId, (x) =>
    majNoeud(x, {
      id: famille.id,
      kind: 'agent',
      state: echec ? 'error' : 'done',
      caption: echec ? 'a échoué' : 'terminé',
    }),
  );
  const journal: Journal | null = echec
    ? { type: 'erreur', titre: `${nomOutil(outil)} a échoué`, detail: abreger(ev.preview, 200) || null, etat: 'erreur' }
    : null;
  return [suite, journal];
};

const cleAssistant = (
  ev: EvenementTacheDe<typeof T.SUBAGENT_START | typeof T.SUBAGENT_COMPLETE>,
  defaut: () => string,
) => `assistant-${texte(ev.subagent_id ?? ev.task_index ?? defaut())}`;

const assistantDebut: PliDe<typeof T.SUBAGENT_START> = (e, t, ev, quand) => {
  const cle = cleAssistant(ev, () => nouvelId('a'));
  const but = abreger(ev.goal ?? ev.preview ?? 'une sous-tâche', 140);
  const nom = typeof ev.task_index === 'number' ? `Assistant ${ev.task_index + 1}` : 'Assistant';
  const item: ItemActivite = {
    id: `act-${cle}`,
    genre: 'assistant',
    outil: 'delegate_task',
    nom,
    apercu: but,
    debut: quand,
  };
  let suite = modifierActivites(e, t, (items) => [...items, item]);
  const tache = majNoeud(
    { ...suite.taches[t.runId], phase: 'executing' },
    {
      id: cle,
      kind: 'agent',
      label: nom,
      icon: 'users',
      state: 'thinking',
      caption: abreger(but, 28),
    },
  );
  suite = avecTache(suite, tache);
  return [suite, { type: 'assistant', titre: 'Qel confie une tâche à un assistant', detail: but, etat: 'qel' }];
};

const assistantFin: PliDe<typeof T.SUBAGENT_COMPLETE> = (e, t, ev, quand) => {
  const cle = cleAssistant(ev, () => '');
  const statut = ev.status === undefined || ev.status === null ? 'completed' : texte(ev.status);
  // "Timed_Out" is a timeout too.
  const echec = /fail|error|timed?_?out|cancel/i.test(statut);
  const resume = abreger(ev.summary ?? ev.preview ?? '', 200);
  let suite = modifierItemExistant(
    e,
    t,
    (items) => items.findIndex((i) => i.id === `act-${cle}`),
    (i) => ({ ...i, fin: quand, erreur: echec, resume }),
  );
  suite = modifierTache(suite, t.runId, (x) =>
    majNoeud(x, { id: cle, kind: 'agent', state: echec ? 'error' : 'done', caption: echec ? 'a échoué' : 'terminé' }),
  );
  return [
    suite,
    {
      type: 'assistant',
      titre: echec ? 'Un assistant n’a pas abouti' : 'Un assistant a terminé',
      detail: resume || null,
      etat: echec ? 'erreur' : 'ok',
    },
  ];
};

const CHOIX_PAR_DEFAUT: readonly string[] = MOTS.ChoixAccord;

function nouvelAccord(t: Tache, ev: EvenementTacheDe<typeof T.APPROVAL_REQUEST>, quand: number): Accord {
  const premier = [ev.description, ev.reason, ev.pattern_description].find((v) => v !== undefined && v !== null);
  return {
    id: nouvelId('accord'),
    runId: t.runId,
    cleFil: t.cleFil,
    requestId: texte(ev.request_id) || null,
    commande: texte(ev.command) || null,
    description: texte(premier) || 'Qel veut exécuter une action sensible.',
    choix: Array.isArray(ev.choices) ? ev.choices.map(texte) : CHOIX_PAR_DEFAUT,
    statut: 'attente',
    t: quand,
  };
}

let accordDemande: Accord | null = null;

const demandeAccord: PliDe<typeof T.APPROVAL_REQUEST> = (e, t, ev, quand) => {
  const accord = nouvelAccord(t, ev, quand);
  accordDemande = accord;
  const attente = t.noeuds[
    dernierIndice(t.noeuds, (n) => n.kind === 'agent' && (n.state === 'acting' || n.state === 'thinking'))
  ] as NoeudGraphe | undefined;
  let tache: Tache = { ...t, statut: 'attente', enAttente: attente?.id ?? 'terminal' };
  tache = majNoeud(
    tache,
    attente
      ? { id: attente.id, kind: 'agent', state: 'waiting', caption: 'votre accord' }
      : {
          id: 'terminal',
          kind: 'agent',
          label: 'Terminal',
          icon: 'square-terminal',
          state: 'waiting',
          caption: 'votre accord',
        },
  );
  let suite = avecTache({ ...e, accords: [...e.accords, accord] }, tache);
  const carte: ElementFil = { type: 'accord', id: nouvelId('el'), accordId: accord.id };
  const actuelle = e.fil?.find((el) => el.id === t.qelMsgId);
  if (estQel(actuelle) && vide(actuelle.texte)) suite = insererDansFil(suite, carte, actuelle.id);
  else {
    // The answer written so far ends above the card; what Qel writes once answered goes on below it.
    suite = ajouterAuFil(suite, carte);
    if (estQel(actuelle)) {
      const reponse: ElementFil = {
        type: 'qel',
        id: nouvelId('qel'),
        runId: t.runId,
        texte: '',
        enCours: true,
        t: quand,
      };
      suite = modifierDansFil(suite, actuelle.id, () => ({ ...actuelle, enCours: false }));
      suite = ajouterAuFil(suite, reponse);
      suite = modifierTache(suite, t.runId, (x) => ({ ...x, qelMsgId: reponse.id }));
    }
  }
  return [
    suite,
    {
      type: 'accord',
      titre: 'Votre accord est attendu',
      detail: accord.commande || accord.description,
      etat: 'attente',
    },
  ];
};

const reponseAccord: PliDe<typeof T.APPROVAL_RESPONDED> = (e, t, ev) => [
  resoudreAccords(e, t.runId, texte(ev.choice)),
  null,
];

type NomFin = typeof T.RUN_COMPLETED | typeof T.RUN_FAILED | typeof T.RUN_CANCELLED | typeof T.RUN_INTERRUPTED;

const FINS: Readonly<Record<NomFin, FinTache>> = {
  [T.RUN_COMPLETED]: 'terminee',
  [T.RUN_FAILED]: 'echec',
  [T.RUN_CANCELLED]: 'arretee',
  [T.RUN_INTERRUPTED]: 'interrompue',
};

// One fold for the four endings: generic, so that it stands for each of them in the table below.
const finTache = <E extends EvenementTacheDe<NomFin>>(
  e: EtatConversation,
  t: Tache,
  ev: E,
  quand: number,
): [EtatConversation, Journal | null] => {
  const fin = FINS[ev.event];
  const mots = MOTS_FIN[fin];
  const reussie = fin === 'terminee';
  const sortie =
    typeof ev.output === 'string' ? ev.output : typeof ev.final_response === 'string' ? ev.final_response : '';
  const erreur = texte(ev.error);
  let suite = e;
  const actuelle = t.qelMsgId === null ? undefined : e.fil?.find((el) => el.id === t.qelMsgId);
  if (estQel(actuelle)) {
    const final = vide(actuelle.texte) ? sortie : actuelle.texte;
    suite = vide(final)
      ? retirerDuFil(suite, actuelle.id)
      : modifierDansFil(suite, actuelle.id, () => ({ ...actuelle, texte: final, enCours: false }));
  }
  if (fin === 'echec') {
    suite = ajouterAuFil(suite, {
      type: 'erreur',
      id: nouvelId('err'),
      texte: erreur || (mots.fil ?? ''),
      t: quand,
      ...(t.demande ? { relance: t.demande } : {}),
    });
  } else if (mots.fil) {
    const info = fin === 'arretee' && t.arretDemande ? ARRET_A_VOTRE_DEMANDE : mots.fil;
    suite = ajouterAuFil(suite, { type: 'info', id: nouvelId('info'), texte: info, t: quand });
  }
  suite = resoudreAccords(suite, t.runId, null);
  suite = modifierTache(suite, t.runId, (x) => ({
    ...x,
    ...(fin === 'echec' && erreur ? { cause: erreur } : {}),
    statut: fin,
    phase: 'done',
    enAttente: null,
    noeuds: x.noeuds.map((n) =>
      n.kind === 'agent' && (n.state === 'acting' || n.state === 'thinking' || n.state === 'waiting')
        ? { ...n, state: reussie ? 'done' : 'error' }
        : n,
    ),
  }));
  return [
    suite,
    {
      type: reussie ? 'tache' : 'erreur',
      titre: mots.journal,
      detail: fin === 'echec' && erreur ? erreur : null,
      etat: reussie ? 'ok' : 'erreur',
    },
  ];
};

// One fold for each run event the contract describes: an event added there is folded here before this builds.
const PLIS: { readonly [N in NomEvenementTache]: PliDe<N> } = {
  [T.MESSAGE_DELTA]: delta,
  [T.MESSAGE_INTERIM]: interim,
  [T.TOOL_STARTED]: outilDebut,
  [T.TOOL_COMPLETED]: outilFin,
  [T.SUBAGENT_START]: assistantDebut,
  [T.SUBAGENT_COMPLETE]: assistantFin,
  [T.APPROVAL_REQUEST]: demandeAccord,
  [T.APPROVAL_RESPONDED]: reponseAccord,
  [T.RUN_COMPLETED]: finTache,
  [T.RUN_FAILED]: finTache,
  [T.RUN_CANCELLED]: finTache,
  [T.RUN_INTERRUPTED]: finTache,
};

// What one event of a run makes of its conversation: the state after it, its journal entry, and the approval it
// asks for. Null for an event the contract does not describe, or of a run the conversation does not have.
export function plierEvenement(
  e: EtatConversation,
  ev: EvenementTache,
): { suite: EtatConversation; journal: EntreeJournal | null; accord: Accord | null } | null {
  const runId = String(ev.run_id);
  const t = e.taches[runId];
  const nom = texte(ev.event);
  const pli = Object.hasOwn(PLIS, nom) ? (PLIS[nom as NomEvenementTache] as Pli) : undefined;
  if (!t || !pli) return null;
  const quand = typeof ev.timestamp === 'number' ? ev.timestamp * 1000 : Date.now();
  accordDemande = null;
  const [suite, entree] = pli(e, t, ev, quand);
  const accord = accordDemande;
  accordDemande = null;
  return { suite, journal: entree && { t: quand, ...entree, detail: entree.detail ?? null, runId }, accord };
}

// The program forwards the gateway's events as they come: an event the contract does not describe, or that is
// not even an object, is ignored here. So is one of a run the page did not start: a send's channel is told its
// run before any of the run's events, so a run of this page is always known, with its conversation, by its
// first event.
export function appliquerEvenement(evenement: EvenementTache): void {
  if (typeof evenement !== 'object' || evenement === null || Array.isArray(evenement)) return;
  const ev = evenement;
  if (typeof ev.run_id !== 'string' && typeof ev.run_id !== 'number') return;
  // An event of another gateway, or of another start of this one, names a run of that one only.
  if (ev.generation !== undefined && ev.generation !== depot.lire().generation) return;
  ouverteDeTache(String(ev.run_id))?.appliquer(ev);
}

// The window hands over run events in bursts, a run's consecutive text pieces already joined. They are folded in
// order as soon as a burst has been handed over, and the screens hear of the whole burst once.
let arrives: EvenementTache[] = [];

export function recevoirEvenement(evenement: EvenementTache): void {
  arrives.push(evenement);
  if (arrives.length > 1) return;
  queueMicrotask(() => {
    const lot = arrives;
    arrives = [];
    enLot(() => {
      for (const ev of lot) {
        try {
          appliquerEvenement(ev);
        } catch (erreur) {
          // One faulty event must not lose the others; the error still reaches the page's error handler.
          queueMicrotask(() => {
            throw erreur;
          });
        }
      }
    });
  });
}

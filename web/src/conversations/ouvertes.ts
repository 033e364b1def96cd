// The conversations open in this window, of the gateway's generation in use. Each is one object (controleur.ts)
// that owns its thread, its runs, its approvals and whether a request of it is on its way; nothing else keeps a
// copy of them. Here they are found: by their key (and by the temporary key a new one had until the gateway gave
// it its id), and by the id of one of their runs. The screens that look across conversations (the sidebar, the
// approvals, the lens, the journal) select from `vueOuvertes`, which refers to the objects' own runs and
// approvals; the conversation page selects from the one on screen (`useConversationCourante`).
import { depot, EtatDepot } from '../depot';
import type { Accord, ElementFil, Tache } from './formes';
import { creerMagasin, useSelection, type Source } from '../magasin';
import type { ChoixAccord, EvenementTache } from '../types';

export interface EtatConversation {
  // Its key at the gateway, or its temporary key until the gateway gave it its id.
  cle: string;
  // Undefined until its stored messages are read (or something is written in it).
  fil: readonly ElementFil[] | undefined;
  // Its runs, in the order they started.
  taches: Readonly<Record<string, Tache>>;
  accords: readonly Accord[];
  // What the page said of its last run that its gateway does not keep (a run a new start of the gateway cut
  // short), to follow its messages once they are read.
  apresLecture: readonly ElementFil[];
  // A request of it is on its way to the gateway: until the answer comes it counts as busy, so that a second
  // send cannot start a second conversation at the gateway.
  envoi: boolean;
}

export const etatConversationVide = (cle: string, apresLecture: readonly ElementFil[] = []): EtatConversation => ({
  cle,
  fil: undefined,
  taches: {},
  accords: [],
  apresLecture,
  envoi: false,
});

// Where a conversation stands: nothing under way, a request on its way to the gateway, its run at work, its run
// waiting for the user's approval.
export type StatutConversation = 'pret' | 'envoi' | 'en-cours' | 'attente';

// How a thread's reading ended: read, gone from the gateway, or failed with a reason.
export type LectureFil = { issue: 'lu' } | { issue: 'disparue' } | { issue: 'echec'; raison: string };

// One open conversation of one gateway's generation: its state, and all that is done for it.
export interface Controleur {
  readonly generation: number;
  // Its key now: the temporary key it was opened with takes the gateway's id with its first run.
  readonly cleFil: string;
  // Whether its generation is still the one in use.
  enService(): boolean;
  etat(): EtatConversation;
  abonner(rappel: () => void): () => void;
  // Reads the stored messages into the thread, once, unless the thread is there: the reading under way when one
  // is (however it was started, all who ask hear how it ended), null when none started.
  lire(): Promise<LectureFil> | null;
  // The request goes into the thread at once; answers whether the gateway took it.
  envoyer(texte: string): Promise<boolean>;
  // "Réessayer" on the error card `idErreur`: the same request again, as a new message.
  relancer(idErreur: string, texte: string): Promise<boolean>;
  // Its run `runId` is started, once, from whichever tells the page first: the send's channel or its answer.
  commencerTache(runId: string, sessionId: string | null, demande?: string): void;
  // What another object of the same conversation held goes after what this one holds.
  absorber(venue: EtatConversation): void;
  // An event of one of its runs, folded into its state.
  appliquer(evenement: EvenementTache): void;
  arreter(runId: string): void;
  // The user's answer to one of its runs' approval requests: journaled as it is given, the card turned into the
  // answer once the gateway took it.
  repondreAccord(accord: Accord, choix: ChoixAccord): Promise<void>;
  statut(): StatutConversation;
}

// The last run started in a conversation.
export function derniereTache(e: EtatConversation): Tache | undefined {
  let trouvee: Tache | undefined;
  for (const t of Object.values(e.taches)) trouvee = t;
  return trouvee;
}

// A run at work or waiting says so; else a request on its way; else nothing is under way.
export function statutDe(tache: Tache | undefined, envoi: boolean): StatutConversation {
  if (tache?.statut === 'en-cours' || tache?.statut === 'attente') return tache.statut;
  return envoi ? 'envoi' : 'pret';
}

export const statutConversation = (e: EtatConversation): StatutConversation => statutDe(derniereTache(e), e.envoi);

// What the screens across conversations read: the runs of every open conversation by id (in the order the
// conversations opened, then their runs'), their approvals, the conversations a temporary key named (old key →
// id), and the run started last, which the lens shows. Each part keeps its identity while none of its sources
// changed, so that a selection of it draws again only for a change of it.
export interface VueOuvertes {
  taches: Readonly<Record<string, Tache>>;
  accords: readonly Accord[];
  alias: Readonly<Record<string, string>>;
  dernierRunId: string | null;
  objets: readonly Controleur[];
}

const VIDE: VueOuvertes = { taches: {}, accords: [], alias: {}, dernierRunId: null, objets: [] };

export const vueOuvertes = creerMagasin<VueOuvertes>(VIDE);

export const useOuvertes = <T>(selecteur: (v: VueOuvertes) => T): T => vueOuvertes.use(selecteur);

const parCle = new Map<string, Controleur>();
const parTache = new Map<string, Controleur>();
// The states the parts of the view were last made from.
let sources: { taches: EtatConversation['taches'][]; accords: (readonly Accord[])[] } = { taches: [], accords: [] };

const nom = (generation: number, cle: string) => `${generation}\n${cle}`;

const memes = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i]);

// Made again after a change of one of them: only the parts whose sources changed are new.
export function rafraichirOuvertes(changements: Partial<Pick<VueOuvertes, 'alias' | 'dernierRunId'>> = {}): void {
  vueOuvertes.changer((v) => {
    const objets = [...new Set(parCle.values())];
    const etats = objets.map((o) => o.etat());
    const taches = etats.map((e) => e.taches);
    const accords = etats.map((e) => e.accords);
    const suite: VueOuvertes = { ...v, ...changements, objets: memes(objets, v.objets) ? v.objets : objets };
    if (!memes(taches, sources.taches)) suite.taches = Object.assign({}, ...taches) as VueOuvertes['taches'];
    if (!memes(accords, sources.accords)) suite.accords = accords.flat();
    sources = { taches, accords };
    const change = (Object.keys(suite) as (keyof VueOuvertes)[]).some((k) => suite[k] !== v[k]);
    return change ? suite : v;
  });
}

export function trouverOuverte(generation: number, cle: string): Controleur | undefined {
  return parCle.get(nom(generation, cle));
}

export function enregistrerOuverte(objet: Controleur, cle = objet.cleFil): void {
  parCle.set(nom(objet.generation, cle), objet);
  rafraichirOuvertes();
}

// The conversation `ancienne` named is now known as `nouvelle` (the gateway gave its id).
export function nommerOuverte(objet: Controleur, ancienne: string): void {
  parCle.set(nom(objet.generation, objet.cleFil), objet);
  parCle.set(nom(objet.generation, ancienne), objet);
  rafraichirOuvertes({ alias: { ...vueOuvertes.lire().alias, [ancienne]: objet.cleFil } });
}

export function indexerTache(runId: string, objet: Controleur): void {
  parTache.set(runId, objet);
  rafraichirOuvertes({ dernierRunId: runId });
}

// The open conversation a run of this window belongs to.
export const ouverteDeTache = (runId: string): Controleur | undefined => parTache.get(runId);

// Another gateway or start: none of the conversations of before is open in it.
export function fermerOuvertes(): void {
  parCle.clear();
  parTache.clear();
  sources = { taches: [], accords: [] };
  vueOuvertes.changer(() => VIDE);
}

// The key the conversation on screen is known by now.
export const cleAffichee = (e: EtatDepot): string => vueOuvertes.lire().alias[e.courant] ?? e.courant;

const ouverteAffichee = (): Controleur | undefined => {
  const e = depot.lire();
  return trouverOuverte(e.generation ?? 0, cleAffichee(e));
};

const VIDE_AFFICHEE = etatConversationVide('');

// The conversation on screen, as a store: it follows the screen to another conversation, and to another
// gateway, and hears that conversation's own changes.
export const conversationCourante: Source<EtatConversation> = {
  lire: () => ouverteAffichee()?.etat() ?? VIDE_AFFICHEE,
  abonner(rappel) {
    let suivie: Controleur | undefined;
    let quitter = () => {};
    const suivre = () => {
      const objet = ouverteAffichee();
      if (objet === suivie) return;
      quitter();
      suivie = objet;
      quitter = objet ? objet.abonner(rappel) : () => {};
    };
    const entendre = () => {
      suivre();
      rappel();
    };
    suivre();
    const finDepot = depot.abonner(entendre);
    const finVue = vueOuvertes.abonner(entendre);
    return () => {
      finDepot();
      finVue();
      quitter();
    };
  },
};

export const useConversationCourante = <T>(selecteur: (e: EtatConversation) => T): T =>
  useSelection(conversationCourante, selecteur);

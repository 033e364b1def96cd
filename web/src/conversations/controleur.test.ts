import { beforeEach, describe, expect, it } from 'vitest';
import { depot, modifierDepot } from '../depot';
import type { Pont } from '../pont';
import { definirEtat, ouvrirSession, toast, toastPasserelle } from '../session';
import { etatQel, pontFactice, type ReponsesFactices } from '../test/pontFactice';
import { reglagesParDefaut } from '../reglages';
import type { EvenementTache, MessageConversation, TacheLancee } from '../types';
import { appliquerEvenement } from './appliquerEvenement';
import { controleur, controleurCourant, controleurDeTache, CONVERSATION_DISPARUE } from './controleur';
import { ouvrirConversation } from './conversations';
import { vueOuvertes } from './ouvertes';
import { filsOuverts, viderOuvertes } from '../test/conversationsFactices';

const enGeneration = (generation: number) => etatQel({ generation });
const serveur = (generation: number) =>
  etatQel({
    generation,
    connexion: { mode: 'direct', libelle: 'srv', nom: null, versionServeur: null, trousseau: true },
  });

function ouvrir(reponses: ReponsesFactices = {}): Pont {
  const pont = pontFactice(reponses);
  viderOuvertes();
  modifierDepot((e) => ({ ...e, courant: 'nouvelle-a', generation: null, toasts: [] }));
  ouvrirSession(pont, enGeneration(1), reglagesParDefaut);
  return pont;
}

function differe<T>() {
  let tenir!: (v: T) => void;
  const promesse = new Promise<T>((ok) => {
    tenir = ok;
  });
  return { promesse, tenir };
}

const delta = (generation: number, texte: string) =>
  appliquerEvenement({ event: 'message.delta', run_id: 'run_1', generation, delta: texte });

describe('a change of gateway', () => {
  beforeEach(() => {
    ouvrir({ envoyer: { runId: 'run_1', sessionId: 'sess_1', generation: 1 } });
  });

  it('opens a new conversation of the new one and leaves nothing of the old one to match its ids', async () => {
    await controleurCourant().envoyer('Première question');
    delta(1, 'Première réponse.');
    const avant = depot.lire();
    expect(filsOuverts()[avant.courant].map((el) => el.type)).toEqual(['moi', 'qel']);

    definirEtat(serveur(2));
    const apres = depot.lire();
    expect(apres.generation).toBe(2);
    expect(apres.courant).not.toBe(avant.courant);
    expect(vueOuvertes.lire()).toEqual({ objets: [], taches: {}, accords: [], alias: {}, dernierRunId: null });
    // The same run id, of the old start, reaches nothing; an older snapshot arriving late changes nothing.
    delta(1, 'tardif');
    definirEtat(enGeneration(1));
    expect(depot.lire().generation).toBe(2);
    expect(filsOuverts()).toEqual({});
  });

  it('takes away the toasts about the gateway before, and those only', () => {
    toastPasserelle('Connecté à Qel sur votre serveur.');
    toast('Conversation renommée.');
    definirEtat(enGeneration(1));
    expect(depot.lire().toasts).toHaveLength(2);
    definirEtat(enGeneration(2));
    toastPasserelle('Qel tourne de nouveau sur cet ordinateur.');
    expect(depot.lire().toasts.map((t) => t.texte)).toEqual([
      'Conversation renommée.',
      'Qel tourne de nouveau sur cet ordinateur.',
    ]);
  });
});

describe('a conversation opened before this computer’s gateway starts again', () => {
  const ouverte = (courant: string) => modifierDepot((e) => ({ ...e, courant }));

  it('is carried into the new start, never read in the old one, and read whole there', async () => {
    const pont = ouvrir({ messages: [{ role: 'user', contenu: 'Quelle farine ?', outil: null, horodatage: 1 }] });
    ouverte('sess_3');
    definirEtat(enGeneration(2));
    expect(depot.lire()).toMatchObject({ courant: 'sess_3', generation: 2 });
    expect(filsOuverts()).toEqual({});
    expect(controleur(1, 'sess_3').lire()).toBeNull();
    expect(await controleurCourant().lire()).toEqual({ issue: 'lu' });
    expect(pont.messages).toHaveBeenCalledWith('sess_3');
    expect(filsOuverts().sess_3?.map((el) => el.type)).toEqual(['moi']);
  });

  it.each([
    ['a new conversation', 'nouvelle-b', [enGeneration(2)]],
    ['of a server, after "Revenir"', 'sess_3', [serveur(2), enGeneration(3)]],
    ['of this computer, then a server', 'sess_3', [serveur(2)]],
  ])('is not carried when it was %s', (_cas, courant, etats) => {
    ouvrir();
    if (etats.length > 1) definirEtat(etats[0]);
    ouverte(courant);
    definirEtat(etats[etats.length - 1]);
    expect(depot.lire().courant).not.toBe(courant);
    expect(filsOuverts()).toEqual({});
  });
});

describe('the conversation on screen when this computer’s gateway starts again', () => {
  const lue: MessageConversation[] = [{ role: 'user', contenu: 'Quelle farine ?', horodatage: 1, outil: null }];
  const types = () => filsOuverts().sess_1?.map((el) => (el.type === 'info' ? el.texte : el.type));

  async function enCours(
    evenements: Parameters<typeof appliquerEvenement>[0][] = [],
    messages: ReponsesFactices['messages'] = lue,
  ) {
    const pont = ouvrir({ envoyer: { runId: 'run_1', sessionId: 'sess_1', generation: 1 }, messages });
    await controleurCourant().envoyer('Et la croûte ?');
    for (const ev of evenements) appliquerEvenement(ev);
    return pont;
  }

  it.each<[string, EvenementTache[]]>([
    ['while its task runs', []],
    [
      'after its task’s follow was lost with the gateway',
      [
        {
          event: 'run.failed',
          run_id: 'run_1',
          generation: 1,
          error: 'Le suivi de la tâche a été perdu (Qel ne répond plus).',
        },
      ],
    ],
  ])('stays, read again from the new start, and says its task was interrupted, %s', async (_cas, evenements) => {
    const pont = await enCours(evenements);
    const avantJournal = depot
      .lire()
      .journal.filter((j) => j.titre === 'Tâche interrompue' && j.runId === 'run_1').length;
    definirEtat(enGeneration(2));
    expect(depot.lire()).toMatchObject({ courant: 'sess_1', generation: 2 });
    expect([filsOuverts(), vueOuvertes.lire().taches]).toEqual([{}, {}]);
    expect(await controleurCourant().lire()).toEqual({ issue: 'lu' });
    expect(pont.messages).toHaveBeenLastCalledWith('sess_1');
    expect(types()).toEqual(['moi', 'Tâche interrompue (Qel a redémarré).']);
    await Promise.resolve();
    const interrompues = depot.lire().journal.filter((j) => j.titre === 'Tâche interrompue' && j.runId === 'run_1');
    // Journaled when cut short by the change; a task already ended was journaled at its end.
    expect(interrompues.slice(avantJournal).length).toBe(evenements.length === 0 ? 1 : 0);
  });

  it('stays without a word of interruption after a task that ended', async () => {
    await enCours([{ event: 'run.completed', run_id: 'run_1', generation: 1, output: 'Du seigle.' }]);
    definirEtat(enGeneration(2));
    expect(await controleurCourant().lire()).toEqual({ issue: 'lu' });
    expect(types()).toEqual(['moi']);
  });

  it('is said gone when the new start no longer has it, its interruption with it', async () => {
    await enCours([], () => Promise.reject(CONVERSATION_DISPARUE));
    definirEtat(enGeneration(2));
    expect(await controleurCourant().lire()).toEqual({ issue: 'disparue' });
    expect(filsOuverts().sess_1).toBeUndefined();
  });
});

describe('a conversation’s controller', () => {
  it('drops a send answered once another gateway came into use', async () => {
    const envoi = differe<TacheLancee>();
    ouvrir({ envoyer: () => envoi.promesse });
    const enCours = controleurCourant().envoyer('Bonjour le serveur');
    definirEtat(enGeneration(2));
    envoi.tenir({ runId: 'run_1', sessionId: 'sess_1', generation: 1 });
    expect(await enCours).toBe(false);
    expect(filsOuverts()).toEqual({});
    expect(vueOuvertes.lire()).toMatchObject({ taches: {}, alias: {} });
  });

  it('never sends a conversation of another generation, nor starts a run the answer says is of another', async () => {
    const pont = ouvrir({ envoyer: { runId: 'run_1', sessionId: 'sess_1', generation: 3 } });
    const ancien = controleur(1, 'sess_9');
    definirEtat(enGeneration(2));
    expect(await ancien.envoyer('Quel mot ?')).toBe(false);
    expect(ancien.lire()).toBeNull();
    expect(pont.envoyer).not.toHaveBeenCalled();
    expect(await controleurCourant().envoyer('Et ici ?')).toBe(false);
    expect(vueOuvertes.lire().taches).toEqual({});
  });

  it('reads a conversation as soon as it is opened; whoever asks meanwhile hears of that same reading', async () => {
    const issues = [{ issue: 'echec', raison: 'Qel ne répond pas.' }, { issue: 'lu' }] as const;
    for (const issue of issues) {
      const reponse = differe<void>();
      const pont = ouvrir({
        messages: () =>
          reponse.promesse.then(() =>
            issue.issue === 'lu'
              ? [{ role: 'user', contenu: 'Bonjour', outil: null, horodatage: null }]
              : Promise.reject(issue.raison),
          ),
      });
      ouvrirConversation('sess_9');
      expect(pont.messages).toHaveBeenCalledTimes(1);
      const entendue = controleurCourant().lire();
      expect(entendue).not.toBeNull();
      expect(pont.messages).toHaveBeenCalledTimes(1);
      reponse.tenir();
      expect(await entendue).toEqual(issue);
      expect(filsOuverts().sess_9 !== undefined).toBe(issue.issue === 'lu');
    }
    // Failed, it was read again when opened again; read, it is not asked for again.
    ouvrirConversation('sess_9');
    expect(controleurCourant().lire()).toBeNull();
  });

  it('says a conversation the gateway no longer has is gone, without a toast; another failure keeps its toast', async () => {
    const textes = () => depot.lire().toasts.map((t) => t.texte);
    ouvrir({ messages: () => Promise.reject(CONVERSATION_DISPARUE) });
    expect(await controleur(1, 's-partie').lire()).toEqual({ issue: 'disparue' });
    expect(textes()).not.toContain(CONVERSATION_DISPARUE);
    ouvrir({ messages: () => Promise.reject('Qel ne répond pas.') });
    expect(await controleur(1, 's-autre').lire()).toEqual({ issue: 'echec', raison: 'Qel ne répond pas.' });
    expect(textes().at(-1)).toBe('Qel ne répond pas.');
  });
});

describe('a conversation’s own status and approvals', () => {
  it('is ready, then sending, at work, waiting for the user, at work again once answered, and ready at the end', async () => {
    const envoi = differe<TacheLancee>();
    const pont = ouvrir({ envoyer: () => envoi.promesse });
    const c = controleurCourant();
    expect(c.statut()).toBe('pret');
    const envoye = c.envoyer('Range le bureau');
    expect(c.statut()).toBe('envoi');
    envoi.tenir({ runId: 'run_1', sessionId: 'sess_1', generation: 1 });
    expect(await envoye).toBe(true);
    expect(c.statut()).toBe('en-cours');
    const ev = (e: Record<string, unknown>) =>
      appliquerEvenement({ ...e, run_id: 'run_1', generation: 1 } as EvenementTache);
    ev({ event: 'approval.request', command: 'rm -rf tmp', request_id: 'q1' });
    expect(c.statut()).toBe('attente');
    // Answered through the controller of the run's conversation, whichever is on screen.
    const accord = c.etat().accords[0];
    expect(controleurDeTache('run_1')).toBe(controleur(1, 'sess_1'));
    await controleurDeTache('run_1').repondreAccord(accord, 'once');
    expect(pont.repondreAccord).toHaveBeenCalledWith('run_1', 'once', 'q1');
    expect(c.etat().accords[0].statut).not.toBe('attente');
    ev({ event: 'approval.responded', choice: 'once' });
    expect(c.statut()).toBe('en-cours');
    ev({ event: 'run.completed' });
    expect(c.statut()).toBe('pret');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { depot, modifierDepot } from '../depot';
import type { ElementFil } from './formes';
import {
  appliquerEvenement,
  avecMessageMoi,
  avecMessages,
  journaliserReponseAccord,
  recevoirEvenement,
} from './appliquerEvenement';
import type { EvenementTache, MessageConversation } from '../types';
import { controleur, modifierConversation } from './controleur';
import { definirSurAccordDemande } from './conversations';
import { fusionner, resoudreAccords } from './fil';
import { etatConversationVide, vueOuvertes } from './ouvertes';
import { filsOuverts, viderOuvertes } from '../test/conversationsFactices';
import { familleOutil, nomOutil } from './outils';
import { resumeTache } from './taches';

const CLE = 'nouvelle-test';

function remettre(): void {
  viderOuvertes();
  modifierDepot((e) => ({ ...e, courant: CLE, journal: [], generation: 1 }));
}

// The conversation `cle` of the generation in use, and what the page holds across conversations.
const conv = (cle = CLE) => controleur(1, cle);
const lire = () => ({ ...depot.lire(), ...vueOuvertes.lire() });
const fil = (cleFil = CLE) => filsOuverts()[cleFil] ?? [];
const ajouterMessageMoi = (texte: string, cle = CLE) => modifierConversation(cle, (e) => avecMessageMoi(e, texte));
const chargerFil = (cle: string, messages: MessageConversation[]) =>
  modifierConversation(cle, (e) => avecMessages(e, messages));
const commencerTache = (cle: string, runId: string, sessionId: string | null) =>
  conv(cle).commencerTache(runId, sessionId);
// The user's answer as the conversation takes it once the gateway acknowledged it.
function noterReponseAccord(accordId: string, choix: string): void {
  const accord = lire().accords.find((a) => a.id === accordId)!;
  journaliserReponseAccord(accord, choix);
  modifierConversation(accord.cleFil, (e) => resoudreAccords(e, accord.runId, choix));
}
// The thread in short: "moi", "qel:texte*" (* while streaming), "act[outil+,outil✓]", "accord", "info:…", "erreur:…".
function forme(cleFil = CLE): string[] {
  return fil(cleFil).map((el: ElementFil) => {
    switch (el.type) {
      case 'moi':
        return 'moi';
      case 'qel':
        return `qel:${el.texte}${el.enCours ? '*' : ''}`;
      case 'activites':
        return `act[${el.items.map((i) => `${i.outil}${i.fin === undefined ? '+' : i.erreur ? '✗' : '✓'}`).join(',')}]`;
      case 'accord':
        return 'accord';
      default:
        return `${el.type}:${el.texte}`;
    }
  });
}

// What the gateway may send, described by the contract or not: the fold must let what it does not know pass.
const brut = (valeur: unknown) => valeur as EvenementTache;
const ev = (event: string, champs: Record<string, unknown> = {}) =>
  appliquerEvenement(brut({ event, run_id: 'r1', ...champs }));

function demarrer(): void {
  ajouterMessageMoi('Bonjour');
  commencerTache(CLE, 'r1', null);
}

const tache = () => lire().taches.r1;
const noeud = (id: string) => tache().noeuds.find((n) => n.id === id);

beforeEach(remettre);
afterEach(() => {
  vi.useRealTimers();
  definirSurAccordDemande(null);
});

describe('thread shapes', () => {
  it('a delta first moves the task to executing and deltas append without separators', () => {
    demarrer();
    expect(tache().phase).toBe('understanding');
    ev('message.delta', { delta: 'Bon' });
    ev('message.delta', { delta: 'jour' });
    ev('message.delta', {});
    expect(tache().phase).toBe('executing');
    expect(forme()).toEqual(['moi', 'qel:Bonjour*']);
  });

  it('activity after answer text starts a new block and the answer goes on below it', () => {
    demarrer();
    ev('tool.started', { tool: 'terminal', preview: 'ls' });
    ev('message.delta', { delta: 'Voici' });
    ev('tool.started', { tool: 'read_file', preview: 'a.txt' });
    expect(forme()).toEqual(['moi', 'act[terminal+]', 'qel:Voici', 'act[read_file+]', 'qel:*']);
    ev('run.completed', {});
    expect(forme()).toEqual(['moi', 'act[terminal+]', 'qel:Voici', 'act[read_file+]']);
  });

  it('a completion after answer text closes its item where it is, without a new block', () => {
    demarrer();
    ev('tool.started', { tool: 'terminal', preview: 'ls' });
    ev('message.delta', { delta: 'Je regarde.' });
    ev('tool.completed', { tool: 'terminal', preview: 'a.txt\nb.txt' });
    expect(forme()).toEqual(['moi', 'act[terminal✓]', 'qel:Je regarde.*']);
    const item = (fil()[1] as Extract<ElementFil, { type: 'activites' }>).items[0];
    expect(item).toMatchObject({ resume: 'a.txt b.txt', sortie: 'a.txt\nb.txt', erreur: false });
  });

  it('a tool started twice is closed latest first; delegate_task is left to the helper events', () => {
    demarrer();
    ev('tool.started', { tool: 'terminal', preview: 'un' });
    ev('tool.started', { tool: 'terminal', preview: 'deux' });
    ev('tool.started', { tool: 'delegate_task' });
    ev('tool.completed', { tool: 'terminal', error: true, preview: 'Permission refusée' });
    expect(forme()).toEqual(['moi', 'act[terminal+,terminal✗]', 'qel:*']);
    expect(noeud('terminal')).toMatchObject({ state: 'error', caption: 'a échoué' });
  });

  it('helpers: numbered from 1, failure read from the status, completed without one', () => {
    demarrer();
    ev('subagent.start', { task_index: 0, goal: 'Lire les PDF' });
    ev('subagent.start', { subagent_id: 'b', goal: 'Trier' });
    ev('message.delta', { delta: 'Entre-temps' });
    ev('subagent.complete', { task_index: 0, status: 'Timed_Out', summary: 'trop long' });
    ev('subagent.complete', { subagent_id: 'b' });
    const bloc = fil()[1] as Extract<ElementFil, { type: 'activites' }>;
    expect(bloc.items.map((i) => [i.nom, i.erreur])).toEqual([
      ['Assistant 1', true],
      ['Assistant', false],
    ]);
    expect(forme()).toEqual(['moi', 'act[delegate_task✗,delegate_task✓]', 'qel:Entre-temps*']);
    expect(noeud('assistant-0')).toMatchObject({ state: 'error', label: 'Assistant 1' });
    expect(noeud('assistant-b')).toMatchObject({ state: 'done', caption: 'terminé' });
  });

  it('an interim text fills a blank answer or follows the text after a blank line', () => {
    demarrer();
    ev('message.interim', { text: '  Un  ' });
    ev('message.interim', { text: 'déjà', already_streamed: true });
    ev('message.interim', { text: '   ' });
    ev('message.interim', { text: 'Deux' });
    expect(forme()).toEqual(['moi', 'qel:Un\n\nDeux*']);
  });
});

describe('run ends', () => {
  it.each([
    ['run.completed', { output: 'Fini.' }, ['moi', 'qel:Fini.'], 'terminee', 'done'],
    ['run.completed', { final_response: 'Réponse' }, ['moi', 'qel:Réponse'], 'terminee', 'done'],
    ['run.failed', { error: 'quota' }, ['moi', 'erreur:quota'], 'echec', 'error'],
    ['run.failed', {}, ['moi', 'erreur:La tâche n’a pas abouti.'], 'echec', 'error'],
    ['run.cancelled', {}, ['moi', 'info:Tâche arrêtée.'], 'arretee', 'error'],
    ['run.interrupted', {}, ['moi', 'info:Tâche interrompue (Qel a redémarré).'], 'interrompue', 'error'],
  ])('%s %j', (nom, champs, attendu, statut, etatNoeud) => {
    demarrer();
    ev('tool.started', { tool: 'web_search' });
    ev(nom, champs);
    expect(forme().filter((x) => !x.startsWith('act'))).toEqual(attendu);
    expect(tache()).toMatchObject({ statut, phase: 'done', enAttente: null });
    expect(noeud('web')!.state).toBe(etatNoeud);
  });

  it('answer text already streamed wins over the output', () => {
    demarrer();
    ev('message.delta', { delta: 'Texte' });
    ev('run.completed', { output: 'Autre' });
    expect(forme()).toEqual(['moi', 'qel:Texte']);
  });
});

describe('approvals', () => {
  it('a request with no choices nor description, its card before the blank answer, and the waiting node', () => {
    const demandes: unknown[] = [];
    definirSurAccordDemande((a) => demandes.push(a.id));
    demarrer();
    ev('approval.request', {});
    const [accord] = lire().accords;
    expect(accord).toMatchObject({
      choix: ['once', 'session', 'always', 'deny'],
      description: 'Qel veut exécuter une action sensible.',
      requestId: null,
      commande: null,
      statut: 'attente',
    });
    expect(forme()).toEqual(['moi', 'accord', 'qel:*']);
    expect(tache()).toMatchObject({ statut: 'attente', enAttente: 'terminal' });
    expect(noeud('terminal')).toMatchObject({ state: 'waiting', caption: 'votre accord' });
    expect(demandes).toEqual([accord.id]);
  });

  // The thread reads in the order the events came: what Qel writes or does once answered comes below the card.
  it.each<[string, [string, Record<string, unknown>][], string[]]>([
    [
      'text, approval, text',
      [
        ['message.delta', { delta: 'Je regarde.' }],
        ['approval.request', { command: 'rm x' }],
        ['approval.responded', { choice: 'once' }],
        ['message.delta', { delta: 'Supprimé.' }],
        ['run.completed', {}],
      ],
      ['moi', 'qel:Je regarde.', 'accord', 'qel:Supprimé.'],
    ],
    [
      'approval before any text, then text',
      [
        ['approval.request', { command: 'rm x' }],
        ['message.delta', { delta: 'Supprimé.' }],
      ],
      ['moi', 'accord', 'qel:Supprimé.*'],
    ],
    [
      'a tool, approval, another tool, text',
      [
        ['tool.started', { tool: 'terminal' }],
        ['approval.request', { command: 'rm x' }],
        ['approval.responded', { choice: 'once' }],
        ['tool.completed', { tool: 'terminal' }],
        ['tool.started', { tool: 'web_search' }],
        ['message.delta', { delta: 'Voilà.' }],
      ],
      ['moi', 'act[terminal✓]', 'accord', 'act[web_search+]', 'qel:Voilà.*'],
    ],
    [
      'text, approval, nothing more',
      [
        ['message.delta', { delta: 'Je regarde.' }],
        ['approval.request', { command: 'rm x' }],
        ['run.cancelled', {}],
      ],
      ['moi', 'qel:Je regarde.', 'accord', 'info:Tâche arrêtée.'],
    ],
  ])('%s: the thread follows the events', (_cas, evenements, attendu) => {
    demarrer();
    for (const [nom, champs] of evenements) ev(nom, champs);
    expect(forme()).toEqual(attendu);
  });

  it('one answer settles every pending approval of the run and the acting node goes on', () => {
    demarrer();
    ev('tool.started', { tool: 'terminal', preview: 'rm' });
    ev('approval.request', { command: 'rm -rf build', reason: 'Recursive delete', request_id: 7 });
    ev('approval.request', { command: 'rm x' });
    expect(lire().accords[0]).toMatchObject({ requestId: '7', description: 'Recursive delete' });
    expect(tache().enAttente).toBe('terminal');
    noterReponseAccord(lire().accords[0].id, 'session');
    expect(lire().accords.map((a) => [a.statut, a.choixFait])).toEqual([
      ['accorde', 'session'],
      ['accorde', 'session'],
    ]);
    expect(tache().statut).toBe('en-cours');
    expect(noeud('terminal')).toMatchObject({ state: 'acting', caption: 'accordé' });
    expect(lire().journal.at(-1)).toMatchObject({
      titre: 'Vous avez autorisé pour cette conversation',
      detail: 'rm -rf build',
      etat: 'ok',
    });
  });

  it.each([
    ['deny', 'refuse', 'idle', 'refusé'],
    ['', 'accorde', 'acting', 'accordé'],
  ])('approval.responded %j', (choice, statut, etat, legende) => {
    demarrer();
    ev('subagent.start', { task_index: 2 });
    ev('approval.request', { description: 'd' });
    ev('approval.responded', choice ? { choice } : {});
    expect(lire().accords[0].statut).toBe(statut);
    expect(noeud('assistant-2')).toMatchObject({ state: etat, caption: legende });
  });

  it('a run cancelled while an approval waits expires it and marks the waiting node failed', () => {
    demarrer();
    ev('tool.started', { tool: 'terminal' });
    ev('approval.request', { command: 'ls' });
    ev('run.cancelled', {});
    expect(lire().accords[0].statut).toBe('expire');
    expect(noeud('terminal')!.state).toBe('error');
    expect(forme().at(-1)).toBe('info:Tâche arrêtée.');
  });
});

// Each ending is named alike wherever it shows: the lens, the thread's last line, the journal.
describe('the words of an ending', () => {
  it.each([
    ['run.completed', 'C’est fait', 'qel:Fini.', 'Tâche terminée'],
    ['run.failed', 'La tâche n’a pas abouti', 'erreur:La tâche n’a pas abouti.', 'La tâche n’a pas abouti'],
    ['run.cancelled', 'Tâche arrêtée', 'info:Tâche arrêtée.', 'Tâche arrêtée'],
    ['run.interrupted', 'Tâche interrompue', 'info:Tâche interrompue (Qel a redémarré).', 'Tâche interrompue'],
  ])('%s', (nom, barre, dernier, journal) => {
    demarrer();
    ev(nom, { output: 'Fini.' });
    expect(resumeTache(tache())).toBe(barre);
    expect(forme().at(-1)).toBe(dernier);
    expect(lire().journal.at(-1)!.titre).toBe(journal);
  });
});

describe('a run the page did not start', () => {
  it('changes nothing, not even the journal, and is not kept for later', () => {
    const avant = [conv().etat(), depot.lire(), vueOuvertes.lire()];
    appliquerEvenement({ event: 'message.delta', run_id: 'r9', generation: 1, delta: 'Dé' });
    appliquerEvenement({ event: 'run.completed', run_id: 'r9', generation: 1 });
    appliquerEvenement(brut('pas un objet'));
    appliquerEvenement(brut({ event: 'message.delta' }));
    [conv().etat(), depot.lire(), vueOuvertes.lire()].forEach((x, i) => expect(x).toBe(avant[i]));
    commencerTache(CLE, 'r9', null);
    expect(forme()).toEqual(['qel:*']);
    expect(lire().taches.r9.statut).toBe('en-cours');
  });
});

describe('keys and loading', () => {
  it('a temporary key takes the session id: thread, tasks, approvals, current key and alias', () => {
    ajouterMessageMoi('Salut');
    commencerTache(CLE, 'r1', 's1');
    ev('approval.request', {});
    expect(lire()).toMatchObject({ courant: 's1', alias: { [CLE]: 's1' }, dernierRunId: 'r1' });
    expect(filsOuverts()[CLE]).toBeUndefined();
    expect(forme('s1')).toEqual(['moi', 'accord', 'qel:*']);
    expect([tache().cleFil, lire().accords[0].cleFil]).toEqual(['s1', 's1']);
    // One conversation, known by both keys.
    expect(conv(CLE)).toBe(conv('s1'));
  });

  it('with no session id nothing moves', () => {
    ajouterMessageMoi('Salut');
    commencerTache(CLE, 'r1', null);
    expect(lire().courant).toBe(CLE);
    expect(lire().alias).toEqual({});
  });

  it('a conversation already open under the id the gateway gives takes the new one in, after its own thread', () => {
    ajouterMessageMoi('Avant', 's1');
    ajouterMessageMoi('Salut');
    commencerTache(CLE, 'r1', 's1');
    ev('message.delta', { delta: 'Oui' });
    expect(conv(CLE)).toBe(conv('s1'));
    expect(lire()).toMatchObject({ courant: 's1', alias: { [CLE]: 's1' } });
    expect(forme('s1')).toEqual(['moi', 'moi', 'qel:Oui*']);
    expect(tache().cleFil).toBe('s1');
    // An empty one brings nothing, not even a thread to a conversation not read yet.
    const nonLue = etatConversationVide('s2');
    expect(fusionner(nonLue, etatConversationVide(CLE))).toBe(nonLue);
  });

  it('chargerFil groups tool messages between the texts and skips blank answers and other roles', () => {
    chargerFil('s1', [
      { role: 'user', contenu: 'Liste', outil: null, horodatage: 10 },
      { role: 'tool', contenu: '', outil: 'terminal', horodatage: 11 },
      { role: 'assistant', contenu: '  ', outil: null, horodatage: 12 },
      { role: 'tool', contenu: '', outil: null, horodatage: 13 },
      { role: 'system', contenu: 'x', outil: null, horodatage: 13 },
      { role: 'assistant', contenu: 'Voilà', outil: null, horodatage: null },
      { role: 'tool', contenu: '', outil: 'mcp_notes_search', horodatage: 14 },
    ]);
    expect(forme('s1')).toEqual(['moi', 'act[terminal✓,outil✓]', 'qel:Voilà', 'act[mcp_notes_search✓]']);
    expect(fil('s1')[0]).toMatchObject({ t: 10_000 });
    expect(fil('s1')[2]).toMatchObject({ runId: null, t: 0 });
  });

  it('chargerFil leaves a streaming thread alone and keeps what was typed while loading', () => {
    modifierDepot((e) => ({ ...e, courant: 's1' }));
    ajouterMessageMoi('Encore', 's1');
    chargerFil('s1', [{ role: 'user', contenu: 'Avant', outil: null, horodatage: 1 }]);
    expect(fil('s1').map((x) => (x.type === 'moi' ? x.texte : x.type))).toEqual(['Avant', 'Encore']);
    commencerTache('s1', 'r1', 's1');
    const avant = fil('s1');
    chargerFil('s1', []);
    expect(fil('s1')).toBe(avant);
  });

  it('a delta copies only its thread and element', () => {
    modifierConversation('autre', (e) => ({ ...e, fil: [{ type: 'info', id: 'i', texte: 'x', t: 0 }] }));
    demarrer();
    const [avant, autre, vue] = [fil(), conv('autre').etat(), vueOuvertes.lire()];
    ev('message.delta', { delta: 'a' });
    expect(conv('autre').etat()).toBe(autre);
    expect(fil()[0]).toBe(avant[0]);
    expect(fil()[1]).not.toBe(avant[1]);
    expect(vueOuvertes.lire().accords).toBe(vue.accords);
  });
});

describe('bursts of events', () => {
  it('a joined text piece folds as its pieces one by one would (the window joins them on the way)', () => {
    demarrer();
    for (const delta of ['Je ', 'cher', 'che.']) ev('message.delta', { delta });
    const pieces = forme();
    remettre();
    demarrer();
    ev('message.delta', { delta: 'Je cherche.' });
    expect(forme()).toEqual(pieces);
    expect(pieces).toEqual(['moi', 'qel:Je cherche.*']);
  });

  it('a burst folds after its delivery, in order, as the events one by one would, and notifies once', async () => {
    const burst = [
      { event: 'message.delta', run_id: 'r1', delta: 'Je ' },
      { event: 'message.delta', run_id: 'r1', delta: 'cherche.' },
      { event: 'tool.started', run_id: 'r1', tool: 'web_search', timestamp: 5 },
      { event: 'tool.completed', run_id: 'r1', tool: 'web_search', timestamp: 6 },
      { event: 'message.delta', run_id: 'r1', delta: 'Trouvé' },
      null,
      { event: 'run.completed', run_id: 'r1', timestamp: 7 },
    ].map(brut);
    demarrer();
    for (const e of burst) appliquerEvenement(e);
    // Ids and start times aside, which each run draws anew.
    const resultat = () => {
      const { statut, phase, noeuds } = tache();
      return { forme: forme(), statut, phase, noeuds, journal: lire().journal.map((j) => j.titre) };
    };
    const unParUn = resultat();

    remettre();
    demarrer();
    const ecouteur = vi.fn();
    const fin = conv().abonner(ecouteur);
    for (const e of burst) recevoirEvenement(e);
    expect(forme()).toEqual(['moi', 'qel:*']);
    await Promise.resolve();
    fin();
    expect(ecouteur).toHaveBeenCalledTimes(1);
    expect(resultat()).toEqual(unParUn);
    expect(forme()).toEqual(['moi', 'qel:Je cherche.', 'act[web_search✓]', 'qel:Trouvé']);
  });
});

describe('journal', () => {
  it('entries of a run, in order, each with the run id', () => {
    demarrer();
    ev('tool.started', { tool: 'web_search', preview: 'météo', timestamp: 1.5 });
    ev('tool.completed', { tool: 'web_search', error: 1, preview: 'délai' });
    ev('tool.completed', { tool: 'terminal' });
    ev('subagent.start', {});
    ev('subagent.complete', { status: 'failed' });
    ev('subagent.complete', { summary: 'ok' });
    ev('approval.request', { description: 'Clé' });
    ev('approval.responded', { choice: 'once' });
    ev('run.failed', { error: 'quota' });
    const j = lire().journal;
    expect(j.map((x) => [x.type, x.titre, x.detail ?? null, x.etat])).toEqual([
      ['tache', 'Qel commence une tâche', null, 'qel'],
      ['outil', 'Recherche web', 'météo', 'qel'],
      ['erreur', 'Recherche web a échoué', 'délai', 'erreur'],
      ['assistant', 'Qel confie une tâche à un assistant', 'une sous-tâche', 'qel'],
      ['assistant', 'Un assistant n’a pas abouti', null, 'erreur'],
      ['assistant', 'Un assistant a terminé', 'ok', 'ok'],
      ['accord', 'Votre accord est attendu', 'Clé', 'attente'],
      ['erreur', 'La tâche n’a pas abouti', 'quota', 'erreur'],
    ]);
    expect(j.every((x) => x.runId === 'r1')).toBe(true);
    expect(j[1].t).toBe(1500);
  });

  it.each([
    ['deny', 'Vous avez refusé', 'neutre'],
    ['always', 'Vous avez autorisé définitivement', 'ok'],
    ['once', 'Vous avez autorisé une fois', 'ok'],
  ])('the answer %s', (choix, titre, etat) => {
    demarrer();
    ev('approval.request', { description: 'Supprimer' });
    noterReponseAccord(lire().accords[0].id, choix);
    expect(lire().journal.at(-1)).toMatchObject({ type: 'accord', titre, detail: 'Supprimer', etat, runId: 'r1' });
  });

  it('run ends', () => {
    for (const [nom, titre] of [
      ['run.completed', 'Tâche terminée'],
      ['run.cancelled', 'Tâche arrêtée'],
      ['run.interrupted', 'Tâche interrompue'],
    ]) {
      remettre();
      demarrer();
      ev(nom);
      expect(lire().journal.at(-1)).toMatchObject({ titre, detail: null });
    }
  });
});

describe('tool tables', () => {
  it.each([
    ['terminal', 'Terminal', 'terminal'],
    ['Foo_Bar', 'Foo bar', 'outils'],
    ['mcp_notes_search', 'Extension notes search', 'outils'],
    ['browser_click', 'Navigateur', 'web'],
    ['web_extract', 'Lecture d’une page web', 'web'],
    ['my_web_tool', 'My web tool', 'outils'],
    ['read_file', 'Lecture d’un fichier', 'fichiers'],
    ['session_search', 'Recherche dans les conversations', 'memoire'],
    ['cronjob', 'Tâche planifiée', 'planning'],
    ['text_to_speech', 'Synthèse vocale', 'outils'],
    ['take_screenshot', 'Take screenshot', 'medias'],
    ['constructor', 'Constructor', 'outils'],
    ['', '', 'outils'],
  ])('%s', (nom, libelle, famille) => {
    expect(nomOutil(nom)).toBe(libelle);
    expect(familleOutil(nom).id).toBe(famille);
  });
});

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { depot, modifierDepot } from '../depot';
import type { ItemActivite } from './formes';
import { QelGraph } from '../graphe';
import { installerCanevasFactice } from '../graphe/essais';
import { _barTexts } from '../graphe/textes';
import { bouton, cliquer, creerBanc, patienter, toasts, type Banc } from '../test/banc';
import { etatQel, passerelle, pontFactice, type PontFactice } from '../test/pontFactice';
import { typographier } from '../typo';
import type { ModeAccords, NomEvenementTache, TacheLancee } from '../types';
import type { Pont } from '../pont';
import { ouvrirConversation } from './conversations';
import { vueOuvertes } from './ouvertes';
import { viderOuvertes } from '../test/conversationsFactices';
import { BlocActivites } from './ElementFil';
import { PageConversation } from './PageConversation';
import { utiliserPont, pontUtilise } from '../test/pontCourant';

let banc: Banc;
const surPage = vi.fn();
const surSuppression = vi.fn();

beforeEach(() => {
  viderOuvertes();
  modifierDepot((e) => ({ ...e, courant: 'nouvelle-page', journal: [] }));
  banc = creerBanc();
  surPage.mockReset();
  surSuppression.mockReset();
});
afterEach(() => banc.demonter());

// A frame passes: the thread follows the store once per animation frame.
async function image(): Promise<void> {
  await act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
  await patienter(2);
}

// The snapshot of another start of this computer's gateway.
const demarrageSuivant = () => etatQel({ generation: (depot.lire().generation ?? 0) + 1 });

async function monter(pont: PontFactice) {
  utiliserPont(pont);
  await banc.monter(<PageConversation surPage={surPage} titre="Courses" surSuppression={surSuppression} />);
}

const hote = () => banc.hote;
const champ = () => hote().querySelector('textarea')!;
const bulles = () => [...hote().querySelectorAll('.msg-moi')].map((b) => b.textContent);
const reponses = () => [...hote().querySelectorAll('.msg-qel .texte-riche')].map((b) => b.textContent);

async function taper(texte: string) {
  await act(() => {
    champ().value = texte;
    champ().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function touche(cle: string, shiftKey = false) {
  await act(() => {
    champ().dispatchEvent(new KeyboardEvent('keydown', { key: cle, shiftKey, bubbles: true, cancelable: true }));
  });
  await patienter();
  await image();
}

async function evenement(
  event: NomEvenementTache,
  champs: Record<string, unknown> = {},
  pont = pontUtilise<PontFactice>(),
) {
  await act(() => pont.emettre('surEvenement', { event, run_id: 'r1', generation: 1, ...champs }));
  await image();
}

// A reply held back until the test lets it go.
function differe<T>() {
  let tenir!: (v: T) => void;
  let rompre!: (e: unknown) => void;
  const promesse = new Promise<T>((ok, ko) => {
    tenir = ok;
    rompre = ko;
  });
  return { promesse, tenir, rompre };
}

describe('the empty page', () => {
  it('greets, offers the suggestions and puts a chosen one in the composer without sending it', async () => {
    const pont = pontFactice();
    await monter(pont);
    expect(hote().querySelector('h1')!.textContent).toBe('Nouvelle conversation');
    const puces = [...hote().querySelectorAll('.puce')] as HTMLButtonElement[];
    expect(puces.map((p) => p.textContent)).toHaveLength(4);
    expect(hote().querySelector('.etat-lentille')!.textContent).toContain('prêt');
    await cliquer(puces[1]);
    expect(champ().value).toBe('Résume les fichiers PDF de mon bureau');
    expect(pont.envoyer).not.toHaveBeenCalled();
    expect(hote().querySelector('[title="Supprimer la conversation"]')).toBeNull();
  });

  it('with the gateway stopped: chips and composer disabled, the banner shown', async () => {
    await monter(pontFactice({ etat: etatQel({ passerelle: passerelle('arretee') }) }));
    expect(champ().disabled).toBe(true);
    expect(champ().placeholder).toBe('Qel est à l’arrêt');
    expect(([...hote().querySelectorAll('.puce')] as HTMLButtonElement[]).every((p) => p.disabled)).toBe(true);
    expect(hote().querySelector('.etat-lentille')!.textContent).toContain('à l’arrêt');
    expect(hote().textContent).toContain('Démarrer Qel');
  });
});

describe('the note under the composer', () => {
  const serveur = { mode: 'ssh' as const, libelle: 'moi@serveur', nom: null, versionServeur: '1.2.0', trousseau: true };
  it.each<[string, ModeAccords | null, boolean, string | null]>([
    ['asks first', 'manual', true, 'Qel vous demande votre accord avant toute action sensible.'],
    ['asks first by default', null, true, 'Qel vous demande votre accord avant toute action sensible.'],
    ['asks only when in doubt', 'smart', true, 'Qel vous demande votre accord pour ce qu’il juge vraiment risqué.'],
    ['never asks', 'off', true, 'Qel agit sans vous demander votre accord.'],
    // The assistant's own file may hold a mode the set does not have.
    ['follows a mode it does not know with silence', 'autre' as ModeAccords, true, null],
    ['says nothing of a server’s own mode', 'manual', false, null],
  ])('%s', async (_cas, modeAccords, local, note) => {
    const connexion = local ? etatQel().connexion : serveur;
    await monter(pontFactice({ etat: etatQel({ modeAccords, connexion }) }));
    expect(hote().querySelector('.note-compositeur')?.textContent ?? null).toBe(note && typographier(note));
  });
});

describe('sending', () => {
  it('a whole run: message, streaming answer, activity, approval, end', async () => {
    const envoi = differe<TacheLancee>();
    const pont = pontFactice({ envoyer: () => envoi.promesse });
    await monter(pont);
    const envoyer = bouton(hote(), 'Envoyer');
    await taper('   ');
    expect(envoyer.disabled).toBe(true);
    await taper('  Range le bureau  ');
    await touche('Enter');
    expect(bulles()).toEqual(['Range le bureau']);
    expect(champ().value).toBe('');
    expect(pont.envoyer).toHaveBeenCalledWith(null, 'Range le bureau', expect.any(Number));

    // A second send while the first is in flight starts nothing.
    await taper('Encore');
    await touche('Enter');
    expect(pont.envoyer).toHaveBeenCalledTimes(1);
    expect(champ().value).toBe('Encore');
    expect(champ().placeholder).toBe('Qel travaille… vous pourrez répondre ensuite');

    // The send's channel is told its run, then the first events come, all before the reply: they are drawn at
    // once, and the reply starts nothing again.
    const lancee = { runId: 'r1', sessionId: 's1', generation: 1 };
    const canal = vi.mocked(pont.envoyer).mock.calls[0][2]!;
    await act(() => pont.emettre('surCanalTache', { canal: canal + 1, tache: { ...lancee, runId: 'r-autre' } }));
    await act(() => pont.emettre('surCanalTache', { canal, tache: lancee }));
    await evenement('message.delta', { delta: 'Je ' });
    await evenement('message.delta', { delta: 'Mot', run_id: 'r-autre' });
    expect(depot.lire().courant).toBe('s1');
    // A paragraph's trailing blank is not drawn; it comes back with the next word.
    expect(reponses()).toEqual(['Je']);
    await act(async () => envoi.tenir(lancee));
    await image();
    expect(reponses()).toEqual(['Je']);
    expect(Object.keys(vueOuvertes.lire().taches)).toEqual(['r1']);
    expect(depot.lire().journal.filter((j) => j.titre === 'Qel commence une tâche')).toHaveLength(1);
    expect(hote().querySelector('.curseur-ecriture')).not.toBeNull();
    expect(hote().querySelector('.indicateur')).toBeNull();
    expect(bouton(hote(), 'Arrêter la tâche')).toBeTruthy();
    expect(hote().querySelector('[title="Supprimer la conversation"]')).toBeNull();
    // An answer still being written has no actions yet.
    expect(hote().querySelector('.actions-msg')).toBeNull();

    await evenement('tool.started', { tool: 'terminal', preview: 'ls ~/Bureau' });
    expect(hote().querySelector('.activites .anneau.tourne')).not.toBeNull();
    expect(hote().querySelector('.activites-entete')!.textContent).toBe('Terminal · ls ~/Bureau');
    expect(hote().querySelector('.indicateur')!.textContent).toBe('Terminal · ls ~/Bureau');
    await evenement('tool.completed', { tool: 'terminal', preview: 'a.pdf' });
    expect(hote().querySelector('.activites-entete')!.textContent!.trim()).toBe('Qel a effectué 1 action');

    await evenement('approval.request', { command: 'rm -rf tmp', description: 'recursive delete', request_id: 'q1' });
    expect(hote().querySelector('.accord pre')!.textContent).toBe('rm -rf tmp');
    await cliquer(bouton(hote(), 'Autoriser une fois'));
    expect(pont.repondreAccord).toHaveBeenCalledWith('r1', 'once', 'q1');
    expect(hote().querySelector('.accord.resolu')!.textContent).toContain('Autorisé une fois');

    await evenement('message.delta', { delta: '**fait**, voir https://a.fr.' });
    await evenement('run.completed', {});
    expect(reponses()).toEqual(['Je', 'fait, voir https://a.fr.']);
    expect(hote().querySelector('.curseur-ecriture')).toBeNull();
    expect(hote().querySelector('.barre-activite')!.getAttribute('aria-label')).toBe('C’est fait. Déplier la Lentille');
    expect(bouton(hote(), 'Envoyer').disabled).toBe(false);
    expect(hote().querySelector('h1')!.textContent).toBe('Courses');

    await cliquer(hote().querySelector('.texte-riche a') as HTMLElement);
    expect(pont.ouvrir).toHaveBeenCalledWith('lien', 'https://a.fr');

    // Each finished answer can be copied, as it was written.
    const ecrire = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: ecrire }, configurable: true });
    const copier = [...hote().querySelectorAll<HTMLElement>('.actions-msg [title="Copier"]')];
    expect(copier).toHaveLength(2);
    await cliquer(copier[1]);
    expect(ecrire).toHaveBeenCalledWith('**fait**, voir https://a.fr.');
    expect(copier[1].title).toBe('Copié');
    delete (navigator as { clipboard?: unknown }).clipboard;

    // A follow-up goes to the same conversation.
    await touche('Enter');
    expect(pont.envoyer).toHaveBeenLastCalledWith('s1', 'Encore', expect.any(Number));
  });

  it('a failed send leaves the message, says why and hands the text back; "Réessayer" sends it again', async () => {
    const pont = pontFactice({ envoyer: vi.fn<Pont['envoyer']>() });
    (pont.envoyer as ReturnType<typeof vi.fn>)
      .mockRejectedValueOnce('La passerelle ne répond pas : délai dépassé')
      .mockResolvedValueOnce({ runId: 'r1', sessionId: 's1', generation: 1 });
    await monter(pont);
    await taper('Bonjour');
    await touche('Enter');
    expect(bulles()).toEqual(['Bonjour']);
    expect(hote().querySelector('.erreur-carte .selectionnable')!.textContent!.trim()).toBe(
      'Je n’ai pas pu transmettre votre demande\u00a0: la passerelle ne répond pas\u00a0: délai dépassé',
    );
    expect(vueOuvertes.lire().taches).toEqual({});
    expect(champ().value).toBe('Bonjour');

    // The text sent again leaves the composer; the card's button is spent.
    await cliquer(bouton(hote(), 'Réessayer'));
    await image();
    expect(pont.envoyer).toHaveBeenLastCalledWith(null, 'Bonjour', expect.any(Number));
    expect(champ().value).toBe('');
    expect(bulles()).toEqual(['Bonjour', 'Bonjour']);
    expect(hote().querySelector('.erreur-carte button')).toBeNull();
    expect(vueOuvertes.lire().taches.r1).toMatchObject({ statut: 'en-cours', demande: 'Bonjour' });

    // A task that fails offers the same request again.
    await evenement('run.failed', { error: 'Le modèle ne répond pas.' });
    expect(bouton(hote(), 'Réessayer')).toBeTruthy();
    (pont.envoyer as ReturnType<typeof vi.fn>).mockResolvedValueOnce({ runId: 'r2', sessionId: 's1', generation: 1 });
    await cliquer(bouton(hote(), 'Réessayer'));
    expect(pont.envoyer).toHaveBeenLastCalledWith('s1', 'Bonjour', expect.any(Number));
  });

  it('a refused send typed over, or left for another conversation, does not overwrite the composer', async () => {
    const envoi = differe<TacheLancee>();
    await monter(pontFactice({ envoyer: () => envoi.promesse }));
    await taper('Bonjour');
    await touche('Enter');
    await taper('Autre chose');
    await act(async () => envoi.rompre('panne'));
    await patienter();
    await image();
    expect(champ().value).toBe('Autre chose');
    expect(bouton(hote(), 'Réessayer')).toBeTruthy();
  });

  // "à votre demande" only for a stop this window asked for and the gateway took.
  it.each<[string, unknown, string]>([
    ['asked and taken', null, 'Tâche arrêtée à votre demande.'],
    ['asked, refused by the gateway', 'Cette tâche est déjà finie.', 'Tâche arrêtée.'],
    ['never asked', undefined, 'Tâche arrêtée.'],
  ])('a stop %s', async (_cas, refus, info) => {
    const pont = pontFactice({
      envoyer: { runId: 'r1', sessionId: 's1', generation: 1 },
      arreterTache: () => (typeof refus === 'string' ? Promise.reject(refus) : Promise.resolve(null)),
    });
    await monter(pont);
    await taper('Bonjour');
    await touche('Enter');
    if (refus !== undefined) await cliquer(bouton(hote(), 'Arrêter'));
    await patienter();
    await evenement('run.cancelled');
    expect(hote().querySelector('.t-sub.retrait')!.textContent).toBe(info);
  });

  it('Shift+Enter does not send; stopping asks the gateway and a refusal shows as a toast', async () => {
    const pont = pontFactice({
      envoyer: { runId: 'r1', sessionId: 's1', generation: 1 },
      arreterTache: () => Promise.reject('Cette tâche est déjà finie.'),
    });
    await monter(pont);
    await taper('Bonjour');
    await touche('Enter', true);
    expect(pont.envoyer).not.toHaveBeenCalled();
    await touche('Enter');
    await cliquer(bouton(hote(), 'Arrêter'));
    expect(pont.arreterTache).toHaveBeenCalledWith('r1');
    expect(toasts(hote())).toEqual([{ texte: 'Cette tâche est déjà finie.', erreur: true }]);
    await evenement('tool.started', { tool: 'web_search' });
    await evenement('run.cancelled');
    expect(hote().querySelector('.t-sub.retrait')!.textContent).toBe('Tâche arrêtée.');
    // The tool that never finished is drawn stopped.
    expect(hote().querySelector('.anneau.tourne')).toBeNull();
  });
});

describe('focus', () => {
  it('is in the composer when the page opens and stays in that same composer through a first message', async () => {
    const envoi = differe<TacheLancee>();
    await monter(pontFactice({ envoyer: () => envoi.promesse }));
    const avant = champ();
    expect(document.activeElement).toBe(avant);
    await taper('Bonjour');
    await touche('Enter');
    await act(async () => envoi.tenir({ runId: 'r1', sessionId: 's1', generation: 1 }));
    await image();
    await evenement('message.delta', { delta: 'Salut' });
    expect(champ()).toBe(avant);
    expect(document.activeElement).toBe(avant);
    // Sent with the button, the focus comes back to the composer.
    await evenement('run.completed');
    await taper('Et ensuite ?');
    await cliquer(bouton(hote(), 'Envoyer'));
    expect(document.activeElement).toBe(avant);
  });
});

describe('an approval that comes', () => {
  const carte = () => hote().querySelector('.accord:not(.resolu)');
  const annonce = () => document.querySelector('.annonces-page[aria-live="assertive"]')?.textContent ?? '';

  // Said aloud in every case; the focus goes to it unless the user is typing, who gets there with Escape.
  it.each([
    ['the composer empty', '', true],
    ['a reply being typed', 'Et aussi', false],
  ])('with %s', async (_cas, saisie, prise) => {
    for (const r of document.querySelectorAll('.annonces-page')) r.remove();
    await monter(pontFactice({ envoyer: { runId: 'r1', sessionId: 's1', generation: 1 } }));
    await taper('Range le bureau');
    await touche('Enter');
    await taper(saisie);
    expect(annonce()).toBe('');
    await evenement('approval.request', { command: 'rm -rf tmp' });
    expect(annonce()).toBe('Votre accord est attendu\u00a0: rm -rf tmp');
    expect(document.activeElement).toBe(prise ? carte() : champ());
    if (!prise) {
      await touche('Escape');
      expect(document.activeElement).toBe(carte());
      expect(champ().value).toBe(saisie);
    }
  });

  // The card gives way to its compact line, the stop button to a disabled "Envoyer": neither leaves the focus on
  // the page's body.
  it('answered, or its task stopped, hands the focus back to the composer', async () => {
    await monter(pontFactice({ envoyer: { runId: 'r1', sessionId: 's1', generation: 1 } }));
    await taper('Range le bureau');
    await touche('Enter');
    await evenement('approval.request', { command: 'rm -rf tmp' });
    expect(document.activeElement).toBe(carte());
    const autoriser = bouton(hote(), 'Autoriser une fois');
    autoriser.focus();
    await cliquer(autoriser);
    await image();
    expect(carte()).toBeNull();
    expect(document.activeElement).toBe(champ());
    const arreter = bouton(hote(), 'Arrêter la tâche');
    arreter.focus();
    await cliquer(arreter);
    await evenement('run.cancelled');
    await image();
    expect(document.activeElement).toBe(champ());
  });
});

describe('the lens bar', () => {
  beforeAll(() => installerCanevasFactice());

  const NB = '\u00A0';
  const barre = () => {
    const g = QelGraph.instances.find((i) => i.opts.variant === 'bar');
    if (!g) throw new Error('pas de barre');
    return _barTexts(g);
  };

  // What the bar writes agrees with the task: nothing finished while Qel still writes, no count of zero agents,
  // a failed or stopped task said so, and a status that ends with "…" takes no second stop.
  it.each<
    [
      string,
      [NomEvenementTache, Record<string, unknown>][],
      { primary: string; secondary: string; tone?: string | null },
    ]
  >([
    [
      'text before any tool',
      [['message.delta', { delta: 'Je ' }]],
      { primary: 'Qel réfléchit…', secondary: '', tone: null },
    ],
    [
      'three tools done, Qel still writing',
      [
        ['tool.started', { tool: 'terminal' }],
        ['tool.completed', { tool: 'terminal' }],
        ['tool.started', { tool: 'web_search' }],
        ['tool.completed', { tool: 'web_search' }],
        ['tool.started', { tool: 'read_file' }],
        ['tool.completed', { tool: 'read_file' }],
        ['message.delta', { delta: 'Voici' }],
      ],
      { primary: 'Qel réfléchit…', secondary: `3${NB}agents ont terminé`, tone: 'done' },
    ],
    [
      'completed',
      [
        ['tool.started', { tool: 'terminal' }],
        ['tool.completed', { tool: 'terminal' }],
        ['run.completed', {}],
      ],
      { primary: 'C’est fait', secondary: `1${NB}agent a terminé`, tone: 'done' },
    ],
    [
      'failed',
      [
        ['tool.started', { tool: 'terminal' }],
        ['run.failed', { error: 'Le modèle ne répond pas.' }],
      ],
      { primary: 'La tâche n’a pas abouti', secondary: `1${NB}agent n’a pas abouti`, tone: 'error' },
    ],
    [
      'stopped',
      [
        ['tool.started', { tool: 'terminal' }],
        ['tool.completed', { tool: 'terminal' }],
        ['tool.started', { tool: 'web_search' }],
        ['run.cancelled', {}],
      ],
      { primary: 'Tâche arrêtée', secondary: `1${NB}agent n’a pas abouti`, tone: 'error' },
    ],
    ['interrupted before any tool', [['run.interrupted', {}]], { primary: 'Tâche interrompue', secondary: '' }],
    [
      'an action refused, then done',
      [
        ['tool.started', { tool: 'terminal' }],
        ['approval.request', { command: 'rm -rf tmp' }],
        ['approval.responded', { choice: 'deny' }],
        ['tool.started', { tool: 'web_search' }],
        ['tool.completed', { tool: 'web_search' }],
        ['run.completed', {}],
      ],
      { primary: 'C’est fait', secondary: `1${NB}action refusée · 1${NB}agent a terminé`, tone: null },
    ],
    [
      'an agent refused, then used again',
      [
        ['tool.started', { tool: 'terminal' }],
        ['approval.request', { command: 'rm -rf tmp' }],
        ['approval.responded', { choice: 'deny' }],
        ['tool.started', { tool: 'terminal' }],
        ['tool.completed', { tool: 'terminal' }],
        ['run.completed', {}],
      ],
      { primary: 'C’est fait', secondary: `1${NB}agent a terminé`, tone: 'done' },
    ],
  ])('%s', async (_cas, evenements, attendu) => {
    await monter(pontFactice({ envoyer: { runId: 'r1', sessionId: 's1', generation: 1 } }));
    await taper('Bonjour');
    await touche('Enter');
    for (const [nom, champs] of evenements) await evenement(nom, champs);
    // A second line's tone only matters when there is a second line.
    expect(barre()).toMatchObject(attendu);
    const etiquette = hote().querySelector('.barre-activite')!.getAttribute('aria-label')!;
    expect(etiquette).toBe(`${attendu.primary}${attendu.primary.endsWith('…') ? '' : '.'} Déplier la Lentille`);
  });
});

describe('an existing conversation', () => {
  it('is read once, drawn, and can be deleted; a read failure is a toast', async () => {
    const pont = pontFactice({
      messages: [
        { role: 'user', contenu: 'Salut', outil: null, horodatage: 1 },
        { role: 'assistant', contenu: 'Bonjour !', outil: null, horodatage: 2 },
      ],
    });
    await monter(pont);
    await act(() => ouvrirConversation('s1'));
    await patienter();
    await image();
    expect(pont.messages).toHaveBeenCalledTimes(1);
    expect(bulles()).toEqual(['Salut']);
    expect(reponses()).toEqual(['Bonjour\u202f!']);
    await cliquer(bouton(hote(), 'Supprimer la conversation'));
    expect(surSuppression).toHaveBeenCalledWith('s1');
    await cliquer(bouton(hote(), 'Ouvrir la Lentille'));
    expect(surPage).toHaveBeenCalledWith('lentille');

    (pont.messages as ReturnType<typeof vi.fn>).mockRejectedValueOnce('Conversation introuvable.');
    await act(() => ouvrirConversation('s2'));
    await patienter();
    expect(toasts(hote())).toEqual([{ texte: 'Conversation introuvable.', erreur: true }]);
  });

  it('opened while Qel is stopped: its own title and a true state, read once Qel is ready', async () => {
    const pont = pontFactice({
      etat: etatQel({ passerelle: passerelle('arretee') }),
      messages: [{ role: 'user', contenu: 'Salut', outil: null, horodatage: 1 }],
    });
    await monter(pont);
    await act(() => ouvrirConversation('s1'));
    await image();
    expect(hote().querySelector('h1')!.textContent).toBe('Courses');
    // No tooltip while the title is not cut: it would repeat the heading as its description.
    expect(hote().querySelector('h1')!.hasAttribute('title')).toBe(false);
    expect(hote().querySelector('.vide')).toBeNull();
    expect(hote().querySelector('.fil-attente')!.textContent).toContain(
      typographier('Qel est à l’arrêt : démarrez-le pour lire cette conversation.'),
    );
    expect(bouton(hote(), 'Démarrer Qel')).toBeTruthy();
    expect(pont.messages).not.toHaveBeenCalled();

    // Its start is another start of this computer's gateway: the conversation goes with it, read there.
    await act(() => pont.emettre('surEtat', demarrageSuivant()));
    await patienter();
    await image();
    expect(pont.messages).toHaveBeenCalledWith('s1');
    expect(bulles()).toEqual(['Salut']);
  });

  it('a reading that failed is tried again in the next start of the gateway, not before', async () => {
    const pont = pontFactice({ messages: [{ role: 'user', contenu: 'Salut', outil: null, horodatage: 1 }] });
    (pont.messages as ReturnType<typeof vi.fn>).mockRejectedValueOnce('Qel ne répond pas.');
    await monter(pont);
    await act(() => ouvrirConversation('s1'));
    await patienter();
    await image();
    expect(hote().querySelector('.fil-attente')!.textContent).toContain(
      typographier('Je n’ai pas pu lire cette conversation.'),
    );
    await act(() => pont.emettre('surEtat', demarrageSuivant()));
    await patienter();
    await image();
    expect(pont.messages).toHaveBeenCalledTimes(2);
    expect(bulles()).toEqual(['Salut']);
  });

  it('gone from the gateway: said once, in the card, with a new conversation in place of "Réessayer"', async () => {
    const pont = pontFactice({ messages: () => Promise.reject('Cette conversation n’existe plus dans Qel.') });
    const surNouvelle = vi.fn();
    const surDisparue = vi.fn();
    utiliserPont(pont);
    await banc.monter(
      <PageConversation
        surPage={surPage}
        titre="Partie"
        surSuppression={surSuppression}
        surNouvelle={surNouvelle}
        surDisparue={surDisparue}
      />,
    );
    await act(() => ouvrirConversation('s-partie'));
    await patienter();
    await image();
    expect(hote().querySelector('.fil-attente')!.textContent).toBe(
      typographier('Cette conversation n’existe plus dans Qel.Nouvelle conversation'),
    );
    expect(() => bouton(hote(), 'Réessayer')).toThrow();
    expect(toasts(hote())).toEqual([]);
    expect(surDisparue).toHaveBeenCalledWith('s-partie');
    await cliquer(bouton(hote(), 'Nouvelle conversation'));
    expect(surNouvelle).toHaveBeenCalledTimes(1);
    // What is typed under the card starts a new conversation, never one sent to the id that is gone.
    await taper('Encore là ?');
    await touche('Enter');
    expect(pont.envoyer).toHaveBeenCalledWith(null, 'Encore là ?', expect.any(Number));
  });

  // A thread on screen whose column's growth the test reports, through a stand-in ResizeObserver.
  async function filObserve() {
    const observes: (() => void)[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private rappel: () => void) {}
        observe() {
          observes.push(this.rappel);
        }
        disconnect() {}
      },
    );
    const pont = pontFactice({ messages: [{ role: 'user', contenu: 'Salut', outil: null, horodatage: 1 }] });
    await monter(pont);
    await act(() => ouvrirConversation('s1'));
    await patienter();
    await image();
    const zone = hote().querySelector('.fil') as HTMLElement;
    const colonne = hote().querySelector('.fil-interieur') as HTMLElement;
    return { observes, zone, colonne };
  }

  it.each([
    [239, true],
    [240, false],
  ])('growth of the thread scrolls it into view when %i px from the bottom: %s', async (distance, suit) => {
    // The page follows its column's growth as the engine reports it once laid out.
    const { observes, zone, colonne } = await filObserve();
    const defiler = vi.fn();
    (hote().querySelector('.fin-fil') as HTMLElement).scrollIntoView = defiler;
    const disposer = (hauteur: number, haut: number) =>
      Object.defineProperties(zone, {
        scrollHeight: { value: hauteur, configurable: true },
        clientHeight: { value: 400, configurable: true },
        scrollTop: { value: haut, configurable: true, writable: true },
      }) && Object.defineProperty(colonne, 'offsetHeight', { value: hauteur, configurable: true });
    // The thread appears: its end is shown.
    disposer(1000, 0);
    observes.at(-1)!();
    expect(defiler).toHaveBeenCalledTimes(1);
    defiler.mockReset();
    disposer(1000, 600 - distance);
    observes.at(-1)!();
    disposer(1100, 600 - distance);
    observes.at(-1)!();
    expect(defiler.mock.calls.length > 0).toBe(suit);
    vi.unstubAllGlobals();
  });

  it('keeps following when its own scroll is reported after the next growth; a reader who scrolls up stops it', async () => {
    const { observes, zone, colonne } = await filObserve();
    let hauteur = 0;
    Object.defineProperties(zone, {
      scrollHeight: { get: () => hauteur, configurable: true },
      clientHeight: { value: 400, configurable: true },
      scrollTop: { value: 0, configurable: true, writable: true },
    });
    Object.defineProperty(colonne, 'offsetHeight', { get: () => hauteur, configurable: true });
    const defiler = vi.fn(() => {
      zone.scrollTop = hauteur - 400;
    });
    (hote().querySelector('.fin-fil') as HTMLElement).scrollIntoView = defiler;
    const grandir = (h: number, evenementEnRetard: boolean) => {
      hauteur = h;
      if (evenementEnRetard) zone.dispatchEvent(new Event('scroll'));
      observes.at(-1)!();
    };
    grandir(1000, false);
    grandir(2000, true);
    grandir(3000, true);
    expect(zone.scrollTop).toBe(2600);
    expect(defiler).toHaveBeenCalledTimes(3);
    zone.scrollTop = 1000;
    zone.dispatchEvent(new Event('scroll'));
    grandir(4000, false);
    expect(zone.scrollTop).toBe(1000);
    expect(defiler).toHaveBeenCalledTimes(3);
    vi.unstubAllGlobals();
  });
});

describe('activity blocks', () => {
  const item = (id: string, debut: number, fin?: number, erreur = false): ItemActivite => ({
    id,
    genre: 'outil',
    outil: 'terminal',
    nom: 'Terminal',
    apercu: '',
    debut,
    ...(fin === undefined ? {} : { fin, erreur }),
  });

  function montrer(items: ItemActivite[]) {
    const h = document.createElement('div');
    document.body.append(h);
    act(() => render(<BlocActivites items={items} />, h));
    return h;
  }

  it('finished: the failure mark, the summary, folded until clicked; times as durations from one second', () => {
    const debut = new Date(2026, 0, 1, 9, 5).getTime();
    const h = montrer([item('a', debut, debut + 999), item('b', debut, debut + 1000, true)]);
    const entete = h.querySelector('.activites-entete')!;
    expect(entete.textContent!.trim()).toBe('Qel a effectué 2 actions dont 1 en échec');
    expect(entete.getAttribute('aria-expanded')).toBe('false');
    expect(h.querySelector('.activite')).toBeNull();
    act(() => (entete as HTMLElement).click());
    expect([...h.querySelectorAll('.activite time')].map((t) => t.textContent)).toEqual(['9 h 05', '1 s']);
    expect(h.querySelectorAll('.c-fait')).toHaveLength(1);
    expect(h.querySelectorAll('.c-erreur')).toHaveLength(1);
    expect(h.querySelector('.tuile.erreur')).not.toBeNull();
    render(null, h);
    h.remove();
  });

  it('empty draws nothing', () => {
    const h = montrer([]);
    expect(h.innerHTML).toBe('');
    h.remove();
  });
});

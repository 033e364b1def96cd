import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { modifierDepot } from '../depot';
import type { Accord } from '../conversations/formes';
import { poserOuvertes, viderOuvertes, type Ouvertes } from '../test/conversationsFactices';
import { bouton, cliquer, creerBanc, textesBoutons, toasts, type Banc } from '../test/banc';
import { pontFactice, type PontFactice } from '../test/pontFactice';
import { CarteAccord } from '../conversations/CarteAccord';
import { phraseRisque, resumeTache } from '../conversations/taches';
import { PageAccords } from './PageAccords';
import { PageLentille } from './PageLentille';
import { utiliserPont } from '../test/pontCourant';
import { tacheFactice } from '../test/tacheFactice';

const tache = tacheFactice;

const agent = (id: string, state: string, label?: string, caption?: string) => ({
  id,
  kind: 'agent' as const,
  state,
  ...(label ? { label } : {}),
  ...(caption ? { caption } : {}),
});

describe('resumeTache', () => {
  it.each([
    [null, 'Prêt'],
    [tache({ statut: 'attente' }), 'Votre accord est attendu'],
    [tache({ statut: 'terminee' }), 'C’est fait'],
    [tache({ statut: 'echec' }), 'La tâche n’a pas abouti'],
    [tache({ statut: 'arretee' }), 'Tâche arrêtée'],
    [tache({ statut: 'interrompue' }), 'Tâche interrompue'],
    [tache({ noeuds: [agent('a', 'acting')] }), 'Qel · au travail'],
    [tache({ noeuds: [agent('a', 'thinking', 'Web', 'cherche')] }), 'Web · cherche'],
    [tache({ noeuds: [agent('a', 'acting'), agent('b', 'thinking'), agent('c', 'done')] }), '2 agents au travail'],
    [tache({ phase: 'understanding' }), 'Je comprends votre demande…'],
    [tache({ noeuds: [agent('a', 'done')] }), 'Qel réfléchit…'],
  ])('%#', (t, attendu) => {
    expect(resumeTache(t)).toBe(attendu);
  });
});

describe('phraseRisque', () => {
  it.each([
    ['Recursive delete of a folder', 'suppression de fichiers et de dossiers entiers'],
    ['Change mode with CHMOD', 'modification de droits d’accès'],
    ['pipe remote content to bash', 'exécution d’un script téléchargé'],
    ['use dd to copy', 'opération sur un disque'],
    ['git push --force', 'opération Git irréversible'],
    ['Read the API key', 'accès à des secrets'],
    ['Quelque chose d’inhabituel.', 'Quelque chose d’inhabituel'],
    ['add', 'add'],
  ])('%s', (description, phrase) => {
    expect(phraseRisque(description)).toBe(phrase);
  });
});

const accord = (modif: Partial<Accord> = {}): Accord => ({
  id: 'accord-1',
  runId: 'r1',
  cleFil: 's1',
  requestId: 'q1',
  commande: 'rm -rf build',
  description: 'Recursive delete',
  choix: ['once', 'session', 'always', 'deny'],
  statut: 'attente',
  t: new Date(2026, 0, 1, 14, 7).getTime(),
  ...modif,
});

let banc: Banc;
function remettre(ouvertes: Ouvertes = {}) {
  viderOuvertes();
  modifierDepot((e) => ({ ...e, journal: [] }));
  poserOuvertes(ouvertes);
}
beforeEach(() => {
  banc = creerBanc();
  remettre();
});
afterEach(() => banc.demonter());

async function monter(contenu: preact.ComponentChildren, pont: PontFactice = pontFactice()) {
  utiliserPont(pont);
  await banc.monter(contenu);
  return pont;
}

describe('CarteAccord', () => {
  it('pending: the command, the reason, the choices; the answer goes to the gateway, then to the store', async () => {
    remettre({ accords: [accord()], taches: { r1: tache({ statut: 'attente' }) } });
    const pont = await monter(<CarteAccord accord={accord()} />);
    const h = banc.hote;
    expect(h.querySelector('time')!.textContent).toBe('14 h 07');
    expect(h.textContent).toContain(
      'Pourquoi je vous demande\u00a0: suppression de fichiers et de dossiers entiers. Sans réponse de votre part, je ne l’exécute pas.',
    );
    expect(textesBoutons(h)).toEqual(['Refuser', 'Autoriser une fois', 'Autres choix']);
    await cliquer(bouton(h, 'Autres choix'));
    expect(textesBoutons(h)).toContain('Autoriser jusqu’à la fin de cette tâche');
    expect(bouton(h, 'Moins de choix').getAttribute('aria-expanded')).toBe('true');
    await cliquer(bouton(h, 'Toujours autoriser ce type de commande'));
    expect(pont.repondreAccord).toHaveBeenCalledWith('r1', 'always', 'q1');
  });

  it.each([
    [['once', 'deny'], []],
    [['always'], ['Toujours autoriser ce type de commande']],
  ])('choices %j: Refuser and Autoriser une fois always, the others once opened: %j', async (choix, autres) => {
    await monter(<CarteAccord accord={accord({ choix })} />);
    const h = banc.hote;
    expect(textesBoutons(h).slice(0, 2)).toEqual(['Refuser', 'Autoriser une fois']);
    if (autres.length === 0) {
      expect(textesBoutons(h)).not.toContain('Autres choix');
      return;
    }
    await cliquer(bouton(h, 'Autres choix'));
    expect(textesBoutons(h).slice(2)).toEqual(['Moins de choix', ...autres]);
  });

  it('a refused answer keeps the card pending, its buttons back, and says so', async () => {
    await monter(
      <CarteAccord accord={accord({ commande: null, description: 'Lire la <clé>' })} />,
      pontFactice({
        repondreAccord: () => Promise.reject(new Error('La passerelle refuse.')),
      }),
    );
    const h = banc.hote;
    expect(h.textContent).toContain('Lire la <clé>');
    expect(h.querySelector('pre')).toBeNull();
    expect(h.textContent).not.toContain('Pourquoi');
    await cliquer(bouton(h, 'Refuser'));
    expect(toasts(h)).toEqual([{ texte: 'Ma réponse n’est pas passée\u00a0: la passerelle refuse.', erreur: true }]);
    expect(bouton(h, 'Refuser').disabled).toBe(false);
  });

  // A refusal is the user's decision: neutral, like an expiry, never in the failure style.
  it.each([
    [{ statut: 'expire' as const }, 'Demande close sans réponse', 'tuile petite'],
    [
      { statut: 'accorde' as const, choixFait: 'session' },
      'Autorisé jusqu’à la fin de cette tâche',
      'tuile petite fait',
    ],
    [{ statut: 'accorde' as const }, 'Autorisé une fois', 'tuile petite fait'],
    [{ statut: 'refuse' as const, choixFait: 'deny' }, 'Refusé', 'tuile petite'],
    [{ statut: 'accorde' as const, choixFait: 'peut-être' }, '', 'tuile petite fait'],
  ])('answered %j', async (modif, titre, tuile) => {
    await monter(<CarteAccord accord={accord(modif)} />);
    const h = banc.hote;
    expect(h.querySelector('[aria-label="Accord"] .t-fort')?.textContent ?? '').toBe(titre);
    expect(h.querySelector('[aria-label="Accord"] .tuile')!.className).toBe(tuile);
    expect(h.querySelector('.une-ligne')!.textContent).toBe('14 h 07 · rm -rf build');
    expect(h.querySelectorAll('button')).toHaveLength(0);
  });
});

describe('PageAccords', () => {
  it('nothing pending: the quiet card, the mode, no recent answers', async () => {
    await monter(<PageAccords surPage={vi.fn()} />);
    expect(banc.hote.textContent).toContain('Aucun accord en attente.');
    expect(banc.hote.textContent).not.toContain('Réponses récentes');
  });

  it('pending oldest first with the way to their conversation, then the 30 newest answers', async () => {
    const repondus = Array.from({ length: 40 }, (_, i) =>
      accord({ id: `vieux-${i}`, statut: 'accorde', commande: `cmd ${i}` }),
    );
    remettre({ accords: [...repondus, accord({ id: 'a1', cleFil: 'c1' }), accord({ id: 'a2', cleFil: 'c2' })] });
    const surPage = vi.fn();
    await monter(<PageAccords surPage={surPage} />);
    const h = banc.hote;
    expect(h.querySelector('h2')!.textContent).toBe('2 accords attendus');
    const compactes = [...h.querySelectorAll('[aria-label="Accord"] .une-ligne')].map((x) => x.textContent);
    expect(compactes).toHaveLength(30);
    expect(compactes[0]).toContain('cmd 39');
    await cliquer(bouton(h, 'Voir la conversation'));
    expect(surPage).toHaveBeenCalledWith('conversation');
    expect((await import('../depot')).depot.lire().courant).toBe('c1');
  });

  it('one pending: its heading', async () => {
    remettre({ accords: [accord()] });
    await monter(<PageAccords surPage={vi.fn()} />);
    expect(banc.hote.querySelector('h2')!.textContent).toBe('Votre accord est attendu');
  });
});

describe('PageLentille', () => {
  const entree = (i: number, runId?: string) => ({
    t: i,
    type: 'outil' as const,
    titre: `entrée ${i}`,
    etat: 'qel' as const,
    runId,
  });

  it('with no task: the recent activity of any run, the core row and the no-agent notice', async () => {
    const journal = Array.from({ length: 10 }, (_, i) => entree(i, i % 2 ? 'rA' : undefined));
    await monter(<PageLentille surPage={vi.fn()} />, pontFactice({ journal }));
    const h = banc.hote;
    expect(h.textContent).toContain('Activité récente');
    const titres = [...h.querySelectorAll('.entree .corps p:first-child')].map((p) => p.textContent);
    expect(titres).toEqual([
      'entrée 9',
      'entrée 8',
      'entrée 7',
      'entrée 6',
      'entrée 5',
      'entrée 4',
      'entrée 3',
      'entrée 2',
    ]);
    await cliquer(bouton(h, 'Liste'));
    expect(bouton(h, 'Liste').getAttribute('aria-checked')).toBe('true');
    expect(h.textContent).toContain('Comprend, planifie, coordonne, rend compte.');
    expect(h.textContent).toContain('Aucun agent mobilisé pour l’instant.');
  });

  it('the last task: its agents with their pills, its own journal, the answer banner', async () => {
    const t = tache({
      statut: 'attente',
      noeuds: [
        { id: 'qel', kind: 'core' },
        agent('terminal', 'waiting', 'Terminal', 'votre accord'),
        agent('x', 'bizarre'),
        { ...agent('web', 'idle', 'Web', 'refusé'), refuse: true },
      ],
    });
    remettre({ taches: { r1: t } });
    const surPage = vi.fn();
    await monter(<PageLentille surPage={surPage} />, pontFactice({ journal: [entree(1, 'r1'), entree(2, 'autre')] }));
    const h = banc.hote;
    expect(h.textContent).toContain('Dernière tâche');
    expect([...h.querySelectorAll('.entree .corps p:first-child')].map((p) => p.textContent)).toEqual(['entrée 1']);
    await cliquer(bouton(h, 'Liste'));
    expect([...h.querySelectorAll('.pastille')].map((p) => p.textContent)).toEqual([
      'Au travail',
      'Votre accord',
      'Disponible',
      // A refused agent reads as refused, not as available nor as failed.
      'Refusé',
    ]);
    expect(h.querySelectorAll('.pastille')[3].className).toBe('pastille neutre');
    expect(h.querySelectorAll('.ligne .titre')[2].textContent).toBe('x');
    await cliquer(bouton(h, 'Répondre'));
    expect(surPage).toHaveBeenCalledWith('accords');
    await act(() => bouton(h, 'Tout le journal').click());
    expect(surPage).toHaveBeenLastCalledWith('journal');
  });
});

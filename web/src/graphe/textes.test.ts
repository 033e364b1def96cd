import { beforeAll, describe, expect, it } from 'vitest';
import { contexteFactice, installerCanevasFactice } from './essais';
import { InstanceGraphe } from './instance';
import type { EntreeNoeud } from './modele';
import { Mesureur, compte, liste, _barTexts, _statusText } from './textes';

const NB = '\u00A0';
const FINE = '\u202F';

beforeAll(() => installerCanevasFactice());

function scene(phase: string, nodes: EntreeNoeud[], opts: Record<string, unknown> = {}) {
  return new InstanceGraphe(document.createElement('div'), { width: 358, height: 300, time: 0, phase, nodes, ...opts });
}

const agent = (id: string, state: string, extra: Partial<EntreeNoeud> = {}): EntreeNoeud => ({
  id,
  label: id[0].toUpperCase() + id.slice(1),
  state,
  ...extra,
});

describe('phrases', () => {
  it('counts with a no-break space and a singular zero, and lists with « et »', () => {
    expect(compte(0, 'agent')).toBe(`0${NB}agent`);
    expect(compte(1, 'agent')).toBe(`1${NB}agent`);
    expect(compte(3, 'autre agent', 'autres agents')).toBe(`3${NB}autres agents`);
    expect(liste([])).toBe('');
    expect(liste(['Terminal'])).toBe('Terminal');
    expect(liste(['Terminal', 'Web', 'Fichiers'])).toBe('Terminal, Web et Fichiers');
  });
});

describe('status line', () => {
  it.each([
    [
      'two busy agents',
      [agent('terminal', 'acting', { caption: 'lit le fichier' }), agent('web', 'thinking')],
      `2${NB}agents au travail`,
    ],
    [
      'one busy agent tells what it does',
      [agent('terminal', 'acting', { caption: 'lit le fichier' }), agent('web', 'idle')],
      'Terminal lit le fichier',
    ],
    ['a waiting agent comes first', [agent('terminal', 'acting'), agent('web', 'waiting')], 'Votre accord est attendu'],
    [
      'an agent in error with nobody busy',
      [agent('terminal', 'error'), agent('web', 'idle')],
      'Un imprévu, je cherche une solution',
    ],
    ['every agent done', [agent('terminal', 'done'), agent('web', 'done')], 'Tout est prêt'],
    [
      'some done',
      [agent('terminal', 'done', { caption: 'Fichier écrit' }), agent('web', 'idle')],
      `Terminal${NB}: fichier écrit`,
    ],
    ['nothing busy', [agent('terminal', 'idle'), agent('web', 'idle')], `Qel coordonne 2${NB}agents`],
    [
      'a human taking over',
      [
        agent('terminal', 'handoff'),
        { id: 'marie', kind: 'human', parent: 'terminal', state: 'handoff', label: 'Marie, conseillère' },
      ],
      'Marie prend le relais',
    ],
  ])('executing: %s', (_nom, nodes, attendu) => {
    expect(_statusText(scene('executing', nodes as EntreeNoeud[]))).toBe(attendu);
  });

  it('follows the phase outside execution', () => {
    expect(_statusText(scene('rest', [agent('terminal', 'idle')]))).toBe('Prêt');
    expect(_statusText(scene('rest', [agent('terminal', 'waiting')]))).toBe('Votre accord est attendu');
    expect(_statusText(scene('listening', []))).toBe('Je vous écoute…');
    expect(_statusText(scene('understanding', []))).toBe('Je comprends votre demande…');
    expect(_statusText(scene('planning', []))).toBe(`Je prépare un plan avec 0${NB}agent`);
    expect(_statusText(scene('planning', [agent('a', 'idle'), agent('b', 'idle')]))).toBe(
      `Je prépare un plan avec 2${NB}agents`,
    );
    expect(_statusText(scene('done', [agent('a', 'done')]))).toBe('C’est fait');
    expect(_statusText(scene('executing', [agent('a', 'acting')], { statusText: 'Autre chose' }))).toBe('Autre chose');
  });
});

describe('description', () => {
  it('at rest lists the available agents', () => {
    const s = scene('rest', [agent('terminal', 'idle'), agent('web', 'idle'), agent('fichiers', 'idle')]);
    expect(s.describe()).toBe(`Qel est prêt. 3${NB}agents sont disponibles${NB}: Terminal, Web et Fichiers.`);
    expect(scene('rest', []).describe()).toBe('Qel est prêt.');
    expect(scene('rest', [agent('web', 'idle')]).describe()).toBe(
      `Qel est prêt. 1${NB}agent est disponible${NB}: Web.`,
    );
  });

  it('at rest puts waiting clauses first, then the other available agents', () => {
    const s = scene('rest', [
      agent('web', 'done'),
      agent('terminal', 'waiting', { caption: 'votre accord' }),
      agent('fichiers', 'idle'),
    ]);
    expect(s.describe()).toBe(
      `Qel est prêt. Votre accord est attendu par Terminal${FINE}; Web a terminé. 1${NB}autre agent est disponible${NB}: Fichiers.`,
    );
  });

  it('while working joins the clauses with a narrow space before the semicolon, waiting ones last', () => {
    const s = scene('executing', [
      agent('web', 'waiting', { caption: 'lancer la commande' }),
      agent('terminal', 'acting', { caption: 'lit le fichier' }),
      agent('fichiers', 'idle'),
    ]);
    expect(s.describe()).toBe(
      `Qel coordonne 3${NB}agents${NB}: Terminal lit le fichier${FINE}; votre accord est attendu par Web (lancer la commande).`,
    );
    expect(scene('executing', [agent('a', 'idle')]).describe()).toBe(`Qel coordonne 1${NB}agent.`);
  });

  it('does not repeat an approval caption, and names the subject when there is one', () => {
    expect(scene('executing', [agent('terminal', 'waiting', { caption: 'votre accord' })]).describe()).toBe(
      `Qel coordonne 1${NB}agent${NB}: votre accord est attendu par Terminal.`,
    );
    expect(
      scene('executing', [agent('terminal', 'waiting', { caption: 'Attend VOTRE VALIDATION' })]).describe(),
    ).toContain('attendu par Terminal.');
    expect(scene('executing', [agent('terminal', 'waiting', { subject: 'rm -rf build' })]).describe()).toContain(
      'votre accord est attendu pour rm -rf build',
    );
  });

  it('in done says what finished', () => {
    expect(scene('done', [agent('a', 'done'), agent('b', 'done')]).describe()).toBe(
      `C’est fait${NB}: 2${NB}agents ont terminé.`,
    );
    expect(scene('done', []).describe()).toBe(`C’est fait${NB}: tout est prêt.`);
    expect(scene('done', [agent('a', 'done'), agent('b', 'error')]).describe()).toBe(
      `Qel coordonne 2${NB}agents${NB}: A a terminé${FINE}; B rencontre un problème.`,
    );
  });

  it('names human nodes by their agent', () => {
    const marie = { id: 'marie', kind: 'human', parent: 'terminal', label: 'Marie, conseillère' };
    expect(scene('executing', [agent('terminal', 'handoff'), { ...marie, state: 'handoff' }]).describe()).toBe(
      `Qel coordonne 1${NB}agent${NB}: Marie, conseillère, prend le relais.`,
    );
    expect(scene('executing', [agent('terminal', 'handoff'), { ...marie, state: 'waiting' }]).describe()).toBe(
      `Qel coordonne 1${NB}agent${NB}: Terminal passe la main à Marie, conseillère${FINE}; Terminal attend la réponse de Marie, conseillère.`,
    );
    expect(scene('executing', [agent('terminal', 'acting'), { ...marie, state: 'acting' }]).describe()).toBe(
      `Qel coordonne 1${NB}agent${NB}: Terminal appelle Marie, conseillère.`,
    );
    expect(
      scene('executing', [
        agent('terminal', 'idle'),
        { ...marie, state: 'error', caption: 'Ligne occupée' },
      ]).describe(),
    ).toBe(`Qel coordonne 1${NB}agent${NB}: Marie, conseillère n’est pas disponible${NB}: Ligne occupée.`);
    expect(scene('executing', [{ ...marie, parent: 'inconnu', state: 'thinking' }]).describe()).toContain(
      'Qel appelle Marie',
    );
  });

  it('is the canvas label', () => {
    const hote = document.createElement('div');
    const s = new InstanceGraphe(hote, { width: 358, height: 300, time: 0, nodes: [agent('web', 'idle')] });
    expect(hote.querySelector('canvas')?.getAttribute('aria-label')).toBe(s.describe());
    s.setPhase('listening');
    expect(hote.querySelector('canvas')?.getAttribute('aria-label')).toBe('Qel vous écoute.');
  });
});

describe('bar texts', () => {
  it('name the waiting agent and what it waits for', () => {
    const b = _barTexts(
      scene('executing', [agent('terminal', 'waiting', { caption: 'votre accord' }), agent('web', 'acting')]),
    );
    expect(b).toEqual({ primary: 'Votre accord est attendu', secondary: 'Terminal · votre accord', tone: 'waiting' });
    const c = _barTexts(scene('rest', [agent('terminal', 'waiting')]));
    expect(c.secondary).toBe('Terminal · à valider');
  });

  it('tell a take-over, the finished work and the plan', () => {
    const relais = _barTexts(
      scene('executing', [
        agent('terminal', 'handoff'),
        { id: 'marie', kind: 'human', parent: 'terminal', state: 'handoff', label: 'Marie, conseillère' },
      ]),
    );
    expect(relais).toEqual({
      primary: 'Marie prend le relais',
      secondary: 'Terminal lui passe la main',
      tone: 'handoff',
    });
    expect(_barTexts(scene('done', [agent('a', 'done'), agent('b', 'done')]))).toEqual({
      primary: 'C’est fait',
      secondary: `2${NB}agents ont terminé`,
      tone: 'done',
    });
    expect(_barTexts(scene('done', [agent('a', 'done'), agent('b', 'error'), agent('c', 'error')]))).toEqual({
      primary: 'C’est fait',
      secondary: `2${NB}agents n’ont pas abouti`,
      tone: 'error',
    });
    expect(_barTexts(scene('planning', [agent('a', 'idle'), agent('b', 'idle')])).secondary).toBe('A et B');
    expect(_barTexts(scene('executing', [agent('a', 'acting'), agent('b', 'error')]))).toEqual({
      primary: 'A agit',
      secondary: 'B rencontre un problème',
      tone: 'error',
    });
  });
});

describe('text fitting', () => {
  const M = new Mesureur(contexteFactice());
  const f = '600 10px sans';

  it('shortens with an ellipsis and never leaves a comma or colon before it', () => {
    expect(M.raccourcir(f, 'Web', 100)).toBe('Web');
    const court = M.raccourcir(f, 'Marie, conseillère en ligne', 40);
    expect(court).toBe('Marie…');
    expect(M.largeur(f, court)).toBeLessThanOrEqual(40);
    expect(M.raccourcir(f, `Étape${NB}: lecture du fichier`, 38)).toBe('Étape…');
    expect(M.raccourcir(f, 'Très long', 1)).toBe('T…');
  });

  it('wraps greedily, keeps the middle dot with the word before and fills the last line', () => {
    expect(M.envelopper(f, 'lit le fichier de configuration', 90, 2)).toEqual(['lit le fichier', 'de configuration']);
    expect(M.envelopper(f, 'Terminal · lit le fichier', 1000, 2)).toEqual([`Terminal${NB}· lit le fichier`]);
    const trois = M.envelopper(f, 'un deux trois quatre cinq six sept huit', 40, 2);
    expect(trois).toHaveLength(2);
    expect(trois[1].endsWith('…')).toBe(true);
  });

  it('splits in two without ending a line on an article or a preposition', () => {
    expect(M.couperEnDeux(f, 'seul')).toBeNull();
    expect(M.couperEnDeux(f, 'lit le fichier')).toEqual(['lit', 'le fichier']);
    expect(M.couperEnDeux(f, 'envoie la facture de mars')).toEqual(['envoie la facture', 'de mars']);
  });
});

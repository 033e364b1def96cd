import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { modifierDepot } from '../depot';
import type { ElementFil, Tache } from './formes';
import { poserOuvertes, viderOuvertes } from '../test/conversationsFactices';
import { AnnoncesFil, annoncesNouvelles, nouveauSuivi, type Suivi } from './AnnoncesFil';

const qel = (id: string, texte: string, enCours: boolean, runId: string | null = 'r1'): ElementFil => ({
  type: 'qel',
  id,
  runId,
  texte,
  enCours,
  t: 0,
});
const tache = (statut: Tache['statut'], runId = 'r1', arretDemande = false) =>
  ({ runId, cleFil: 'c', statut, arretDemande }) as Tache;
// A run this window asked for carries its request.
const demandee = (statut: Tache['statut'], runId: string, cleFil = 'c') =>
  ({ runId, cleFil, statut, demande: 'Range' }) as Tache;
// A look at the conversation 'c', as the window takes one at each change of the store.
const voir = (fil: ElementFil[], taches: Tache[], suivi: Suivi, cleFil = 'c') =>
  annoncesNouvelles(fil, taches, cleFil, suivi);

describe('annoncesNouvelles', () => {
  it('says each answer of a run seen under way once it has finished, then how the run ended', () => {
    const suivi = nouveauSuivi();
    const moi: ElementFil = { type: 'moi', id: 'm', texte: 'Range', t: 0 };
    expect(voir([moi], [tache('en-cours')], suivi)).toEqual([]);
    // The pieces of a streaming answer are not said.
    expect(voir([moi, qel('a', 'Voici ', true)], [tache('en-cours')], suivi)).toEqual([]);
    expect(voir([moi, qel('a', 'Voici **trois** étapes', true)], [tache('en-cours')], suivi)).toEqual([]);
    // A tool starts: the first answer has finished.
    const premiere = qel('a', 'Voici **trois** étapes : ranger.', false);
    expect(voir([moi, premiere], [tache('en-cours')], suivi)).toEqual(['Qel\u00a0: Voici trois étapes\u00a0: ranger.']);
    expect(voir([moi, premiere], [tache('attente')], suivi)).toEqual([]);
    // A short answer and the run's end within one look, said in that order.
    const fin = [moi, premiere, qel('b', 'C’est rangé.', false)];
    expect(voir(fin, [tache('terminee')], suivi)).toEqual(['Qel\u00a0: C’est rangé.', 'C’est fait.']);
    expect(voir(fin, [tache('terminee')], suivi)).toEqual([]);
  });

  it.each<[string, Tache, string]>([
    ['failed', tache('echec'), 'La tâche n’a pas abouti.'],
    [
      'failed for a reason',
      { ...tache('echec'), cause: 'Le modèle a refusé la requête : quota dépassé (429).' },
      'La tâche n’a pas abouti\u00a0: Le modèle a refusé la requête\u00a0: quota dépassé (429).',
    ],
    ['stopped elsewhere', tache('arretee'), 'Tâche arrêtée.'],
    ['stopped from this window', tache('arretee', 'r1', true), 'Tâche arrêtée à votre demande.'],
    ['interrupted', tache('interrompue'), 'Tâche interrompue.'],
  ])('says a run that %s', (_cas, finie, texte) => {
    const suivi = nouveauSuivi();
    voir([], [tache('en-cours')], suivi);
    expect(voir([], [finie], suivi)).toEqual([texte]);
  });

  it.each([
    ['a table of megabytes', `| a | b |\n|---|---|\n${'| une cellule | une autre |\n'.repeat(100_000)}`],
    ['a line of 20 KB', `Début. ${'mot '.repeat(5000)}\nFin.`],
  ])('announces %s from its beginning, the rest left to the thread', (_, texte) => {
    const suivi = nouveauSuivi();
    voir([qel('a', texte.slice(0, 10), true)], [tache('en-cours')], suivi);
    const [annonce] = voir([qel('a', texte, false)], [tache('en-cours')], suivi);
    expect(annonce.length).toBeLessThan(1400);
    expect(annonce.endsWith('La suite est dans le fil.')).toBe(true);
  });

  it('stays quiet for a conversation read from the gateway or shown again after its run ended', () => {
    const suivi = nouveauSuivi();
    expect(voir([qel('h', 'Ancienne réponse', false, null)], [], suivi)).toEqual([]);
    expect(voir([qel('h2', 'Réponse finie', false)], [tache('terminee')], suivi)).toEqual([]);
    voir([qel('a', 'En cours', true)], [tache('en-cours')], suivi);
    // Another conversation shown meanwhile: its run and answer are no longer followed.
    expect(voir([], [tache('en-cours')], suivi, 'autre')).toEqual([]);
    expect(voir([qel('a', 'Finie', false)], [tache('terminee')], suivi)).toEqual([]);
  });

  it('says once the answer of a request sent from this window that ended before any look saw it under way', () => {
    const suivi = nouveauSuivi();
    expect(voir([], [], suivi)).toEqual([]);
    // Sent, answered in one piece and ended between two looks.
    const fil = [qel('a', 'Tout de suite.', false, 'r1')];
    expect(voir(fil, [demandee('terminee', 'r1')], suivi)).toEqual(['Qel\u00a0: Tout de suite.', 'C’est fait.']);
    expect(voir(fil, [demandee('terminee', 'r1')], suivi)).toEqual([]);
    // Then a second one in the same conversation, and one after the conversation was given its id.
    const deux = [...fil, qel('b', 'Encore.', false, 'r2')];
    expect(voir(deux, [demandee('terminee', 'r1'), demandee('terminee', 'r2')], suivi)).toEqual([
      'Qel\u00a0: Encore.',
      'C’est fait.',
    ]);
    const taches = [
      demandee('terminee', 'r1', 's-1'),
      demandee('terminee', 'r2', 's-1'),
      demandee('echec', 'r3', 's-1'),
    ];
    expect(voir(deux, taches, suivi, 's-1')).toEqual(['La tâche n’a pas abouti.']);
    // Shown again after another conversation: nothing is said twice.
    expect(voir([], taches, suivi, 'autre')).toEqual([]);
    expect(voir(deux, taches, suivi, 's-1')).toEqual([]);
  });

  it('keeps quiet about the runs this window asked for that had ended before its first look', () => {
    const suivi = nouveauSuivi();
    expect(voir([qel('a', 'Déjà dit.', false)], [demandee('terminee', 'r1')], suivi)).toEqual([]);
    // Nor one that ended while another conversation was on screen.
    voir([], [demandee('terminee', 'r1'), demandee('en-cours', 'r2', 'x')], suivi);
    expect(voir([], [demandee('terminee', 'r1'), demandee('terminee', 'r2', 'x')], suivi)).toEqual([]);
    expect(voir([qel('b', 'Fini ailleurs.', false, 'r2')], [demandee('terminee', 'r2', 'x')], suivi, 'x')).toEqual([]);
  });
});

describe('AnnoncesFil', () => {
  it('keeps nothing said of the gateway before once another one, or another start, is in use', async () => {
    const hote = document.createElement('div');
    const t = (statut: Tache['statut']) => ({ ...tache(statut), cleFil: 'c' }) as Tache;
    const moi: ElementFil = { type: 'moi', id: 'm', texte: 'Retiens ananas', t: 0 };
    await act(() => {
      viderOuvertes();
      modifierDepot((e) => ({ ...e, generation: 1, courant: 'c' }));
      poserOuvertes({ fils: { c: [moi] }, taches: [t('en-cours')] });
      render(h(AnnoncesFil, null), hote);
    });
    await act(() => poserOuvertes({ fils: { c: [moi, qel('a', 'Retenu, ananas.', false)] }, taches: [t('terminee')] }));
    expect(hote.textContent).toContain('Retenu, ananas.');
    await act(() => {
      viderOuvertes();
      modifierDepot((e) => ({ ...e, generation: 2, courant: 'nouvelle-x' }));
    });
    expect(hote.textContent).toBe('');
    act(() => render(null, hote));
  });
});

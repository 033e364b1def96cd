import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { modifierDepot, type ElementFil, type Tache } from '../depot';
import { AnnoncesFil, annoncesNouvelles, nouveauSuivi } from './AnnoncesFil';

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

describe('annoncesNouvelles', () => {
  it('says each answer of a run seen under way once it has finished, then how the run ended', () => {
    const suivi = nouveauSuivi();
    const moi: ElementFil = { type: 'moi', id: 'm', texte: 'Range', t: 0 };
    expect(annoncesNouvelles([moi], [tache('en-cours')], suivi)).toEqual([]);
    // The pieces of a streaming answer are not said.
    expect(annoncesNouvelles([moi, qel('a', 'Voici ', true)], [tache('en-cours')], suivi)).toEqual([]);
    expect(annoncesNouvelles([moi, qel('a', 'Voici **trois** étapes', true)], [tache('en-cours')], suivi)).toEqual([]);
    // A tool starts: the first answer has finished.
    const premiere = qel('a', 'Voici **trois** étapes : ranger.', false);
    expect(annoncesNouvelles([moi, premiere], [tache('en-cours')], suivi)).toEqual([
      'Qel\u00a0: Voici trois étapes\u00a0: ranger.',
    ]);
    expect(annoncesNouvelles([moi, premiere], [tache('attente')], suivi)).toEqual([]);
    // A short answer and the run's end within one look, said in that order.
    const fin = [moi, premiere, qel('b', 'C’est rangé.', false)];
    expect(annoncesNouvelles(fin, [tache('terminee')], suivi)).toEqual(['Qel\u00a0: C’est rangé.', 'C’est fait.']);
    expect(annoncesNouvelles(fin, [tache('terminee')], suivi)).toEqual([]);
  });

  it.each<[string, Tache, string]>([
    ['failed', tache('echec'), 'La tâche n’a pas abouti.'],
    ['stopped elsewhere', tache('arretee'), 'Tâche arrêtée.'],
    ['stopped from this window', tache('arretee', 'r1', true), 'Tâche arrêtée à votre demande.'],
    ['interrupted', tache('interrompue'), 'Tâche interrompue.'],
  ])('says a run that %s', (_cas, finie, texte) => {
    const suivi = nouveauSuivi();
    annoncesNouvelles([], [tache('en-cours')], suivi);
    expect(annoncesNouvelles([], [finie], suivi)).toEqual([texte]);
  });

  it.each([
    ['a table of megabytes', `| a | b |\n|---|---|\n${'| une cellule | une autre |\n'.repeat(100_000)}`],
    ['a line of 20 KB', `Début. ${'mot '.repeat(5000)}\nFin.`],
  ])('announces %s from its beginning, the rest left to the thread', (_, texte) => {
    const suivi = nouveauSuivi();
    annoncesNouvelles([qel('a', texte.slice(0, 10), true)], [tache('en-cours')], suivi);
    const [annonce] = annoncesNouvelles([qel('a', texte, false)], [tache('en-cours')], suivi);
    expect(annonce.length).toBeLessThan(1400);
    expect(annonce.endsWith('La suite est dans le fil.')).toBe(true);
  });

  it('stays quiet for a conversation read from the gateway or shown again after its run ended', () => {
    const suivi = nouveauSuivi();
    expect(annoncesNouvelles([qel('h', 'Ancienne réponse', false, null)], [], suivi)).toEqual([]);
    expect(annoncesNouvelles([qel('h2', 'Réponse finie', false)], [tache('terminee')], suivi)).toEqual([]);
    annoncesNouvelles([qel('a', 'En cours', true)], [tache('en-cours')], suivi);
    // Another conversation shown meanwhile: its run and answer are no longer followed.
    expect(annoncesNouvelles([], [], suivi)).toEqual([]);
    expect(annoncesNouvelles([qel('a', 'Finie', false)], [tache('terminee')], suivi)).toEqual([]);
  });
});

describe('AnnoncesFil', () => {
  it('keeps nothing said of the gateway before once another one, or another start, is in use', async () => {
    const hote = document.createElement('div');
    const t = (statut: Tache['statut']) => ({ ...tache(statut), cleFil: 'c' }) as Tache;
    const moi: ElementFil = { type: 'moi', id: 'm', texte: 'Retiens ananas', t: 0 };
    await act(() => {
      modifierDepot((e) => ({ ...e, generation: 1, courant: 'c', fils: { c: [moi] }, taches: { r1: t('en-cours') } }));
      render(h(AnnoncesFil, null), hote);
    });
    await act(() =>
      modifierDepot((e) => ({
        ...e,
        fils: { c: [moi, qel('a', 'Retenu, ananas.', false)] },
        taches: { r1: t('terminee') },
      })),
    );
    expect(hote.textContent).toContain('Retenu, ananas.');
    await act(() => modifierDepot((e) => ({ ...e, generation: 2, courant: 'nouvelle-x', fils: {}, taches: {} })));
    expect(hote.textContent).toBe('');
    act(() => render(null, hote));
  });
});

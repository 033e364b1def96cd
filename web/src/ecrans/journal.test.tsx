import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { depot, modifierDepot, remplacerJournal } from '../depot';
import type { Accord } from '../conversations/formes';
import { icones } from '../icones';
import { bouton, cliquer, creerBanc, patienter } from '../test/banc';
import { pontFactice } from '../test/pontFactice';
import { typographier } from '../typo';
import type { EntreeJournal, TypeJournal } from '../types';
import { appliquerEvenement } from '../conversations/appliquerEvenement';
import { CarteAccord } from '../conversations/CarteAccord';
import { groupesJournal, PageJournal } from './PageJournal';
import { utiliserPont } from '../test/pontCourant';
import { remplacerOuvertes } from '../test/conversationsFactices';
import { tacheFactice } from '../test/tacheFactice';

const banc = creerBanc();
afterEach(() => {
  banc.demonter();
  vi.useRealTimers();
});
const h = () => banc.hote;

// Wednesday 5 March 2025, 15:00 in Paris.
const MAINTENANT = new Date(2025, 2, 5, 15, 0);
const HEURE = 3_600_000;
const entree = (t: number, modif: Partial<EntreeJournal> = {}): EntreeJournal => ({
  t,
  type: 'outil',
  titre: 'Terminal',
  detail: null,
  etat: 'qel',
  runId: 'r1',
  ...modif,
});

async function montrer(entrees: EntreeJournal[]) {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(MAINTENANT);
  utiliserPont(pontFactice({ journal: entrees }));
  await banc.monter(<PageJournal />);
}
const normaliser = (svg: string) => {
  const el = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  el.innerHTML = svg;
  return el.innerHTML;
};
const accord: Accord = {
  id: 'accord-1',
  runId: 'r1',
  cleFil: 's1',
  requestId: 'q1',
  commande: 'rm -rf build',
  description: 'Recursive delete',
  choix: ['once', 'deny'],
  statut: 'attente',
  t: MAINTENANT.getTime() - HEURE,
};
const accordDe = (modif: Partial<Accord>): Accord => ({ ...accord, ...modif });
const lignes = () => [...h().querySelectorAll('.entree')];
const jours = () => [...h().querySelectorAll('.journal-jour h2')].map((x) => x.textContent);

describe('groupesJournal', () => {
  it('keeps the newest 600 of the chosen type, newest first, one group per day', () => {
    const debut = MAINTENANT.getTime() - (700 * HEURE) / 10;
    const entrees = Array.from({ length: 700 }, (_, i) => entree(debut + (i * HEURE) / 10, { titre: `n°${i}` }));
    entrees.push(entree(MAINTENANT.getTime(), { type: 'erreur', titre: 'échec' }));
    const groupes = groupesJournal(entrees, 'outil', MAINTENANT);
    const toutes = groupes.flatMap((g) => g.entrees);
    expect(toutes).toHaveLength(600);
    expect(toutes[0].titre).toBe('n°699');
    expect(toutes.at(-1)!.titre).toBe('n°100');
    expect(groupes.map((g) => g.jour)).toEqual(['Aujourd’hui', 'Hier', 'Lundi 3 mars']);
    expect(groupesJournal(entrees, 'tout', MAINTENANT)[0].entrees[0].titre).toBe('échec');
  });

  it('starts a new group whenever the day label changes, even for a day seen before', () => {
    const hier = MAINTENANT.getTime() - 24 * HEURE;
    const entrees = [entree(hier), entree(MAINTENANT.getTime()), entree(hier + HEURE)];
    expect(groupesJournal(entrees, 'tout', MAINTENANT).map((g) => g.jour)).toEqual(['Hier', 'Aujourd’hui', 'Hier']);
  });
});

describe('PageJournal', () => {
  it('shows the chips and the empty state', async () => {
    await montrer([]);
    expect(h().querySelector('.entete h1')!.textContent).toBe('Journal');
    const puces = h().querySelector('[role="radiogroup"]')!;
    expect(puces.getAttribute('aria-label')).toBe('Filtrer le journal');
    expect([...puces.querySelectorAll('button')].map((b) => [b.textContent, b.getAttribute('aria-checked')])).toEqual([
      ['Tout', 'true'],
      ['Tâches', 'false'],
      ['Actions', 'false'],
      ['Assistants', 'false'],
      ['Accords', 'false'],
      ['Échecs', 'false'],
    ]);
    expect(h().querySelector('p.t-sub.section')!.textContent).toBe(
      typographier(
        'Rien à afficher pour l’instant : chaque action de Qel et chacune de vos décisions s’inscriront ici.',
      ),
    );
  });

  it('shows rows with their time, tile and detail, and filters by type only', async () => {
    const t = MAINTENANT.getTime() - HEURE;
    remplacerOuvertes({ accords: [accordDe({ t })] });
    await montrer([
      entree(t - 3 * HEURE, { type: 'tache', titre: 'Qel commence une tâche', etat: 'qel' }),
      entree(t - 2 * HEURE, { type: 'outil', titre: 'Terminal', detail: 'ls -la ~', etat: 'qel' }),
      entree(t - HEURE, { type: 'assistant', titre: 'Un assistant n’a pas abouti', detail: 'raison', etat: 'erreur' }),
      entree(t, { type: 'accord', titre: 'Votre accord est attendu', detail: 'rm -rf build', etat: 'attente' }),
      entree(t + 1, { type: 'erreur', titre: 'Terminal a échoué', detail: '', etat: 'erreur' }),
      entree(t + 2, { type: 'systeme', titre: 'Démarrage', etat: 'ok' }),
      // A word the page does not know (a file of another version).
      entree(t + 3, { type: 'inconnu' as TypeJournal, titre: 'Autre', etat: 'ok' }),
    ]);
    expect(jours()).toEqual(['Aujourd’hui']);
    const [autre, systeme, echec, accord, assistant, outil] = lignes();
    expect(lignes()).toHaveLength(7);
    expect(accord.querySelector('time')!.textContent).toBe('14 h 00');
    expect(accord.querySelector('.tuile')!.className).toBe('tuile petite humain haut-2');
    expect(accord.querySelector('.corps p')!.className).toBe('c-humain');
    expect(accord.querySelector('.detail.selectionnable')!.classList.contains('mono')).toBe(true);
    expect(outil.querySelector('.detail')!.classList.contains('mono')).toBe(true);
    expect(assistant.querySelector('.detail')!.classList.contains('mono')).toBe(false);
    expect(assistant.querySelector('.tuile')!.className).toBe('tuile petite erreur haut-2');
    expect(echec.querySelector('.detail')).toBeNull();
    expect(systeme.querySelector('.tuile')!.className).toBe('tuile petite fait haut-2');
    expect(outil.querySelector('.tuile')!.className).toBe('tuile petite haut-2');
    const dessin = (l: Element) => l.querySelector('.tuile svg')!.innerHTML;
    expect([autre, systeme, accord].map(dessin)).toEqual([icones.info, icones.power, icones.hand].map(normaliser));

    await cliquer(bouton(h(), 'Échecs'));
    expect(bouton(h(), 'Échecs').getAttribute('aria-checked')).toBe('true');
    expect(lignes().map((l) => l.querySelector('.corps p')!.textContent)).toEqual(['Terminal a échoué']);
    await cliquer(bouton(h(), 'Accords'));
    expect(lignes()).toHaveLength(1);
    await cliquer(bouton(h(), 'Tout'));
    expect(lignes()).toHaveLength(7);

    // Once answered, the request no longer reads as awaited.
    await act(() => remplacerOuvertes({ accords: [accordDe({ t, statut: 'refuse', choixFait: 'deny' })] }));
    expect(lignes()[3].querySelector('.tuile')!.className).toBe('tuile petite haut-2');
    expect(lignes()[3].querySelector('.corps p')!.className).toBe('');
  });

  // Six hundred rows take the test DOM a few seconds when the whole suite runs at once.
  it('shows 600 of 700 entries under their day labels, and follows the store', async () => {
    const debut = MAINTENANT.getTime() - (700 * HEURE) / 10;
    await montrer(Array.from({ length: 700 }, (_, i) => entree(debut + (i * HEURE) / 10, { titre: `n°${i}` })));
    expect(lignes()).toHaveLength(600);
    expect(lignes()[0].querySelector('.corps p')!.textContent).toBe('n°699');
    expect(jours()).toEqual(['Aujourd’hui', 'Hier', 'Lundi 3 mars']);
    await act(() =>
      modifierDepot((e) => ({ ...e, journal: [...e.journal, entree(MAINTENANT.getTime(), { titre: 'nouvelle' })] })),
    );
    expect(lignes()[0].querySelector('.corps p')!.textContent).toBe('nouvelle');
    await act(() => remplacerJournal([]));
  }, 30_000);
});

describe('the order of things', () => {
  const titres = () => lignes().map((l) => l.querySelector('.corps p')!.textContent);

  it('lists a refusal before the end it led to, though the gateway confirmed it after the end', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(MAINTENANT);
    let confirmer!: () => void;
    utiliserPont(
      pontFactice({
        journal: [],
        repondreAccord: () => new Promise<null>((r) => (confirmer = () => r(null))),
      }),
    );
    await banc.monter(
      <>
        <CarteAccord accord={accord} />
        <PageJournal />
      </>,
    );
    remplacerOuvertes({
      taches: [tacheFactice({ runId: 'r1', cleFil: 's1', debut: MAINTENANT.getTime() - HEURE, statut: 'attente' })],
      accords: [accord],
    });

    await cliquer(bouton(h(), 'Refuser'));
    vi.setSystemTime(MAINTENANT.getTime() + 60_000);
    await act(() => appliquerEvenement({ event: 'run.completed', run_id: 'r1', generation: 1 }));
    vi.setSystemTime(MAINTENANT.getTime() + 120_000);
    await act(() => confirmer());
    await patienter();

    // Newest first.
    expect(titres()).toEqual(['Tâche terminée', 'Vous avez refusé']);
    expect(depot.lire().journal.map((e) => e.titre)).toEqual(['Vous avez refusé', 'Tâche terminée']);
  });

  it('says after the answer that it did not reach the gateway', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(MAINTENANT);
    utiliserPont(pontFactice({ journal: [], repondreAccord: () => Promise.reject('La passerelle refuse.') }));
    await banc.monter(
      <>
        <CarteAccord accord={accord} />
        <PageJournal />
      </>,
    );
    remplacerOuvertes({ accords: [accord] });
    await cliquer(bouton(h(), 'Refuser'));
    await patienter();
    expect(depot.lire().journal.map((e) => [e.titre, e.detail ?? null])).toEqual([
      ['Vous avez refusé', 'rm -rf build'],
      ['Votre réponse n’est pas passée', 'La passerelle refuse.'],
    ]);
    expect(bouton(h(), 'Refuser').disabled).toBe(false);
  });
});

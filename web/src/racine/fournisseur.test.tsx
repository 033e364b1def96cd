import { render, type ComponentChildren } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { depot, journaliser, useDepot } from '../depot';
import type { Accord, Tache } from '../conversations/formes';
import { fusionnerReglages } from '../reglages';
import { changerReglages, pageSombre, toast, useEtatQel, usePont, useQel } from '../session';
import { patienter } from '../test/banc';
import { etatQel, passerelle, pontFactice, reglagesLus, type PontFactice } from '../test/pontFactice';
import { signalerAccordDemande } from '../conversations/conversations';
import { FournisseurQel, correspondMedia } from './FournisseurQel';
import type { EtatQel, Theme } from '../types';
import { utiliserPont } from '../test/pontCourant';
import { tacheFactice } from '../test/tacheFactice';
import { poserOuvertes, viderOuvertes } from '../test/conversationsFactices';
import { vueOuvertes } from '../conversations/ouvertes';

// A media query list whose answer the test changes.
const medias = new Map<string, { matches: boolean; ecouteurs: Set<() => void> }>();
function media(requete: string) {
  if (!medias.has(requete)) medias.set(requete, { matches: false, ecouteurs: new Set() });
  return medias.get(requete)!;
}
function basculerMedia(requete: string, vrai: boolean) {
  const m = media(requete);
  m.matches = vrai;
  for (const e of m.ecouteurs) e();
}

let hote: HTMLElement;

function Sonde() {
  return <p>prêt</p>;
}

const reglages = () => depot.lire().reglages;

async function rendre(pont: PontFactice, enfants: ComponentChildren = <Sonde />) {
  utiliserPont(pont);
  await act(async () => {
    render(<FournisseurQel chargement={<p>chargement</p>}>{enfants}</FournisseurQel>, hote);
  });
}

async function monter(pont: PontFactice, enfants?: ComponentChildren) {
  await rendre(pont, enfants);
  // Let the start-up's chain of awaits run out.
  await patienter(10);
}

beforeEach(() => {
  hote = document.createElement('div');
  document.body.append(hote);
  medias.clear();
  vi.spyOn(window, 'matchMedia').mockImplementation((requete: string) => {
    const m = media(requete);
    return {
      get matches() {
        return m.matches;
      },
      media: requete,
      addEventListener: (_: string, e: () => void) => m.ecouteurs.add(e),
      removeEventListener: (_: string, e: () => void) => m.ecouteurs.delete(e),
    } as unknown as MediaQueryList;
  });
});

afterEach(() => {
  act(() => render(null, hote));
  hote.remove();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.className = '';
});

describe('outside the provider', () => {
  it('the bridge and the snapshot fail clearly', () => {
    const erreurs: unknown[] = [];
    function Dehors() {
      for (const lire of [usePont, useEtatQel, useQel]) {
        try {
          lire();
        } catch (e) {
          erreurs.push((e as Error).message);
        }
      }
      return null;
    }
    render(<Dehors />, hote);
    expect(erreurs).toEqual([
      'usePont hors du fournisseur',
      'useEtatQel hors du fournisseur',
      'useQel hors du fournisseur',
    ]);
  });

  it('answers media queries, false where the page cannot ask', () => {
    basculerMedia('(prefers-color-scheme: dark)', true);
    expect(correspondMedia('(prefers-color-scheme: dark)')).toBe(true);
    expect(correspondMedia('(prefers-reduced-motion: reduce)')).toBe(false);
    const avant = Object.getOwnPropertyDescriptor(window, 'matchMedia');
    Object.defineProperty(window, 'matchMedia', { value: undefined, configurable: true, writable: true });
    try {
      expect(correspondMedia('(prefers-color-scheme: dark)')).toBe(false);
    } finally {
      if (avant) Object.defineProperty(window, 'matchMedia', avant);
      else delete (window as { matchMedia?: unknown }).matchMedia;
    }
  });
});

describe('useQel', () => {
  it('gives the context whole or through a selector, and follows the store', async () => {
    const vus: unknown[] = [];
    let rendus = 0;
    function Ecran() {
      const q = useQel();
      const sombre = useQel((c) => c.sombre);
      rendus++;
      vus.push([q.p === pont, q.etat.versionApp, q.reglages.theme, sombre, q.toasts.length]);
      return null;
    }
    const pont = pontFactice({ reglages: reglagesLus({ theme: 'clair' }) });
    await monter(pont, <Ecran />);
    expect(vus.at(-1)).toEqual([true, etatQel().versionApp, 'clair', false, 0]);
    await act(async () => void changerReglages({ theme: 'sombre' }));
    expect(vus.at(-1)).toEqual([true, etatQel().versionApp, 'sombre', true, 0]);
    const avant = rendus;
    await act(async () => void toast('Bonjour'));
    expect(rendus).toBe(avant + 1);
    expect(vus.at(-1)).toEqual([true, etatQel().versionApp, 'sombre', true, 1]);
  });
});

describe('start-up', () => {
  it('shows the splash, then the children with the settings merged over the defaults', async () => {
    let finir!: (v: EtatQel) => void;
    const pont = pontFactice({
      etat: () => new Promise((r) => (finir = r)),
      reglages: reglagesLus({ theme: 'sombre' }),
      journal: [{ t: 1, type: 'tache', titre: 'Tâche terminée', etat: 'ok', runId: 'r' }],
    });
    await rendre(pont);
    await patienter(5);
    expect(hote.textContent).toBe('chargement');
    await act(async () => finir(etatQel()));
    await patienter(10);
    expect(hote.textContent).toBe('prêt');
    expect(reglages()).toEqual({ ...fusionnerReglages({}), theme: 'sombre' });
    expect(pont.journal).toHaveBeenCalledWith(1500);
    expect(depot.lire().journal).toHaveLength(1);
    expect(pont.abonnes('surEtat')).toBe(1);
    expect(pont.abonnes('surEvenement')).toBe(1);

    journaliser({ t: 2, type: 'outil', titre: 'Terminal', etat: 'qel', runId: 'r' });
    expect(pont.ajouterJournal).toHaveBeenCalledWith({
      t: 2,
      type: 'outil',
      titre: 'Terminal',
      etat: 'qel',
      runId: 'r',
    });
  });

  it('falls back to the defaults and an empty journal when they cannot be read', async () => {
    const pont = pontFactice({
      reglages: () => Promise.reject('illisible'),
      journal: () => Promise.reject('illisible'),
    });
    await monter(pont);
    expect(reglages()).toEqual(fusionnerReglages(null));
    expect(depot.lire().journal).toEqual([]);
  });

  it('keeps a snapshot pushed while the first one was being read', async () => {
    const ancien = etatQel({ passerelle: { statut: 'arretee', port: 8642, gereeParApp: false, message: null } });
    const nouveau = etatQel({ passerelle: { statut: 'demarrage', port: 8642, gereeParApp: true, message: null } });
    let lectures = 0;
    const pont: PontFactice = pontFactice({
      etat: async () => {
        lectures += 1;
        if (lectures === 1) {
          // Pushed before the (older) answer arrives: the read must not win over it.
          pont.emettre('surEtat', nouveau);
          return ancien;
        }
        return nouveau;
      },
    });
    await monter(pont);
    expect(pont.surEtat).toHaveBeenCalled();
    expect(lectures).toBe(2);
    expect(depot.lire().qel!.passerelle.statut).toBe('demarrage');

    const prete = etatQel();
    await act(async () => pont.emettre('surEtat', prete));
    expect(depot.lire().qel).toBe(prete);
  });

  it('stays on the splash with an error toast when the snapshot cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await monter(pontFactice({ etat: () => Promise.reject('Le canal des commandes est absent.') }));
    expect(hote.textContent).toContain('chargement');
    expect(hote.textContent).toContain('Qel Doveroz n’a pas pu démarrer\u00A0: le canal des commandes est absent.');
    expect(hote.querySelector('.toast.erreur')).not.toBeNull();
  });
});

describe('settings', () => {
  it('shows each change at once and writes the records one after another, newest last', async () => {
    const ecrits: unknown[] = [];
    const attentes: ((v?: unknown) => void)[] = [];
    const pont = pontFactice({ ecrireReglages: vi.fn() });
    (pont.ecrireReglages as ReturnType<typeof vi.fn>).mockImplementation((r: unknown) => {
      ecrits.push(r);
      return new Promise((ok, ko) => attentes.push((v) => (v === 'ko' ? ko('disque plein') : ok(null))));
    });
    await monter(pont);

    let premier!: Promise<void>;
    let second!: Promise<void>;
    await act(async () => {
      premier = changerReglages({ theme: 'sombre' });
      second = changerReglages({ notifications: false });
    });
    expect(reglages().theme).toBe('sombre');
    expect(reglages().notifications).toBe(false);
    expect(ecrits).toHaveLength(1);

    await act(async () => attentes[0]('ko'));
    await expect(premier).rejects.toBe('disque plein');
    expect(ecrits).toHaveLength(2);
    expect(ecrits[1]).toEqual({ ...fusionnerReglages(null), theme: 'sombre', notifications: false });
    await act(async () => attentes[1]());
    await expect(second).resolves.toBeUndefined();
    expect(reglages().theme).toBe('sombre');
  });
});

describe('re-renders', () => {
  it('a status push re-renders what shows the status, a settings change what shows the settings, a toast neither', async () => {
    const rendus = { etat: 0, reglages: 0 };
    function Statut() {
      rendus.etat += 1;
      return <i>{useEtatQel().passerelle.statut}</i>;
    }
    function Theme() {
      rendus.reglages += 1;
      return <i>{useDepot((e) => e.reglages).theme}</i>;
    }
    const pont = pontFactice({ ecrireReglages: null });
    await monter(
      pont,
      <>
        <Statut />
        <Theme />
      </>,
    );
    const depuis = { ...rendus };
    const nouveaux = () => ({ etat: rendus.etat - depuis.etat, reglages: rendus.reglages - depuis.reglages });

    await act(async () => pont.emettre('surEtat', etatQel({ passerelle: passerelle('demarrage') })));
    expect(hote.textContent).toBe('demarragesysteme');
    expect(nouveaux()).toEqual({ etat: 1, reglages: 0 });

    await act(async () => void changerReglages({ theme: 'sombre' }));
    expect(hote.textContent).toBe('demarragesombre');
    expect(nouveaux()).toEqual({ etat: 1, reglages: 1 });

    await act(async () => void toast('Enregistré.'));
    expect(nouveaux()).toEqual({ etat: 1, reglages: 1 });
  });
});

describe('theme and motion', () => {
  const racine = document.documentElement;

  it('follows the setting, then the system while the setting says so', async () => {
    await monter(pontFactice({ reglages: reglagesLus({ theme: 'systeme' }) }));
    expect(racine.getAttribute('data-theme')).toBe('light');
    await act(async () => basculerMedia('(prefers-color-scheme: dark)', true));
    expect(racine.getAttribute('data-theme')).toBe('dark');
    expect(pageSombre(depot.lire())).toBe(true);

    await act(async () => void changerReglages({ theme: 'clair' }));
    expect(racine.getAttribute('data-theme')).toBe('light');
    // A hand-edited file may hold any text: the page falls back to the light theme.
    await act(async () => void changerReglages({ theme: 'inconnu' as Theme }));
    expect(racine.getAttribute('data-theme')).toBe('light');
    await act(async () => void changerReglages({ theme: 'sombre' }));
    expect(racine.getAttribute('data-theme')).toBe('dark');
  });

  it('reduces motion by the setting or by the system', async () => {
    await monter(pontFactice());
    expect(racine.classList.contains('rm')).toBe(false);
    await act(async () => basculerMedia('(prefers-reduced-motion: reduce)', true));
    expect(racine.classList.contains('rm')).toBe(true);
    await act(async () => basculerMedia('(prefers-reduced-motion: reduce)', false));
    await act(async () => void changerReglages({ reduireAnimations: true }));
    expect(racine.classList.contains('rm')).toBe(true);
    expect(racine.classList.contains('macos')).toBe(false);
  });
});

describe('approval notifications', () => {
  const accord = (commande: string | null): Accord => ({
    id: 'accord-1',
    runId: 'r1',
    cleFil: 'c1',
    requestId: null,
    choix: ['once', 'deny'],
    t: 0,
    statut: 'attente',
    commande,
    description: 'Qel veut supprimer un fichier.',
  });

  it('notify only when the window is in the background and the setting allows it', async () => {
    const pont = pontFactice();
    await monter(pont);
    const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    signalerAccordDemande(accord('rm -rf build'));
    expect(pont.notifier).not.toHaveBeenCalled();

    focus.mockReturnValue(false);
    signalerAccordDemande(accord('x'.repeat(200)));
    signalerAccordDemande(accord(null));
    expect(pont.notifier).toHaveBeenNthCalledWith(
      1,
      'Votre accord est attendu',
      `Qel veut exécuter : ${'x'.repeat(120)}`,
      'accord-1',
    );
    expect(pont.notifier).toHaveBeenNthCalledWith(
      2,
      'Votre accord est attendu',
      'Qel veut exécuter : Qel veut supprimer un fichier.',
      'accord-1',
    );

    await act(async () => void changerReglages({ notifications: false }));
    signalerAccordDemande(accord('ls'));
    expect(pont.notifier).toHaveBeenCalledTimes(2);
  });
});

describe('actions of an approval notification', () => {
  const accord: Accord = {
    id: 'accord-2',
    runId: 'r2',
    cleFil: 'c2',
    requestId: 'q2',
    choix: ['deny', 'session'],
    t: 0,
    statut: 'attente',
    commande: 'rm -rf build',
    description: '',
  };

  it('answer as the card would, once, and only with a choice the request offers', async () => {
    const pont = pontFactice();
    await monter(pont);
    act(() => poserOuvertes({ accords: [accord] }));
    await act(async () => pont.emettre('surNotification', { idAccord: 'accord-2', action: 'once' }));
    await act(async () => pont.emettre('surNotification', { idAccord: 'inconnu', action: 'once' }));
    expect(pont.repondreAccord).not.toHaveBeenCalled();
    await act(async () => pont.emettre('surNotification', { idAccord: 'accord-2', action: 'deny' }));
    await patienter();
    expect(pont.repondreAccord).toHaveBeenCalledExactlyOnceWith('r2', 'deny', 'q2');
    expect(vueOuvertes.lire().accords[0]!.statut).toBe('refuse');
    await act(async () => pont.emettre('surNotification', { idAccord: 'accord-2', action: 'deny' }));
    expect(pont.repondreAccord).toHaveBeenCalledTimes(1);
    act(viderOuvertes);
  });
});

describe('task-end notifications', () => {
  const tache = (runId: string, statut: Tache['statut'], arretDemande = false) =>
    tacheFactice({ runId, cleFil: 'c1', statut, demande: 'Range mon bureau', arretDemande });
  const poser = (t: Tache) => act(() => poserOuvertes({ taches: [t] }));

  it('tell each end seen under way while the window is behind, never a stop asked from here', async () => {
    const pont = pontFactice();
    await monter(pont);
    const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    // Read back already ended: never seen under way, nothing to tell.
    await poser(tache('r0', 'terminee'));
    const fins: [string, Tache['statut'], boolean, boolean][] = [
      ['r1', 'terminee', false, false],
      ['r2', 'arretee', true, false],
      ['r3', 'arretee', false, false],
      ['r4', 'echec', false, true],
      ['r5', 'interrompue', false, false],
    ];
    for (const [id, statut, demande, devant] of fins) {
      await poser(tache(id, 'en-cours'));
      focus.mockReturnValue(devant);
      await poser(tache(id, statut, demande));
      focus.mockReturnValue(false);
    }
    const corps = 'Votre demande\u00a0: «\u202fRange mon bureau\u202f»';
    // Each names its conversation, which a click on it opens.
    expect(vi.mocked(pont.notifier).mock.calls).toEqual([
      ['C’est fait', corps, null, 'c1'],
      ['Tâche arrêtée', corps, null, 'c1'],
      ['Tâche interrompue', corps, null, 'c1'],
    ]);
    await act(async () => void changerReglages({ notifications: false }));
    await poser(tache('r6', 'en-cours'));
    await poser(tache('r6', 'terminee'));
    expect(pont.notifier).toHaveBeenCalledTimes(3);
  });
});

describe('page errors', () => {
  it('reports uncaught errors and rejections, cut to 300 characters, except resize-observer loops', async () => {
    const pont = pontFactice();
    await monter(pont);
    const erreur = new Error('x'.repeat(500));
    window.dispatchEvent(new ErrorEvent('error', { message: erreur.message, error: erreur }));
    window.dispatchEvent(
      new ErrorEvent('error', { message: 'resizeobserver LOOP completed with undelivered notifications' }),
    );
    window.dispatchEvent(new ErrorEvent('error', { message: 'boum', filename: 'index.js', lineno: 3, colno: 9 }));
    const rejet = Object.assign(new Event('unhandledrejection'), { reason: 'Refusé.' });
    window.dispatchEvent(rejet);

    const appels = (pont.signalerErreurInterface as ReturnType<typeof vi.fn>).mock.calls;
    expect(appels).toHaveLength(3);
    expect(appels[0][0]).toBe('x'.repeat(300));
    expect(appels[0][1]).toBe(erreur.stack);
    expect(appels[1]).toEqual(['boum', 'index.js:3:9']);
    expect(appels[2]).toEqual(['Promesse rejetée : Refusé.', null]);
  });
});

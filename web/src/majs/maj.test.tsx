import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { poserOuvertes, viderOuvertes } from '../test/conversationsFactices';
import { tacheFactice } from '../test/tacheFactice';
import { bouton, cliquer, creerBanc, patienter, textesBoutons, toasts } from '../test/banc';
import { etatQel, pontFactice, reglagesLus, type PontFactice } from '../test/pontFactice';
import { BandeauMaj } from './BandeauMaj';
import {
  CLE_SERVEUR_VU,
  actionMajApp,
  etatMaj,
  lancerMajApp,
  majAnnulable,
  pourcentage,
  verifierMajs,
  type ActionMajApp,
  type EtatMaj,
  type MajApp,
  type MiseAJourQel,
  type ProgressionMaj,
} from './etatMaj';
import { SectionMajs } from './SectionMajs';
import { useVerificationMajAuto } from './useVerificationMajAuto';
import { utiliserPont } from '../test/pontCourant';

const banc = creerBanc();
beforeEach(() => {
  etatMaj.reinitialiser();
  localStorage.clear();
});
afterEach(() => {
  banc.demonter();
  viderOuvertes();
  vi.useRealTimers();
});

const espaces = (t: string | null | undefined) => (t ?? '').replace(/[\u00a0\u202f]/g, ' ');
const texte = () => espaces(banc.hote.textContent);

const offreApp = (modif: Partial<MajApp> = {}): MajApp => ({
  actuelle: '0.1.5',
  disponible: '0.1.6',
  notes: 'Corrections.',
  date: null,
  mode: 'integree',
  message: null,
  ...modif,
});
const sansOffre = offreApp({ disponible: null, notes: null });
const qel = (modif: Partial<MiseAJourQel> = {}): MiseAJourQel => ({
  installee: '1.2.0',
  disponible: '1.3.0',
  aJour: false,
  message: null,
  distant: false,
  bloquee: false,
  ...modif,
});

async function monter(pont: PontFactice, contenu = <BandeauMaj />) {
  utiliserPont(pont);
  await banc.monter(contenu);
}

describe('verifierMajs', () => {
  it('runs one check at a time, both checks together', async () => {
    let repondre!: (v: MajApp) => void;
    const pont = pontFactice({ verifierMajApp: () => new Promise((r) => (repondre = r)), verifierMiseAJour: qel() });
    const premiere = verifierMajs(pont, etatQel());
    const seconde = verifierMajs(pont, etatQel());
    await seconde;
    expect(etatMaj.lire().verification).toBe(true);
    expect(pont.verifierMajApp).toHaveBeenCalledTimes(1);
    repondre(offreApp());
    await premiere;
    expect(etatMaj.lire()).toMatchObject({ app: offreApp(), qel: qel(), verification: false });
  });

  it('turns failures into answers and skips a local assistant that is not installed', async () => {
    const pont = pontFactice({
      verifierMajApp: () => Promise.reject('Hors ligne'),
      verifierMiseAJour: () => Promise.reject(new Error('Refus')),
    });
    await verifierMajs(pont, etatQel({ installe: false }));
    expect(etatMaj.lire().app).toEqual({ ...sansOffre, mode: null, message: 'Hors ligne' });
    expect(etatMaj.lire().qel).toBeNull();
    expect(pont.verifierMiseAJour).not.toHaveBeenCalled();
    const distant = etatQel({ connexion: { ...etatQel().connexion, mode: 'ssh' }, installe: false });
    await verifierMajs(pont, distant);
    expect(etatMaj.lire().qel).toEqual({
      installee: null,
      disponible: null,
      aJour: false,
      message: 'Refus',
      distant: true,
      bloquee: false,
    });
  });

  it('gives the percentage only for a known size', () => {
    expect(pourcentage({ etape: 'telechargement', recu: 512, total: 1024 })).toBe(50);
    expect(pourcentage({ etape: 'telechargement', recu: 5, total: 3 })).toBe(100);
    expect(pourcentage({ etape: 'telechargement', recu: 5, total: null })).toBeNull();
    expect(pourcentage({ etape: 'telechargement', recu: 5, total: 0 })).toBeNull();
  });
});

describe('the application update’s action', () => {
  const etape = (e: ProgressionMaj['etape']): ProgressionMaj => ({ etape: e, recu: 512, total: 1024 });
  const echec = { ...sansOffre, mode: null, message: 'Hors ligne' };
  it.each<[string, Partial<EtatMaj>, ActionMajApp | null, boolean]>([
    ['a package the system installs: its download page', { app: offreApp({ mode: 'lien' }) }, 'telecharger', false],
    ['a self-contained image: the update', { app: offreApp() }, 'mettreAJour', false],
    [
      'downloading: the update, which may be stopped',
      { app: offreApp(), enCours: true, installation: etape('telechargement') },
      'mettreAJour',
      true,
    ],
    [
      'replacing the image: no stop any more',
      { app: offreApp(), enCours: true, installation: etape('installation') },
      'mettreAJour',
      false,
    ],
    [
      'installed: the restart, even after a failed check',
      { app: echec, installation: etape('installee') },
      'redemarrer',
      false,
    ],
    ['no offer', { app: sansOffre }, null, false],
    ['a failed check, which knows no mode', { app: { ...echec, disponible: '0.1.6' } }, null, false],
  ])('%s', (_cas, modif, action, annulable) => {
    const etat = { ...etatMaj.lire(), ...modif };
    expect(actionMajApp(etat)).toBe(action);
    expect(majAnnulable(etat)).toBe(annulable);
  });
});

describe('BandeauMaj', () => {
  it('updates the application with its progress, then offers the restart', async () => {
    let finir!: () => void;
    const pont = pontFactice({
      verifierMajApp: offreApp(),
      verifierMiseAJour: qel(),
      installerMajApp: () => new Promise<null>((r) => (finir = () => r(null))),
    });
    await monter(pont);
    await act(() => verifierMajs(pont, etatQel()));
    expect(texte()).toContain('Qel Doveroz 0.1.6 est disponible.');
    expect(textesBoutons(banc.hote)).toEqual(['Nouveautés', 'Mettre à jour', 'Plus tard']);

    await cliquer(bouton(banc.hote, 'Nouveautés'));
    bouton(banc.hote, 'Mettre à jour').focus();
    await cliquer(bouton(banc.hote, 'Mettre à jour'));
    expect(pont.abonnes('surMajApp')).toBe(1);
    // The notes opened before the update can be put away during it.
    expect(textesBoutons(banc.hote)).toEqual(['Masquer les nouveautés', 'Téléchargement…', 'Annuler']);
    // The notes come after their toggle in the Tab order, which names them.
    const notes = banc.hote.querySelector('.notes-maj')!;
    const bascule = bouton(banc.hote, 'Masquer les nouveautés');
    expect(bascule.getAttribute('aria-controls')).toBe(notes.id);
    expect(bascule.compareDocumentPosition(notes) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    const principal = () => banc.hote.querySelector<HTMLButtonElement>('.btn.principal')!;
    const barre = () => banc.hote.querySelector('[role="progressbar"]')!;
    expect(principal().textContent).toBe('Téléchargement…');
    // Unavailable, and still holding the focus it had: the banner's state is read there.
    expect(principal().getAttribute('aria-disabled')).toBe('true');
    expect(document.activeElement).toBe(principal());
    await cliquer(principal());
    expect(pont.installerMajApp).toHaveBeenCalledTimes(1);
    await act(() => pont.emettre('surMajApp', { etape: 'telechargement', recu: 100, total: null }));
    expect(barre().className).toContain('indeterminee');
    await act(() => pont.emettre('surMajApp', { etape: 'telechargement', recu: 512, total: 1024 }));
    expect(principal().textContent).toBe('50 %');
    expect(barre().getAttribute('aria-valuenow')).toBe('50');
    expect(barre().querySelector('span')!.style.width).toBe('50%');
    await act(() => pont.emettre('surMajApp', { etape: 'installation', recu: 1024, total: 1024 }));
    expect(principal().textContent).toBe('Installation…');
    await act(() => pont.emettre('surMajApp', { etape: 'installee', recu: 1024, total: 1024 }));
    await act(async () => finir());
    await patienter();
    expect(pont.abonnes('surMajApp')).toBe(0);
    expect(texte()).toContain('Elle est installée : redémarrez l’application pour terminer.');
    // And once installed.
    expect(textesBoutons(banc.hote)).toEqual(['Masquer les nouveautés', 'Redémarrer pour terminer']);
    expect(document.activeElement).toBe(bouton(banc.hote, 'Redémarrer pour terminer'));
    await cliquer(bouton(banc.hote, 'Masquer les nouveautés'));
    expect(banc.hote.querySelector('.notes-maj')).toBeNull();
    await cliquer(bouton(banc.hote, 'Redémarrer pour terminer'));
    expect(pont.redemarrerApp).toHaveBeenCalled();
  });

  it('renders the release notes as rich text whose links open in the browser', async () => {
    const notes = '## Nouveautés\n\n- Lecture **plus rapide**\n- Voir [le journal](https://qel.mervale.fr/journal)';
    const pont = pontFactice({ verifierMajApp: offreApp({ notes }) });
    await monter(pont);
    await act(() => verifierMajs(pont, etatQel()));
    expect(banc.hote.querySelector('.texte-riche')).toBeNull();
    await cliquer(bouton(banc.hote, 'Nouveautés'));
    const riche = banc.hote.querySelector('.bandeau-maj .texte-riche')!;
    expect(riche.querySelector('h2')?.textContent).toBe('Nouveautés');
    expect(riche.querySelector('li strong')?.textContent).toBe('plus rapide');
    expect(riche.textContent).not.toContain('**');
    await cliquer(riche.querySelector('a')!);
    expect(pont.ouvrir).toHaveBeenCalledWith('lien', 'https://qel.mervale.fr/journal');
  });

  it('shows a failed update as an error toast and goes back to the offer', async () => {
    const pont = pontFactice({
      verifierMajApp: offreApp(),
      installerMajApp: () => Promise.reject('La signature ne correspond pas au paquet téléchargé.'),
    });
    await monter(pont);
    await act(() => verifierMajs(pont, etatQel()));
    await cliquer(bouton(banc.hote, 'Mettre à jour'));
    expect(toasts(banc.hote)).toEqual([
      { texte: 'La signature ne correspond pas au paquet téléchargé.', erreur: true },
    ]);
    expect(textesBoutons(banc.hote)).toEqual(['Nouveautés', 'Mettre à jour', 'Plus tard']);
    expect(etatMaj.lire()).toMatchObject({ enCours: false, installation: null });
  });

  it('cancels the download on request: a plain notice, and the offer is back', async () => {
    let refuser!: (raison: string) => void;
    const pont = pontFactice({
      verifierMajApp: offreApp(),
      installerMajApp: () => new Promise<null>((_, r) => (refuser = r)),
      annulerMajApp: () => {
        refuser('Mise à jour annulée.');
        return Promise.resolve(null);
      },
    });
    await monter(pont);
    await act(() => verifierMajs(pont, etatQel()));
    await cliquer(bouton(banc.hote, 'Mettre à jour'));
    await act(() => pont.emettre('surMajApp', { etape: 'telechargement', recu: 512, total: 1024 }));
    expect(textesBoutons(banc.hote)).toEqual(['Nouveautés', '50 %', 'Annuler']);
    await cliquer(bouton(banc.hote, 'Annuler'));
    await patienter();
    expect(pont.annulerMajApp).toHaveBeenCalledTimes(1);
    expect(toasts(banc.hote)).toEqual([{ texte: 'Mise à jour annulée.', erreur: false }]);
    expect(textesBoutons(banc.hote)).toEqual(['Nouveautés', 'Mettre à jour', 'Plus tard']);
    // Once the image is being replaced there is nothing left to stop.
    let finir!: () => void;
    pont.installerMajApp = vi.fn(() => new Promise<null>((r) => (finir = () => r(null))));
    await cliquer(bouton(banc.hote, 'Mettre à jour'));
    await act(() => pont.emettre('surMajApp', { etape: 'installation', recu: 1024, total: 1024 }));
    expect(textesBoutons(banc.hote)).toEqual(['Nouveautés', 'Installation…']);
    await act(async () => finir());
  });

  it('waits for a running task', async () => {
    const pont = pontFactice({ verifierMajApp: offreApp() });
    await monter(pont);
    await act(() => verifierMajs(pont, etatQel()));
    await act(() => poserOuvertes({ taches: [tacheFactice({ statut: 'en-cours' })] }));
    const maj = bouton(banc.hote, 'Mettre à jour');
    expect(maj.disabled).toBe(true);
    expect(maj.title).toBe('Après la tâche en cours');
    const toast = vi.fn();
    await lancerMajApp(pont, etatQel(), true, toast);
    expect(espaces(toast.mock.calls[0][0])).toBe('Qel est au travail : la mise à jour attendra la fin de la tâche.');
    expect(pont.installerMajApp).not.toHaveBeenCalled();
  });

  it('hides a dismissed notice until the next check; a remote notice stays dismissed', async () => {
    const pont = pontFactice({ verifierMajApp: offreApp({ mode: 'lien' }), verifierMiseAJour: qel() });
    await monter(pont);
    await act(() => verifierMajs(pont, etatQel()));
    expect(texte()).toContain('Téléchargez le nouveau paquet sur le site.');
    await cliquer(bouton(banc.hote, 'Télécharger'));
    expect(pont.ouvrir).toHaveBeenCalledWith('lien', 'https://qel.mervale.fr/telecharger/');
    await cliquer(bouton(banc.hote, 'Plus tard'));
    // The assistant's notice comes next, then nothing.
    expect(texte()).toContain('Qel 1.3.0 est disponible. Vous avez la 1.2.0.');
    await cliquer(bouton(banc.hote, 'Plus tard'));
    expect(banc.hote.querySelector('.bandeau')).toBeNull();
    await act(() => verifierMajs(pont, etatQel()));
    expect(texte()).toContain('Qel Doveroz 0.1.6 est disponible.');

    const distant = etatQel({ connexion: { ...etatQel().connexion, mode: 'ssh' } });
    pont.verifierMajApp = vi.fn(async () => sansOffre);
    pont.verifierMiseAJour = vi.fn(async () => qel({ distant: true, installee: '1.2.0' }));
    await act(() => verifierMajs(pont, distant));
    expect(texte()).toContain('Votre serveur a la 1.2.0 ; il se met à jour sur le serveur, pas d’ici.');
    await cliquer(bouton(banc.hote, 'Compris'));
    expect(localStorage.getItem(CLE_SERVEUR_VU)).toBe('1.3.0');
    await act(() => verifierMajs(pont, distant));
    expect(banc.hote.querySelector('.bandeau')).toBeNull();
  });
});

describe('SectionMajs', () => {
  it('checks on first display and shows both rows', async () => {
    const pont = pontFactice({ verifierMajApp: offreApp(), verifierMiseAJour: qel({ aJour: true }) });
    await monter(pont, <SectionMajs />);
    expect(pont.verifierMajApp).toHaveBeenCalledTimes(1);
    expect(texte()).toContain('Qel Doveroz 0.1.5La version 0.1.6 est disponible.');
    expect(texte()).toContain('Qel 1.2.0C’est la dernière version.');
    expect(textesBoutons(banc.hote)).toEqual(['Mettre à jour', 'Vérifier']);
    expect(texte()).toContain('Vérifier les mises à jour automatiquement');
  });

  it('says a failed check with the reason going on from the colon', async () => {
    const raison = 'Vérification impossible : La connexion sécurisée a échoué.';
    const pont = pontFactice({
      verifierMajApp: sansOffre,
      verifierMiseAJour: qel({ disponible: null, message: raison }),
    });
    await monter(pont, <SectionMajs />);
    await act(() => verifierMajs(pont, etatQel()));
    expect(texte()).toContain('Vérification impossible : la connexion sécurisée a échoué.');
  });

  it('does not check by itself when the automatic check is off', async () => {
    const pont = pontFactice({ reglages: reglagesLus({ majAuto: false }), verifierMiseAJour: qel({ bloquee: true }) });
    await monter(pont, <SectionMajs />);
    expect(pont.verifierMajApp).not.toHaveBeenCalled();
    expect(texte()).toContain('L’application se met à jour séparément de Qel.');
    await cliquer(bouton(banc.hote, 'Vérifier'));
    expect(texte()).toContain('Mises à jour de Qel désactivées sur cet ordinateur (QEL_NO_UPDATE).');
  });
});

describe('useVerificationMajAuto', () => {
  function Sonde() {
    useVerificationMajAuto();
    return null;
  }

  it('checks after 8 s, then every day, only while the setting is on', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval'] });
    const pont = pontFactice({ reglages: reglagesLus({ majAuto: true }) });
    await monter(pont, <Sonde />);
    await act(() => {
      vi.advanceTimersByTime(7999);
    });
    expect(pont.verifierMajApp).not.toHaveBeenCalled();
    await act(() => {
      vi.advanceTimersByTime(1);
    });
    await patienter();
    expect(pont.verifierMajApp).toHaveBeenCalledTimes(1);
    await act(() => {
      vi.advanceTimersByTime(24 * 3600 * 1000);
    });
    await patienter();
    expect(pont.verifierMajApp).toHaveBeenCalledTimes(2);
    banc.demonter();

    const coupe = pontFactice({ reglages: reglagesLus({ majAuto: false }) });
    await monter(coupe, <Sonde />);
    await act(() => {
      vi.advanceTimersByTime(2 * 24 * 3600 * 1000);
    });
    expect(coupe.verifierMajApp).not.toHaveBeenCalled();
  });
});

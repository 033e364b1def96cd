import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FournisseurQel } from '../racine/FournisseurQel';
import { bouton, cliquer, creerBanc, patienter, textesBoutons, toasts } from '../test/banc';
import { etatQel, pontFactice, type PontFactice } from '../test/pontFactice';
import { typographier } from '../typo';
import type { EtapeInstallateur, EtatQel, RapportInstalleur, StatutEtape } from '../types';
import type { ProprietesBoutonRapport } from '../rapports/BoutonRapport';
import {
  conseilsEspace,
  enGo,
  EspaceInsuffisant,
  type ProprietesEspaceInsuffisant,
} from '../installation/EspaceInsuffisant';
import { EtapeInstallation } from './EtapeInstallation';
import {
  ajouterLigne,
  arreterEnCours,
  CLE_MODE_ACCORDS,
  marquerEtape,
  type BilanEspace,
  type EvenementInstallation,
  type StatutsEtapes,
} from '../installation/installation';
import { utiliserPont } from '../test/pontCourant';

// The report button stands in as a plain button that shows what it was given.
vi.mock('../rapports/BoutonRapport', () => ({
  BoutonRapport: ({ etape, message, installeur }: ProprietesBoutonRapport) => (
    <button type="button" class="rapport" data-etape={etape} data-installeur={String(!!installeur)}>
      {message}
    </button>
  ),
}));

const banc = creerBanc();
afterEach(() => {
  banc.demonter();
  vi.useRealTimers();
  sessionStorage.clear();
});

const evenement = (e: Partial<EvenementInstallation>): EvenementInstallation => ({
  etape: 'preparation',
  statut: 'info',
  ligne: null,
  fini: false,
  reussi: false,
  message: null,
  espaceInsuffisant: false,
  rapportInstalleur: null,
  annulee: false,
  siteInjoignable: false,
  ...e,
});
const fin = (e: Partial<EvenementInstallation>) =>
  evenement({ etape: 'fin', statut: e.reussi ? 'faite' : 'echec', fini: true, ...e });

const volume = (disponible: number | null, requis = 3_000_000_000, temporaire = false) => ({
  dossier: temporaire ? '/tmp' : '/home/u/.local/share',
  disponible,
  requis,
  temporaire,
});
const assez: BilanEspace = { suffisant: true, manque: 0, volumes: [volume(50_000_000_000)], besoinQel: null };
const court: BilanEspace = {
  suffisant: false,
  manque: 1_200_000_000,
  volumes: [volume(1_800_000_000)],
  besoinQel: null,
};

describe('folding of the installation events', () => {
  it.each<[string, StatutsEtapes, EtapeInstallateur, StatutEtape, StatutsEtapes]>([
    [
      'a later step marks the earlier ones done',
      {},
      'outils',
      'en-cours',
      {
        preparation: 'faite',
        telechargement: 'faite',
        outils: 'en-cours',
      },
    ],
    [
      'a failed step stays failed',
      { telechargement: 'echec' },
      'dependances',
      'en-cours',
      {
        preparation: 'faite',
        telechargement: 'echec',
        outils: 'faite',
        dependances: 'en-cours',
      },
    ],
    ['an info line changes nothing', { preparation: 'en-cours' }, 'outils', 'info', { preparation: 'en-cours' }],
    [
      'the final step is kept but marks nothing',
      { outils: 'en-cours' },
      'fin',
      'echec',
      {
        outils: 'en-cours',
        fin: 'echec',
      },
    ],
  ])('%s', (_cas, avant, etape, statut, apres) => {
    expect(marquerEtape(avant, etape, statut)).toEqual(apres);
  });

  it('keeps the last 400 lines before the new one, and skips empty ones', () => {
    let lignes: readonly string[] = [];
    for (let i = 1; i <= 401; i++) lignes = ajouterLigne(lignes, `ligne ${i}`);
    expect(lignes).toHaveLength(401);
    lignes = ajouterLigne(lignes, 'ligne 402');
    expect(lignes).toHaveLength(401);
    expect(lignes[0]).toBe('ligne 2');
    expect(lignes.at(-1)).toBe('ligne 402');
    expect(ajouterLigne(lignes, '')).toBe(lignes);
    expect(ajouterLigne(lignes, null)).toBe(lignes);
  });

  it('fails the steps still under way at the end', () => {
    expect(arreterEnCours({ preparation: 'faite', dependances: 'en-cours' })).toEqual({
      preparation: 'faite',
      dependances: 'echec',
    });
  });
});

describe('enGo and the tips', () => {
  it.each<[number, string]>([
    [0, '0,1 Go'],
    [1, '0,1 Go'],
    [100_000_001, '0,2 Go'],
    [1_000_000_000, '1,0 Go'],
    [2_050_000_001, '2,1 Go'],
    [1_234_500_000_000, `${new Intl.NumberFormat('fr-FR').format(1234)},5 Go`],
  ])('%d bytes give %s', (octets, texte) => {
    expect(enGo(octets)).toBe(texte);
  });

  it('uses the French thousands separator of the number formatting', () => {
    expect(enGo(1_234_500_000_000)).not.toContain('1 234');
    expect(enGo(1_234_500_000_000)).toMatch(/^1\D234,5 Go$/);
  });

  it('gives the generic tips outside macOS and Windows', () => {
    expect(conseilsEspace('linux').map((c) => c.icone)).toEqual(['trash-2', 'download', 'folder-open', 'gauge']);
    expect(conseilsEspace('linux')[0].texte).toBe('Videz la Corbeille.');
    expect(conseilsEspace('windows')[2].texte).toBe(
      'Supprimez le cache de uv s’il existe : le dossier %LOCALAPPDATA%\\uv\\cache. Il se reconstitue au besoin.',
    );
    expect(conseilsEspace('macos')[3].texte).toContain('Réglages Système');
  });
});

describe('EspaceInsuffisant', () => {
  async function montrer(props: Partial<ProprietesEspaceInsuffisant>) {
    utiliserPont(pontFactice());
    const surReessayer = vi.fn();
    await banc.monter(<EspaceInsuffisant espace={court} verification={false} surReessayer={surReessayer} {...props} />);
    return { vue: banc.hote.querySelector('.espace-insuffisant')!, surReessayer };
  }

  it('says how much is missing and where, with the main button focused', async () => {
    const espace: BilanEspace = {
      suffisant: false,
      manque: 1_200_000_000,
      volumes: [volume(1_800_000_000), volume(200_000_000, 500_000_000, true)],
      besoinQel: null,
    };
    const { vue, surReessayer } = await montrer({ espace });
    expect(vue.getAttribute('role')).toBe('alert');
    expect(vue.querySelector('h1.t-titre1')!.textContent).toBe(
      'Il manque 1,2\u00A0Go sur votre disque pour installer Qel',
    );
    expect(vue.querySelector('.t-lead')!.textContent).toBe(
      typographier(
        'Qel a besoin d’environ 3,0 Go : son programme, son environnement Python et ses outils. ' +
          'Il en reste 1,8 Go sur le disque de votre dossier personnel. ' +
          'Les fichiers temporaires, sur un autre disque, demandent 0,5 Go ; il y en a 0,2 Go.',
      ),
    );
    expect([...vue.querySelectorAll('.conseils-espace li')].map((li) => li.textContent!.trim())).toEqual(
      conseilsEspace('linux').map((c) => typographier(c.texte)),
    );
    expect(vue.textContent).toContain('Rien n’a été installé.');
    expect(textesBoutons(vue)).toEqual(['Réessayer']);
    expect(vue.querySelector('.rangee-btn')!.className).toBe('rangee-btn haut-28');
    expect(document.activeElement).toBe(bouton(vue, 'Réessayer'));
    await cliquer(bouton(vue, 'Réessayer'));
    expect(surReessayer).toHaveBeenCalledTimes(1);
  });

  it('speaks of a disk that filled up when the shortage is unknown', async () => {
    const { vue } = await montrer({
      espace: { suffisant: false, manque: 0, volumes: [], besoinQel: null },
      apresEchec: true,
    });
    expect(vue.querySelector('h1')!.textContent).toBe('Votre disque s’est rempli pendant l’installation');
    expect(vue.querySelector('.t-lead')!.textContent).toBe(
      typographier('Qel a besoin d’environ 3,0 Go : son programme, son environnement Python et ses outils.'),
    );
    expect(vue.textContent).toContain('L’installation s’est arrêtée proprement');
  });

  // After a disk that filled up, the check asks for the space then free plus 1 GB: never told as Qel's need.
  it.each<[string, BilanEspace, string, string]>([
    [
      'a disk that filled up, told by the check',
      {
        suffisant: false,
        manque: 1_000_000_000,
        volumes: [volume(73_000_000_000, 74_000_000_000)],
        besoinQel: 3_000_000_000,
      },
      'Votre disque s’est rempli pendant l’installation',
      'Qel a besoin d’environ 3,0 Go : son programme, son environnement Python et ses outils. ' +
        'Il en reste 73,0 Go sur le disque de votre dossier personnel. ' +
        'Comme il s’est rempli, libérez au moins 1,0 Go de plus avant de réessayer.',
    ],
    [
      'a plain shortage beside a raised requirement that adds nothing',
      {
        suffisant: false,
        manque: 1_000_000_000,
        volumes: [volume(2_000_000_000, 3_000_000_000)],
        besoinQel: 3_000_000_000,
      },
      'Il manque 1,0\u00A0Go sur votre disque pour installer Qel',
      'Qel a besoin d’environ 3,0 Go : son programme, son environnement Python et ses outils. ' +
        'Il en reste 2,0 Go sur le disque de votre dossier personnel.',
    ],
  ])('%s', async (_cas, espace, titre, texte) => {
    const { vue } = await montrer({ espace, apresEchec: true });
    expect(vue.querySelector('h1')!.textContent).toBe(titre);
    expect(vue.querySelector('.t-lead')!.textContent).toBe(typographier(texte));
    expect(vue.textContent).not.toContain('74,0');
  });

  it('leaves out what it does not know', async () => {
    const { vue } = await montrer({
      espace: { suffisant: false, manque: 1, volumes: [volume(null)], besoinQel: null },
    });
    expect(vue.querySelector('h1')!.textContent).toBe('Il manque 0,1\u00A0Go sur votre disque pour installer Qel');
    expect(vue.querySelector('.t-lead')!.textContent).not.toContain('Il en reste');
    expect(vue.querySelector('.t-lead')!.textContent).not.toContain('temporaires');
  });

  it('has a "later" button when asked, and nothing works while checking', async () => {
    const surAnnuler = vi.fn();
    const { vue, surReessayer } = await montrer({ surAnnuler, verification: true, compact: true });
    expect(vue.querySelector('.tuile')).toBeNull();
    expect(vue.querySelector('h2.t-titre2')).not.toBeNull();
    expect(vue.querySelector('.rangee-btn')!.className).toBe('rangee-btn egale haut-20');
    expect(textesBoutons(vue)).toEqual(['Plus tard', 'Vérification…']);
    for (const b of vue.querySelectorAll('button')) {
      expect(b.disabled).toBe(true);
      await cliquer(b);
    }
    expect(surAnnuler).not.toHaveBeenCalled();
    expect(surReessayer).not.toHaveBeenCalled();
  });
});

describe('EtapeInstallation', () => {
  async function montrer(pont: PontFactice) {
    utiliserPont(pont);
    const surSuite = vi.fn();
    await banc.monter(<EtapeInstallation surSuite={surSuite} />);
    return surSuite;
  }
  const emettre = async (pont: PontFactice, e: EvenementInstallation) => {
    await act(() => pont.emettre('surInstallation', e));
    await patienter();
  };
  const h = () => banc.hote;
  const statuts = () =>
    [...h().querySelectorAll('.etape-install')].map((li) => li.className.replace('etape-install ', ''));
  const titre = () => h().querySelector('h1')!.textContent;
  const barre = () => h().querySelector<HTMLElement>('[role="progressbar"]');

  it('installs, showing the steps, the progress and the lines', async () => {
    const pont = pontFactice({ verifierEspace: assez });
    await montrer(pont);
    expect(titre()).toBe('J’installe Qel sur votre ordinateur');
    expect(statuts()).toEqual(['attente', 'attente', 'attente', 'attente', 'attente']);
    expect(barre()).toBeNull();
    expect(document.activeElement).toBe(bouton(h(), 'Installer Qel'));
    expect(pont.abonnes('surInstallation')).toBe(1);

    await cliquer(bouton(h(), 'Installer Qel'));
    expect(pont.verifierEspace).toHaveBeenCalledTimes(1);
    expect(pont.installerQel).toHaveBeenCalledWith(null);
    expect(statuts()[0]).toBe('en-cours');
    expect(h().querySelector('.etape-install.en-cours .anneau.tourne')).not.toBeNull();
    expect(barre()!.className).toBe('progression indeterminee haut-20');
    expect(barre()!.getAttribute('aria-valuenow')).toBe('0');
    expect(textesBoutons(h())).toEqual(['Annuler']);
    // The button the user pressed gave way to the installation's "Annuler", which has the focus.
    expect(document.activeElement).toBe(bouton(h(), 'Annuler'));

    await emettre(pont, evenement({ ligne: 'Installeur : https://site (SHA-256 0123456789abcdef…)' }));
    await emettre(pont, evenement({ etape: 'outils', statut: 'en-cours', ligne: '' }));
    expect(statuts()).toEqual(['faite', 'faite', 'en-cours', 'attente', 'attente']);
    expect(barre()!.className).toBe('progression haut-20');
    expect(barre()!.getAttribute('aria-valuenow')).toBe('2');
    expect(barre()!.getAttribute('aria-valuemax')).toBe('5');
    expect(barre()!.querySelector('span')!.style.width).toBe('40%');

    const voir = bouton(h(), 'Voir le détail');
    expect(voir.getAttribute('aria-expanded')).toBe('false');
    await cliquer(voir);
    expect(voir.getAttribute('aria-expanded')).toBe('true');
    expect(voir.textContent).toBe('Masquer le détail');
    expect(h().querySelector('pre.console.defile')!.textContent).toBe(
      'Installeur : https://site (SHA-256 0123456789abcdef…)',
    );
    await emettre(pont, evenement({ statut: 'info', ligne: 'uv 0.8' }));
    expect(h().querySelector('pre')!.textContent!.split('\n')).toHaveLength(2);
    await cliquer(bouton(h(), 'Masquer le détail'));
    expect(h().querySelector('pre')).toBeNull();

    await cliquer(bouton(h(), 'Annuler'));
    expect(pont.annulerInstallation).toHaveBeenCalledTimes(1);
  });

  it('marks the step under way as failed and explains the failure', async () => {
    const pont = pontFactice({ verifierEspace: assez });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    await emettre(pont, evenement({ etape: 'dependances', statut: 'en-cours' }));
    await emettre(pont, fin({ message: 'uv a échoué (code 2).' }));
    expect(statuts()).toEqual(['faite', 'faite', 'faite', 'echec', 'attente']);
    expect(barre()).toBeNull();
    const erreur = h().querySelector('.bandeau.erreur')!;
    expect(erreur.querySelector('.t-fort')!.textContent).toBe(
      typographier('Je suis désolé : l’installation n’a pas abouti.'),
    );
    expect(erreur.querySelector('.t-sub.selectionnable')!.textContent).toBe('uv a échoué (code 2).');
    const rapport = erreur.querySelector<HTMLElement>('.rapport')!;
    expect(rapport.textContent).toBe('L’installation de Qel n’a pas abouti : uv a échoué (code 2).');
    expect(rapport.dataset).toMatchObject({ etape: 'installation', installeur: 'false' });
    expect(document.activeElement).toBe(bouton(h(), 'Réessayer'));
  });

  it.each<[string, string, string]>([
    ['a first installation', 'Installation annulée. Qel n’a pas été installé.', 'Installer Qel'],
    [
      'an installation over a version in place',
      'Installation annulée. Rien n’a été activé : la version précédente reste en place.',
      'Installer Qel',
    ],
  ])('shows a cancel of %s as a cancel: no failure, no report', async (_cas, message, relance) => {
    const pont = pontFactice({ verifierEspace: assez });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    await emettre(pont, evenement({ etape: 'telechargement', statut: 'en-cours' }));
    await cliquer(bouton(h(), 'Annuler'));
    await emettre(pont, fin({ message, annulee: true }));
    expect(statuts()).toEqual(['faite', 'attente', 'attente', 'attente', 'attente']);
    expect(h().querySelector('.bandeau.erreur')).toBeNull();
    expect(h().querySelector('.rapport')).toBeNull();
    expect(h().querySelector('[role="alert"]')).toBeNull();
    const bandeau = h().querySelector('.bandeau[role="status"]')!;
    expect(bandeau.querySelector('.t-fort')!.textContent).toBe(typographier(message));
    expect(h().textContent).not.toContain('échouée');
    expect(textesBoutons(h())).toEqual([relance]);

    // Starting again clears it.
    await cliquer(bouton(h(), relance));
    expect(h().querySelector('.bandeau[role="status"]')).toBeNull();
  });

  it('offers no report to a project site that could not be reached', async () => {
    const pont = pontFactice({ verifierEspace: assez });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    const message =
      'Le site de Qel est injoignable (https://site/install.sh) : la connexion à « site » est refusée. Vérifiez la connexion réseau.';
    await emettre(pont, fin({ message, siteInjoignable: true }));
    const erreur = h().querySelector('.bandeau.erreur')!;
    expect(erreur.querySelector('.t-sub.selectionnable')!.textContent).toBe(message);
    expect(erreur.querySelector('.rapport')).toBeNull();
    expect(textesBoutons(h())).toEqual(['Réessayer']);
  });

  it.each<[RapportInstalleur | null, string | null, string | null]>([
    ['automatique', 'Un rapport part automatiquement, comme vous l’avez accepté. Merci.', null],
    ['propose', null, 'true'],
    [null, null, 'false'],
  ])('offers the report part for the installer report state %s', async (etatRapport, merci, installeur) => {
    const pont = pontFactice({ verifierEspace: assez });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    await emettre(pont, fin({ message: null, rapportInstalleur: etatRapport }));
    const erreur = h().querySelector('.bandeau.erreur')!;
    expect(erreur.querySelector('.t-sub.selectionnable')!.textContent).toBe('L’installation n’a pas abouti.');
    expect(erreur.querySelector('p.t-sub:not(.selectionnable)')?.textContent ?? null).toBe(
      merci && typographier(merci),
    );
    expect(erreur.querySelector<HTMLElement>('.rapport')?.dataset.installeur ?? null).toBe(installeur);
  });

  it('hands over to the disk-space view after a full disk, then starts again with empty lines', async () => {
    const reponses = [assez, court, assez];
    const pont = pontFactice({ verifierEspace: () => reponses.shift()! });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    await emettre(pont, evenement({ statut: 'info', ligne: 'No space left on device' }));
    await emettre(
      pont,
      fin({ message: 'Le disque est plein.', espaceInsuffisant: true, rapportInstalleur: 'propose' }),
    );
    expect(pont.verifierEspace).toHaveBeenCalledTimes(2);
    const vue = h().querySelector('.espace-insuffisant')!;
    expect(vue.querySelector('h1')!.textContent).toBe('Il manque 1,2\u00A0Go sur votre disque pour installer Qel');
    expect(vue.textContent).toContain('L’installation s’est arrêtée proprement');
    expect(vue.querySelector<HTMLElement>('.rapport')!.dataset.installeur).toBe('true');
    expect(vue.querySelector('.rapport')!.parentElement!.classList.contains('haut-10')).toBe(true);
    expect(textesBoutons(vue)).toEqual(['L’installation de Qel n’a pas abouti : Le disque est plein.', 'Réessayer']);

    await cliquer(bouton(vue, 'Réessayer'));
    expect(h().querySelector('.espace-insuffisant')).toBeNull();
    expect(pont.installerQel).toHaveBeenCalledTimes(2);
    expect(statuts()[0]).toBe('en-cours');
    expect(h().querySelector('.bandeau.erreur')).toBeNull();
    expect(textesBoutons(h())).toEqual(['Annuler']);
  });

  it('shows an empty shortage when the last check fails', async () => {
    let appels = 0;
    const pont = pontFactice({
      verifierEspace: () => (appels++ === 0 ? assez : Promise.reject('statvfs')),
    });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    await emettre(pont, fin({ message: 'Plus de place.', espaceInsuffisant: true }));
    expect(h().querySelector('.espace-insuffisant h1')!.textContent).toBe(
      'Votre disque s’est rempli pendant l’installation',
    );
  });

  it('checks the space before starting, and does not start when it is short', async () => {
    let repondre!: (b: BilanEspace) => void;
    const pont = pontFactice({ verifierEspace: () => new Promise((r) => (repondre = r)) });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    expect(bouton(h(), 'Vérification…').disabled).toBe(true);
    await act(() => repondre(court));
    await patienter();
    expect(pont.installerQel).not.toHaveBeenCalled();
    expect(h().querySelector('.espace-insuffisant')!.textContent).toContain('Rien n’a été installé.');
    expect(textesBoutons(h())).toEqual(['Réessayer']);
  });

  it('starts anyway when the check fails, and shows a refused start', async () => {
    const pont = pontFactice({
      verifierEspace: () => Promise.reject('statvfs'),
      installerQel: () => Promise.reject('Une installation est déjà en cours.'),
    });
    await montrer(pont);
    await cliquer(bouton(h(), 'Installer Qel'));
    expect(pont.installerQel).toHaveBeenCalledTimes(1);
    expect(h().querySelector('.bandeau.erreur .selectionnable')!.textContent).toBe(
      'Une installation est déjà en cours.',
    );
    expect(textesBoutons(h())).toContain('Réessayer');
    expect(h().querySelector('.espace-insuffisant')).toBeNull();
  });

  it('offers to repair an incomplete installation', async () => {
    await montrer(
      pontFactice({ etat: etatQel({ installe: false, installationIncomplete: 'la commande qel manque' }) }),
    );
    expect(titre()).toBe('Qel est à réparer');
    expect(h().querySelector('.t-lead')!.textContent).toBe(
      typographier(
        'Qel est installé sur cet ordinateur, mais incomplet : la commande qel manque. Je le réinstalle, en quelques minutes ; vos conversations et vos réglages sont conservés.',
      ),
    );
    expect(textesBoutons(h())).toEqual(['Réparer l’installation']);
  });

  it('shows only the title and the reason when installing is impossible', async () => {
    const pont = pontFactice({
      etat: etatQel({ installe: false, installationPossible: false, raisonInstallationImpossible: null }),
    });
    await montrer(pont);
    await emettre(pont, evenement({ etape: 'outils', statut: 'en-cours', ligne: 'x' }));
    await emettre(pont, fin({ message: 'non', espaceInsuffisant: true }));
    expect(titre()).toBe('Installer Qel sur cet ordinateur');
    const bandeau = h().querySelector('.bandeau.vigilance')!;
    expect(bandeau.querySelector('.corps')!.textContent).toBe(
      'L’installation automatique n’est pas disponible sur ce système.',
    );
    expect(h().querySelectorAll('button')).toHaveLength(0);
    expect(h().querySelector('.etapes-install, .espace-insuffisant')).toBeNull();
  });

  describe('after success', () => {
    const installe = etatQel({ versionQel: '1.3.0' });

    async function reussir(pont: PontFactice) {
      const surSuite = await montrer(pont);
      await cliquer(bouton(h(), 'Installer Qel'));
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      await emettre(pont, evenement({ etape: 'commande', statut: 'faite' }));
      await emettre(pont, fin({ reussi: true }));
      return surSuite;
    }

    it('applies the approval mode chosen earlier once, then moves on after 700 ms', async () => {
      sessionStorage.setItem(CLE_MODE_ACCORDS, 'smart');
      const pont = pontFactice({ verifierEspace: assez });
      (pont.etat as ReturnType<typeof vi.fn>).mockResolvedValue(installe);
      const surSuite = await reussir(pont);
      expect(titre()).toBe('Qel est installé.');
      expect(statuts()).toEqual(['faite', 'faite', 'faite', 'faite', 'faite']);
      expect(barre()!.querySelector('span')!.style.width).toBe('100%');
      expect(textesBoutons(h())).toEqual([]);
      expect(pont.ecrireModeAccords).toHaveBeenCalledWith('smart');
      expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBeNull();
      expect(toasts(h())).toEqual([{ texte: 'Qel 1.3.0 est installé.', erreur: false }]);

      await act(async () => void vi.advanceTimersByTime(699));
      expect(surSuite).not.toHaveBeenCalled();
      await act(async () => void vi.advanceTimersByTime(1));
      expect(surSuite).toHaveBeenCalledTimes(1);
    });

    it('keeps the stored mode when writing it fails, and writes nothing without one', async () => {
      sessionStorage.setItem(CLE_MODE_ACCORDS, 'manual');
      const refus = pontFactice({ verifierEspace: assez, ecrireModeAccords: () => Promise.reject('Qel a refusé') });
      (refus.etat as ReturnType<typeof vi.fn>).mockResolvedValue(installe);
      const surSuite = await reussir(refus);
      expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBe('manual');
      expect(toasts(h()).map((t) => t.erreur)).toEqual([false]);
      await act(async () => void vi.advanceTimersByTime(700));
      expect(surSuite).toHaveBeenCalledTimes(1);

      banc.demonter();
      vi.useRealTimers();
      sessionStorage.clear();
      const sans = pontFactice({ verifierEspace: assez });
      (sans.etat as ReturnType<typeof vi.fn>).mockResolvedValue(installe);
      const suite = await reussir(sans);
      expect(sans.ecrireModeAccords).not.toHaveBeenCalled();
      await act(async () => void vi.advanceTimersByTime(700));
      expect(suite).toHaveBeenCalledTimes(1);
    });

    it('does not apply the mode when the new snapshot says Qel is missing', async () => {
      sessionStorage.setItem(CLE_MODE_ACCORDS, 'smart');
      const pont = pontFactice({ verifierEspace: assez });
      (pont.etat as ReturnType<typeof vi.fn>).mockResolvedValue({ ...installe, installe: false } satisfies EtatQel);
      await reussir(pont);
      expect(pont.ecrireModeAccords).not.toHaveBeenCalled();
      expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBe('smart');
    });
  });

  it('stops listening when it goes away', async () => {
    const pont = pontFactice();
    utiliserPont(pont);
    const hote = document.createElement('div');
    await act(async () => {
      render(
        <FournisseurQel chargement={null}>
          <EtapeInstallation surSuite={() => {}} />
        </FournisseurQel>,
        hote,
      );
    });
    await patienter();
    expect(pont.abonnes('surInstallation')).toBe(1);
    act(() => render(null, hote));
    expect(pont.abonnes('surInstallation')).toBe(0);
  });
});

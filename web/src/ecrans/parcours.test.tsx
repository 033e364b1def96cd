import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProprietesGrapheLentille } from '../graphe';
import { bouton, cliquer, creerBanc, patienter, saisir, toasts } from '../test/banc';
import { etatQel, pontFactice, reglagesLus } from '../test/pontFactice';
import { typographier } from '../typo';
import type { EtatQel, Reglages } from '../types';
import { CLE_MODE_ACCORDS } from '../installation/installation';
import { listeEtapes, Parcours, type IdEtape } from './Parcours';
import { utiliserPont } from '../test/pontCourant';

// The picture records what it was asked to show.
const graphe = vi.hoisted(() => ({ props: null as ProprietesGrapheLentille | null }));
vi.mock('../graphe', async (original) => ({
  ...(await original<typeof import('../graphe')>()),
  GrapheLentille: (p: ProprietesGrapheLentille) => {
    graphe.props = p;
    return <div class="lentille plein" role="img" aria-label={p.description} />;
  },
}));

vi.mock('../serveur/FormulaireServeur', () => ({
  FormulaireServeur: ({ surConnecte }: { surConnecte: (etat: EtatQel) => void }) => (
    <button type="button" onClick={() => surConnecte({} as EtatQel)}>
      Connecter le serveur
    </button>
  ),
}));

const banc = creerBanc();
afterEach(() => {
  banc.demonter();
  vi.useRealTimers();
  sessionStorage.clear();
});
const h = () => banc.hote;

const serveur: EtatQel['connexion'] = {
  mode: 'ssh',
  libelle: 'moi@serveur',
  nom: null,
  versionServeur: '1.2.0',
  trousseau: true,
};
const nouveau = (modif: Partial<EtatQel> = {}) =>
  etatQel({ installe: false, configure: false, modele: null, rapportsAutomatiques: null, ...modif });

describe('listeEtapes', () => {
  const entrees = (termine: boolean, consentementIndecis: boolean, installe: boolean, configure: boolean) => ({
    termine,
    consentementIndecis,
    installe,
    configure,
  });
  it.each<[string, ReturnType<typeof entrees>, boolean, IdEtape[]]>([
    [
      'first start',
      entrees(false, true, false, false),
      false,
      ['bienvenue', 'ou', 'controle', 'rapports', 'installation', 'modele', 'pret'],
    ],
    [
      'first start with a server',
      entrees(false, true, false, false),
      true,
      ['bienvenue', 'ou', 'controle', 'rapports', 'pret'],
    ],
    ['finished, installed, not configured', entrees(true, false, true, false), false, ['modele', 'pret']],
    ['finished, consent undecided', entrees(true, true, true, true), false, ['rapports', 'pret']],
    ['nothing left', entrees(true, false, true, true), false, ['pret']],
  ])('%s', (_cas, e, surServeur, liste) => {
    expect(listeEtapes(e, surServeur)).toEqual(liste);
  });
});

describe('Parcours', () => {
  async function montrer(etat: EtatQel | (() => EtatQel), reglages: Partial<Reglages> = {}, autres = {}) {
    const pont = pontFactice({ etat, reglages: reglagesLus(reglages), ...autres });
    utiliserPont(pont);
    const surFin = vi.fn();
    await banc.monter(<Parcours surFin={surFin} />);
    return { pont, surFin };
  }
  const titre = () => h().querySelector('h1')!.textContent;
  const points = () => h().querySelector('.pagination')!.getAttribute('aria-label');
  const retour = () =>
    [...h().querySelectorAll<HTMLButtonElement>('.pied-parcours .btn.texte')].find((b) => b.textContent === 'Retour');
  const radio = (titreCarte: string) =>
    [...h().querySelectorAll<HTMLButtonElement>('[role="radio"]')].find(
      (b) => b.querySelector('.t-fort')!.textContent === titreCarte,
    )!;

  it('goes through the seven steps of a first start on this computer', async () => {
    let etat = nouveau();
    const { pont, surFin } = await montrer(
      () => etat,
      {},
      {
        verifierEspace: { suffisant: true, manque: 0, volumes: [] },
        verifierModele: { ok: true, message: 'Clé acceptée par OpenRouter.', modeles: ['openai/gpt-5'] },
      },
    );

    expect(h().querySelector('main.parcours.nuit .bienvenue')).not.toBeNull();
    expect(titre()).toBe('Bonjour,je suis Qel.');
    expect(points()).toBe('Étape 1 sur 7');
    expect(h().querySelectorAll('.pagination i')).toHaveLength(7);
    expect(h().querySelector('.pagination i:nth-child(1)')!.className).toBe('on');
    expect(document.activeElement).toBe(bouton(h(), 'Faire connaissance'));
    await cliquer(bouton(h(), 'Faire connaissance'));

    expect(titre()).toBe(typographier('Où tourne Qel ?'));
    expect(points()).toBe('Étape 2 sur 7');
    expect(h().querySelector('.barre-glisser')!.hasAttribute('data-drag-region')).toBe(true);
    expect(document.activeElement).toBe(h().querySelector('h1'));
    expect(retour()).toBeDefined();
    expect(radio('Qel sur cet ordinateur').getAttribute('aria-checked')).toBe('true');
    await cliquer(bouton(h(), 'Continuer'));

    expect(titre()).toBe('Vous gardez le contrôle');
    expect(points()).toBe('Étape 3 sur 7');
    await cliquer(radio('Seulement en cas de doute'));
    await cliquer(retour()!);
    expect(titre()).toBe(typographier('Où tourne Qel ?'));
    await cliquer(bouton(h(), 'Continuer'));
    // A step shown again starts afresh.
    expect(radio('À chaque action sensible').getAttribute('aria-checked')).toBe('true');
    await cliquer(radio('Seulement en cas de doute'));
    await cliquer(bouton(h(), 'Continuer'));
    expect(pont.ecrireModeAccords).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBe('smart');

    expect(points()).toBe('Étape 4 sur 7');
    expect(retour()).toBeDefined();
    expect(document.activeElement).toBe(bouton(h(), 'Non'));
    await cliquer(bouton(h(), 'Oui, les envoyer'));
    expect(pont.deciderRapportsAutomatiques).toHaveBeenCalledWith(true);

    expect(titre()).toBe('J’installe Qel sur votre ordinateur');
    expect(points()).toBe('Étape 5 sur 7');
    expect(retour()).toBeUndefined();
    await cliquer(bouton(h(), 'Installer Qel'));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    etat = etatQel({ installe: true, configure: false, modele: null, rapportsAutomatiques: true, versionQel: '1.3.0' });
    await act(() =>
      pont.emettre('surInstallation', {
        etape: 'fin',
        statut: 'faite',
        ligne: null,
        fini: true,
        reussi: true,
        message: null,
        espaceInsuffisant: false,
        rapportInstalleur: null,
        annulee: false,
        siteInjoignable: false,
      }),
    );
    await patienter();
    expect(pont.ecrireModeAccords).toHaveBeenCalledWith('smart');
    expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBeNull();
    await act(async () => void vi.advanceTimersByTime(700));
    vi.useRealTimers();
    await patienter();

    expect(titre()).toBe('Avec quel service d’IA dois-je réfléchir ?');
    expect(points()).toBe('Étape 6 sur 7');
    expect(retour()).toBeDefined();
    await saisir(h().querySelector<HTMLInputElement>('#cle')!, 'sk-or-v1-abc');
    await cliquer(bouton(h(), 'Vérifier la clé'));
    etat = {
      ...etat,
      configure: true,
      modele: { fournisseur: 'openrouter', modele: 'openai/gpt-5', baseUrl: null, cleRenseignee: true },
    };
    await cliquer(bouton(h(), 'Enregistrer et continuer'));

    expect(titre()).toBe('Tout est prêt.');
    expect(points()).toBe('Étape 7 sur 7');
    expect(retour()).toBeUndefined();
    expect([...h().querySelectorAll('.resume .ligne .titre')].map((t) => t.textContent)).toEqual([
      'Modèle',
      'Accords',
      'Vos données',
    ]);
    expect(h().querySelector('.resume .ligne .second')!.textContent).toBe('openai/gpt-5');
    expect(document.activeElement).toBe(bouton(h(), 'Commencer'));
    await cliquer(bouton(h(), 'Commencer'));
    expect(pont.demarrerPasserelle).not.toHaveBeenCalled();
    expect(pont.ecrireReglages).toHaveBeenCalledWith(expect.objectContaining({ parcoursTermine: true }));
    expect(surFin).toHaveBeenCalledTimes(1);
  });

  it('shows only the model and the summary when only the model is missing', async () => {
    await montrer(etatQel({ configure: false, modele: null, rapportsAutomatiques: false }), { parcoursTermine: true });
    expect(titre()).toBe('Avec quel service d’IA dois-je réfléchir ?');
    expect(points()).toBe('Étape 1 sur 2');
    expect(retour()).toBeUndefined();
    expect(h().querySelector('.pied-parcours')!.lastElementChild!.tagName).toBe('SPAN');
    expect(document.activeElement).toBe(h().querySelector('h1'));
  });

  it('offers no way back from the consent step when it comes first', async () => {
    const { pont } = await montrer(etatQel({ rapportsAutomatiques: null }), { parcoursTermine: true });
    expect(points()).toBe('Étape 1 sur 2');
    expect(retour()).toBeUndefined();
    await cliquer(bouton(h(), 'Non'));
    expect(pont.deciderRapportsAutomatiques).toHaveBeenCalledWith(false);
    expect(bouton(h(), 'Commencer')).toBeDefined();
  });

  it('moves on from the consent step even when the decision cannot be recorded', async () => {
    let repondre!: (v: unknown) => void;
    const { pont } = await montrer(
      etatQel({ rapportsAutomatiques: null }),
      { parcoursTermine: true },
      {
        deciderRapportsAutomatiques: () => new Promise((_, refuser) => (repondre = refuser)),
      },
    );
    await cliquer(bouton(h(), 'Oui, les envoyer'));
    expect(bouton(h(), 'Non').disabled).toBe(true);
    expect(bouton(h(), 'Oui, les envoyer').disabled).toBe(true);
    await cliquer(bouton(h(), 'Non'));
    expect(pont.deciderRapportsAutomatiques).toHaveBeenCalledTimes(1);
    await act(() => repondre('rapports.json : Permission denied'));
    await patienter();
    expect(toasts(h())).toEqual([{ texte: 'rapports.json\u00A0: Permission denied', erreur: true }]);
    expect(titre()).toBe('Tout est prêt.');
  });

  it('leaves out installation and model once connected to a server', async () => {
    let etat = nouveau();
    const { pont } = await montrer(() => etat);
    await cliquer(bouton(h(), 'Faire connaissance'));
    await cliquer(radio('Qel sur un serveur'));
    expect(bouton(h(), 'Continuer').disabled).toBe(true);
    await cliquer(bouton(h(), 'Connecter le serveur'));
    expect(h().querySelector('.bandeau .t-fort')!.textContent).toBe('Connecté à Qel sur votre serveur.');
    etat = nouveau({ connexion: serveur });
    await act(() => pont.emettre('surEtat', etat));
    await cliquer(bouton(h(), 'Continuer'));

    expect(titre()).toBe('Vous gardez le contrôle');
    expect(points()).toBe('Étape 3 sur 5');
    expect(h().querySelector('[role="radiogroup"]')).toBeNull();
    expect(h().querySelector('.colonne > div > .t-sub')!.textContent).toBe(
      typographier('Sur votre serveur, Qel applique son propre réglage d’accord (qel config set approvals.mode).'),
    );
    await cliquer(bouton(h(), 'Continuer'));
    expect(pont.ecrireModeAccords).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBeNull();

    await cliquer(bouton(h(), 'Non'));
    expect(titre()).toBe('Tout est prêt.');
    expect(points()).toBe('Étape 5 sur 5');
    expect(h().querySelector('.resume .ligne .titre')!.textContent).toBe('Qel sur votre serveur');
  });

  it.each<[string, EtatQel['connexion'] | null, string, string]>([
    [
      'this computer',
      null,
      'Vous savez où vont vos données.',
      'Conversations, mémoire et clés sont stockées chez vous. Le service d’IA que vous choisirez reçoit vos conversations pour y répondre, sauf s’il tourne sur cet ordinateur.',
    ],
    [
      'a server',
      serveur,
      'Vous savez où vont vos données.',
      'Conversations, mémoire et clés y sont stockées. Le service d’IA qu’il utilise reçoit vos conversations pour y répondre.',
    ],
  ])(
    'on %s, says where the data stays and that the AI service receives the conversations',
    async (_cas, connexion, titreCarte, texte) => {
      await montrer(connexion ? nouveau({ connexion }) : nouveau());
      await cliquer(bouton(h(), 'Faire connaissance'));
      await cliquer(bouton(h(), 'Continuer'));
      expect(titre()).toBe('Vous gardez le contrôle');
      const donnees = [...h().querySelectorAll('.engagement')].at(-1)!;
      expect(donnees.querySelector('.t-fort')!.textContent).toBe(titreCarte);
      expect(donnees.querySelector('.t-sub')!.textContent).toBe(typographier(texte));
    },
  );

  it('writes the approval mode at once when Qel is installed, and moves on after a refusal', async () => {
    const { pont } = await montrer(
      etatQel({ modeAccords: 'smart' }),
      {},
      {
        ecrireModeAccords: () => Promise.reject('Qel a refusé le réglage approvals.mode : '),
      },
    );
    await cliquer(bouton(h(), 'Faire connaissance'));
    await cliquer(bouton(h(), 'Continuer'));
    expect(radio('Seulement en cas de doute').getAttribute('aria-checked')).toBe('true');
    expect(h().querySelectorAll('[role="radio"]')).toHaveLength(2);
    await cliquer(bouton(h(), 'Continuer'));
    expect(pont.ecrireModeAccords).toHaveBeenCalledWith('smart');
    expect(toasts(h())).toEqual([{ texte: 'Qel a refusé le réglage approvals.mode\u00A0: ', erreur: true }]);
    expect(sessionStorage.getItem(CLE_MODE_ACCORDS)).toBeNull();
    expect(titre()).toBe(typographier('Envoyer automatiquement les rapports d’erreur pour aider à améliorer Qel ?'));
  });

  describe('the last step', () => {
    const arretee = etatQel({
      rapportsAutomatiques: false,
      passerelle: { statut: 'arretee', port: 8642, gereeParApp: false, message: null },
    });

    it('starts a stopped gateway, then ends the flow', async () => {
      let repondre!: (e: EtatQel) => void;
      const prete = etatQel({ modeAccords: 'smart' });
      const { pont, surFin } = await montrer(
        arretee,
        { parcoursTermine: true },
        {
          demarrerPasserelle: () => new Promise((r) => (repondre = r)),
        },
      );
      await cliquer(bouton(h(), 'Commencer'));
      // Unavailable while it starts, the focus kept on it; a second press does nothing.
      const demarre = bouton(h(), 'Je démarre…');
      expect([demarre.getAttribute('aria-disabled'), demarre.disabled]).toEqual(['true', false]);
      expect(document.activeElement).toBe(demarre);
      await cliquer(demarre);
      expect(surFin).not.toHaveBeenCalled();
      await act(() => repondre(prete));
      await patienter();
      expect(pont.ecrireReglages).toHaveBeenCalledWith(expect.objectContaining({ parcoursTermine: true }));
      expect(surFin).toHaveBeenCalledTimes(1);
    });

    it('stays with the button back after a failed start or a failed settings write', async () => {
      const ecritures = [() => Promise.reject('disque plein'), () => null];
      const { pont, surFin } = await montrer(
        arretee,
        { parcoursTermine: true },
        {
          demarrerPasserelle: () => Promise.reject('Qel n’est pas installé.'),
          ecrireReglages: () => ecritures.shift()!(),
        },
      );
      await cliquer(bouton(h(), 'Commencer'));
      expect(toasts(h())).toEqual([{ texte: 'Qel n’est pas installé.', erreur: true }]);
      expect(bouton(h(), 'Commencer').disabled).toBe(false);
      expect(pont.ecrireReglages).not.toHaveBeenCalled();

      (pont.demarrerPasserelle as ReturnType<typeof vi.fn>).mockResolvedValue(etatQel());
      await cliquer(bouton(h(), 'Commencer'));
      expect(surFin).not.toHaveBeenCalled();
      expect(toasts(h()).at(-1)).toEqual({
        texte: typographier('Je n’ai pas pu enregistrer vos réglages : disque plein. Réessayez.'),
        erreur: true,
      });
      expect(titre()).toBe('Tout est prêt.');
      await cliquer(bouton(h(), 'Commencer'));
      expect(pont.demarrerPasserelle).toHaveBeenCalledTimes(2);
      expect(surFin).toHaveBeenCalledTimes(1);
    });
  });

  describe('the welcome picture', () => {
    const vue = () => ({
      noeuds: graphe.props!.noeuds.map((n) => (n.state ? `${n.id}:${n.state}` : n.id)),
      phase: graphe.props!.phase,
    });

    it('lights the agents up one by one, then rests', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      await montrer(nouveau());
      expect(graphe.props).toMatchObject({
        variante: 'hero',
        etiquettes: 'all',
        className: 'plein',
        hauteur: '100%',
        marge: { top: 20, bottom: 250, left: 40, right: 40 },
        description: 'Le graphe de Qel s’allume : le noyau et son équipe d’agents.',
      });
      const avancer = async (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
      expect(vue()).toEqual({ noeuds: ['qel'], phase: 'understanding' });
      await avancer(599);
      expect(vue().phase).toBe('understanding');
      await avancer(1);
      expect(vue()).toEqual({ noeuds: ['qel'], phase: 'planning' });
      await avancer(300);
      expect(vue()).toEqual({ noeuds: ['qel', 'terminal:thinking'], phase: 'planning' });
      await avancer(420);
      expect(vue().noeuds).toEqual(['qel', 'terminal:idle', 'web:thinking']);
      await avancer(4439 - 1320);
      expect(vue()).toEqual({
        noeuds: [
          'qel',
          'terminal:idle',
          'web:idle',
          'fichiers:idle',
          'memoire:idle',
          'planning:idle',
          'messages:thinking',
        ],
        phase: 'planning',
      });
      await avancer(1);
      expect(vue()).toEqual({
        noeuds: ['qel', 'terminal:idle', 'web:idle', 'fichiers:idle', 'memoire:idle', 'planning:idle', 'messages:idle'],
        phase: 'rest',
      });
      expect(vi.getTimerCount()).toBe(0);
    });

    it('cancels the sequence when the user moves on', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      await montrer(nouveau());
      expect(vi.getTimerCount()).toBeGreaterThan(0);
      await cliquer(bouton(h(), 'Faire connaissance'));
      expect(vi.getTimerCount()).toBe(0);
    });

    it('shows the whole team at rest at once with reduced motion', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      await montrer(nouveau(), { reduireAnimations: true });
      expect(vue()).toEqual({
        noeuds: ['qel', 'terminal:idle', 'web:idle', 'fichiers:idle', 'memoire:idle', 'planning:idle', 'messages:idle'],
        phase: 'rest',
      });
      expect(graphe.props!.reduireAnimations).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
    });
  });
});

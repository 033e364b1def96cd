import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bouton, cliquer, creerBanc, patienter, saisir, textesBoutons, toasts } from '../test/banc';
import { etatQel, passerelle, pontFactice, reglagesLus, type ReponsesFactices } from '../test/pontFactice';
import { typographier } from '../typo';
import type { EtatPasserelle, EtatQel, Reglages } from '../types';
import type { ProprietesBoutonRapport } from '../rapports/BoutonRapport';
import { PageReglages } from './PageReglages';
import type { Tache } from '../conversations/formes';
import { poserOuvertes, viderOuvertes } from '../test/conversationsFactices';
import { utiliserPont } from '../test/pontCourant';
import { tacheFactice } from '../test/tacheFactice';

vi.mock('../rapports/BoutonRapport', () => ({
  BoutonRapport: ({ etape, message, libelle }: ProprietesBoutonRapport) => (
    <button type="button" class="rapport" data-etape={etape} data-message={message}>
      {libelle ?? 'Envoyer un rapport'}
    </button>
  ),
}));

vi.mock('../serveur/SousTitreServeur', () => ({ SousTitreServeur: () => <p class="t-sub">moi@serveur</p> }));

const serveurConnecte = vi.hoisted(() => ({ etat: null as unknown }));
vi.mock('../serveur/FormulaireServeur', () => ({
  FormulaireServeur: ({
    surConnecte,
    surAnnuler,
  }: {
    surConnecte: (etat: unknown) => void;
    surAnnuler?: () => void;
  }) => (
    <>
      <button type="button" onClick={() => surConnecte(serveurConnecte.etat)}>
        Connecter le serveur
      </button>
      <button type="button" onClick={surAnnuler}>
        Annuler
      </button>
    </>
  ),
}));

const banc = creerBanc();
afterEach(() => banc.demonter());
const h = () => banc.hote;

const distant = (statut: EtatPasserelle['statut'], message: string | null = null) =>
  etatQel({
    connexion: { mode: 'ssh', libelle: 'moi@serveur', nom: null, versionServeur: '1.2.0', trousseau: true },
    passerelle: passerelle(statut, { message, gereeParApp: false }),
  });

async function montrer(etat: EtatQel = etatQel(), reponses: ReponsesFactices = {}, reglages: Partial<Reglages> = {}) {
  const pont = pontFactice({ etat, reglages: reglagesLus(reglages), ...reponses });
  utiliserPont(pont);
  await banc.monter(<PageReglages />);
  return pont;
}

const sections = () => [...h().querySelectorAll('h2.t-titre3')].map((t) => t.textContent);
const section = (titre: string) =>
  [...h().querySelectorAll('section')].find((s) => s.querySelector('h2')?.textContent === titre)!;
const rangee = (titre: string) =>
  [...h().querySelectorAll('.reglage')].find((r) => r.querySelector('.corps .t-fort')?.textContent === titre)!;
const second = (r: Element) => r.querySelector('.corps .t-sub')?.textContent ?? null;
const interrupteur = (nom: string) =>
  [...h().querySelectorAll<HTMLInputElement>('input[role="switch"]')].find(
    (i) =>
      i.getAttribute('aria-label') === nom ||
      document.getElementById(i.getAttribute('aria-labelledby') ?? '')?.textContent === nom,
  )!;
async function basculer(champ: HTMLInputElement) {
  await act(() => champ.click());
  await patienter();
}

describe('PageReglages', () => {
  it('shows the sections of the local assistant', async () => {
    await montrer();
    expect(h().querySelector('.entete h1')!.textContent).toBe('Réglages');
    expect(h().querySelector('.entete')!.hasAttribute('data-drag-region')).toBe(true);
    expect(sections()).toEqual([
      'Qel',
      'Modèle',
      'Quand Qel vous demande votre accord',
      'Qel en arrière-plan',
      'Mises à jour',
      'Apparence',
      'Voix',
      'Vos données',
      'Aide',
    ]);
    const qel = rangee('Qel sur cet ordinateur');
    expect(textesBoutons(qel)).toEqual(['Se connecter à un serveur']);
    const modele = rangee('modele-test');
    expect(second(modele)).toBe('OpenRouter · clé enregistrée');
    expect(bouton(modele, 'Changer de modèle').textContent).toBe('Changer');
    expect(second(rangee('Dossier de Qel'))).toBe('~/.qel');
    expect(h().querySelector('section:last-of-type p.t-sub')!.textContent).toBe(
      'Qel Doveroz 0.1.5 · Qel 1.2.0 · qel.mervale.fr',
    );
    const aide = section('Aide');
    const signaler = bouton(aide, 'Signaler un problème');
    expect([signaler.getAttribute('data-etape'), signaler.getAttribute('data-message')]).toEqual(['autre', '']);
  });

  it('names a missing model and an unknown version', async () => {
    await montrer(etatQel({ modele: null, configure: false, versionQel: null }));
    expect(second(rangee('Aucun modèle'))).toBe(typographier('Choisissez un service d’IA pour commencer.'));
    expect(h().querySelector('section:last-of-type p.t-sub')!.textContent).toBe(
      'Qel Doveroz 0.1.5 · Qel — · qel.mervale.fr',
    );
  });

  it.each<[string, EtatPasserelle, string, string | null, string[], string]>([
    ['managed and ready', passerelle('prete'), 'En marche', 'fait', ['Redémarrer', 'Arrêter'], ''],
    ['ready, started elsewhere', passerelle('prete', { gereeParApp: false }), 'En marche', 'fait', [], ''],
    ['external', passerelle('externe'), 'En marche (lancé hors de l’application)', 'fait', [], ''],
    ['starting', passerelle('demarrage'), 'Démarrage…', null, [], ''],
    ['stopped', passerelle('arretee'), 'À l’arrêt', null, ['Démarrer'], ''],
    [
      'in error without message',
      passerelle('erreur'),
      'Hors service',
      'erreur',
      ['Envoyer un rapport', 'Démarrer'],
      'Qel ne démarre pas : erreur de la passerelle',
    ],
    [
      'in error with message',
      passerelle('erreur', { message: 'Port pris.' }),
      'Hors service',
      'erreur',
      ['Envoyer un rapport', 'Démarrer'],
      'Qel ne démarre pas : Port pris.',
    ],
  ])('shows the gateway %s', async (_cas, etatPasserelle, titre, classe, boutonsAttendus, rapport) => {
    await montrer(etatQel({ passerelle: etatPasserelle }));
    const r = rangee(titre);
    expect(r.querySelector('.tuile')!.className).toBe(classe ? `tuile ${classe}` : 'tuile');
    expect(second(r)).toBe(
      etatPasserelle.message ??
        typographier('Service local de Qel sur le port 8642, accessible depuis cet ordinateur uniquement.'),
    );
    expect(r.querySelector('.corps .t-sub')!.className).toBe('t-sub selectionnable');
    expect(textesBoutons(r)).toEqual(boutonsAttendus);
    expect(r.querySelector<HTMLElement>('.rapport')?.dataset.message ?? '').toBe(rapport);
  });

  it('runs one gateway action at a time, keeps its snapshot and says so', async () => {
    let repondre!: (e: EtatQel) => void;
    const pont = await montrer(etatQel({ passerelle: passerelle('prete') }), {
      redemarrerPasserelle: () => new Promise((r) => (repondre = r)),
      arreterPasserelle: () => Promise.reject('Qel ne s’arrête pas.'),
    });
    await cliquer(bouton(h(), 'Redémarrer'));
    expect(bouton(h(), 'Redémarrer').disabled).toBe(true);
    expect(bouton(h(), 'Arrêter').disabled).toBe(true);
    await cliquer(bouton(h(), 'Redémarrer'));
    expect(pont.redemarrerPasserelle).toHaveBeenCalledTimes(1);
    await act(() => repondre(etatQel({ passerelle: passerelle('arretee') })));
    await patienter();
    expect(rangee('À l’arrêt')).toBeDefined();
    expect(toasts(h())).toEqual([{ texte: 'Qel a redémarré.', erreur: false }]);
    expect(bouton(h(), 'Démarrer').disabled).toBe(false);

    banc.demonter();
    await montrer(etatQel({ passerelle: passerelle('prete') }), {
      arreterPasserelle: () => Promise.reject('Qel ne s’arrête pas.'),
    });
    await cliquer(bouton(h(), 'Arrêter'));
    expect(toasts(h())).toEqual([{ texte: 'Qel ne s’arrête pas.', erreur: true }]);
    expect(bouton(h(), 'Arrêter').disabled).toBe(false);
    expect(rangee('En marche')).toBeDefined();
  });

  it('asks first when a restart or a stop would interrupt the tasks under way, and says how many', async () => {
    const tache = (runId: string, statut: Tache['statut']) => tacheFactice({ runId, cleFil: 'sess_1', statut });
    const pont = await montrer(etatQel({ passerelle: passerelle('prete') }));
    const dialogue = () => h().querySelector<HTMLElement>('[role="alertdialog"]');
    await act(() => poserOuvertes({ taches: [tache('r1', 'en-cours'), tache('r0', 'terminee')] }));
    await cliquer(bouton(h(), 'Redémarrer'));
    expect(dialogue()!.getAttribute('aria-label')).toBe('Redémarrer Qel');
    expect(dialogue()!.querySelector('p')!.textContent).toBe(
      typographier('La tâche en cours sera interrompue. Vous pourrez la relancer ensuite.'),
    );
    await cliquer(bouton(dialogue()!, 'Annuler'));
    expect(dialogue()).toBeNull();
    expect(pont.redemarrerPasserelle).not.toHaveBeenCalled();

    await act(() => poserOuvertes({ taches: [tache('r2', 'attente')] }));
    await cliquer(bouton(h(), 'Arrêter'));
    expect(dialogue()!.querySelector('p')!.textContent).toBe(
      typographier('Les 2 tâches en cours seront interrompues. Vous pourrez les relancer ensuite.'),
    );
    await cliquer(bouton(dialogue()!, 'Arrêter'));
    expect(dialogue()).toBeNull();
    expect(pont.arreterPasserelle).toHaveBeenCalledTimes(1);

    // With nothing under way, at once.
    await act(viderOuvertes);
    banc.demonter();
    const autre = await montrer(etatQel({ passerelle: passerelle('prete') }));
    await cliquer(bouton(h(), 'Redémarrer'));
    expect(dialogue()).toBeNull();
    expect(autre.redemarrerPasserelle).toHaveBeenCalledTimes(1);
  });

  it.each<[string, EtatPasserelle['statut'], string | null, string, string | null]>([
    ['ready', 'prete', null, 'Qel sur votre serveur', 'fait'],
    ['unreachable', 'erreur', 'Le serveur Qel ne répond pas.', 'Le serveur ne répond pas', 'erreur'],
    ['connecting', 'demarrage', 'ignoré', 'Connexion au serveur…', null],
  ])('shows a remote server %s', async (_cas, statut, message, titre, classe) => {
    await montrer(distant(statut, message));
    expect(sections()).toEqual(['Qel', 'Mises à jour', 'Apparence', 'Voix', 'Vos données', 'Aide']);
    const r = rangee(titre);
    expect(r.querySelector('.tuile')!.className).toBe(classe ? `tuile ${classe}` : 'tuile');
    expect([...r.querySelectorAll('.corps .t-sub')].map((p) => p.textContent)).toEqual(
      statut === 'erreur' ? ['moi@serveur', message] : ['moi@serveur'],
    );
    expect(textesBoutons(r)).toEqual(['Se reconnecter', 'Changer']);
    expect(textesBoutons(rangee('Revenir à Qel sur cet ordinateur'))).toEqual(['Revenir']);
  });

  const arretee = etatQel({ passerelle: passerelle('arretee') });
  it.each<[string, EtatQel, ReponsesFactices['demarrerPasserelle'], boolean, string, boolean, string]>([
    ['already running', etatQel(), undefined, false, 'Qel tourne de nouveau sur cet ordinateur.', false, 'En marche'],
    [
      'stopped: started first',
      arretee,
      etatQel(),
      true,
      'Qel tourne de nouveau sur cet ordinateur.',
      false,
      'En marche',
    ],
    [
      'stopped, and the start fails',
      arretee,
      () => Promise.reject('Port pris.'),
      true,
      'Le serveur est oublié, mais Qel n’a pas démarré sur cet ordinateur : Port pris.',
      true,
      'À l’arrêt',
    ],
    [
      'stopped, and the start answers a gateway in error',
      arretee,
      etatQel({ passerelle: passerelle('erreur', { message: 'Port pris.' }) }),
      true,
      'Le serveur est oublié, mais Qel n’a pas démarré sur cet ordinateur : Port pris.',
      true,
      'Hors service',
    ],
    [
      'not installed here',
      etatQel({ installe: false, passerelle: passerelle('arretee') }),
      undefined,
      false,
      'Le serveur est oublié. Qel n’est pas installé sur cet ordinateur : redémarrez l’application pour l’installer.',
      false,
      'À l’arrêt',
    ],
  ])('comes back to this computer, %s', async (_cas, local, demarrage, demarre, texte, erreur, titre) => {
    const pont = await montrer(distant('prete'), { utiliserQelLocal: local, demarrerPasserelle: demarrage });
    await cliquer(bouton(h(), 'Revenir'));
    await patienter();
    expect(pont.utiliserQelLocal).toHaveBeenCalledTimes(1);
    expect(pont.demarrerPasserelle).toHaveBeenCalledTimes(demarre ? 1 : 0);
    expect(sections()).toContain('Modèle');
    expect(rangee(titre)).toBeDefined();
    expect(toasts(h())).toEqual([{ texte: typographier(texte), erreur }]);
  });

  it('reconnects once at a time', async () => {
    let repondre!: (e: EtatQel) => void;
    const pont = await montrer(distant('erreur', 'Injoignable.'), {
      reconnecterServeur: () => new Promise((r) => (repondre = r)),
    });
    await cliquer(bouton(h(), 'Se reconnecter'));
    expect(bouton(h(), 'Se reconnecter').disabled).toBe(true);
    expect(bouton(h(), 'Revenir').disabled).toBe(true);
    await cliquer(bouton(h(), 'Se reconnecter'));
    expect(pont.reconnecterServeur).toHaveBeenCalledTimes(1);
    await act(() => repondre(distant('prete')));
    await patienter();
    expect(rangee('Qel sur votre serveur')).toBeDefined();
    expect(toasts(h())).toEqual([{ texte: 'Serveur reconnecté.', erreur: false }]);
  });

  it('writes the settings from the switches and the theme', async () => {
    const pont = await montrer(etatQel(), { ecrireReglages: () => null });
    const ecrits = () => (pont.ecrireReglages as ReturnType<typeof vi.fn>).mock.calls.at(-1)![0] as Reglages;

    const garder = interrupteur('Garder Qel actif après la fermeture');
    expect(garder.checked).toBe(false);
    expect(document.getElementById(garder.getAttribute('aria-describedby')!)!.textContent).toBe(
      typographier('Vos tâches et vos messageries continuent quand la fenêtre est fermée.'),
    );
    await basculer(garder);
    expect(ecrits().garderActif).toBe(true);
    expect(interrupteur('Garder Qel actif après la fermeture').checked).toBe(true);

    // The theme: a group of radios, one Tab stop (the checked one), chosen with the arrows too.
    const theme = h().querySelector('[role="radiogroup"][aria-label="Thème"]')!;
    const radios = () =>
      [...theme.querySelectorAll<HTMLElement>('[role="radio"]')].map((b) => [
        b.textContent,
        b.getAttribute('aria-checked'),
        b.tabIndex,
      ]);
    expect(radios()).toEqual([
      ['Système', 'true', 0],
      ['Clair', 'false', -1],
      ['Sombre', 'false', -1],
    ]);
    await cliquer(bouton(theme, 'Sombre'));
    expect(ecrits().theme).toBe('sombre');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    await act(() => bouton(theme, 'Sombre').focus());
    await act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    });
    await patienter();
    expect(ecrits().theme).toBe('systeme');
    expect(radios()).toEqual([
      ['Système', 'true', 0],
      ['Clair', 'false', -1],
      ['Sombre', 'false', -1],
    ]);
    expect(document.activeElement).toBe(bouton(theme, 'Système'));
    await cliquer(bouton(theme, 'Sombre'));

    await basculer(interrupteur('Réduire les animations'));
    expect(ecrits().reduireAnimations).toBe(true);
    await basculer(interrupteur('Notifications'));
    expect(ecrits()).toMatchObject({
      notifications: false,
      garderActif: true,
      theme: 'sombre',
      parcoursTermine: false,
    });
  });

  // Records the program no longer answers (none, part of one) that the page still takes whole.
  it.each<[string, unknown, string, string, boolean]>([
    ['missing', null, 'systeme', 'Système', false],
    ['unreadable', () => Promise.reject('reglages.json illisible'), 'systeme', 'Système', false],
    ['partial', { theme: 'sombre', garderActif: true }, 'sombre', 'Sombre', true],
  ])(
    'shows the defaults for what a %s settings record lacks, and writes them back',
    async (_cas, lus, theme, libelle, garder) => {
      const pont = await montrer(etatQel(), { reglages: lus as Reglages, ecrireReglages: null });
      const groupe = h().querySelector('[role="radiogroup"][aria-label="Thème"]')!;
      expect(groupe.querySelector('[aria-checked="true"]')!.textContent).toBe(libelle);
      expect(interrupteur('Garder Qel actif après la fermeture').checked).toBe(garder);
      expect(interrupteur('Réduire les animations').checked).toBe(false);
      expect(interrupteur('Notifications').checked).toBe(true);

      await basculer(interrupteur('Notifications'));
      expect(pont.ecrireReglages).toHaveBeenCalledWith(
        expect.objectContaining({ theme, garderActif: garder, reduireAnimations: false, notifications: false }),
      );
    },
  );

  it('shows a failed settings write', async () => {
    await montrer(etatQel(), { ecrireReglages: () => Promise.reject('reglages.json : Permission denied') });
    await basculer(interrupteur('Notifications'));
    expect(toasts(h())).toEqual([{ texte: 'reglages.json\u00A0: Permission denied', erreur: true }]);
    expect(interrupteur('Notifications').checked).toBe(false);
  });

  it('records the automatic-report consent', async () => {
    let decide: boolean | null = null;
    const pont = await montrer(etatQel(), {
      etat: () => etatQel({ rapportsAutomatiques: decide }),
      deciderRapportsAutomatiques: () => {
        decide = true;
        return { automatique: true, decide_le: '2024-05-01T10:00:00Z', source: 'qel-desktop' };
      },
    });
    const consentement = interrupteur('Envoyer automatiquement les rapports d’erreur');
    expect(consentement.checked).toBe(false);
    await basculer(consentement);
    expect(pont.deciderRapportsAutomatiques).toHaveBeenCalledWith(true);
    expect(interrupteur('Envoyer automatiquement les rapports d’erreur').checked).toBe(true);
    expect(toasts(h())).toEqual([
      { texte: typographier('Les rapports d’erreur partiront automatiquement.'), erreur: false },
    ]);

    (pont.deciderRapportsAutomatiques as ReturnType<typeof vi.fn>).mockRejectedValue('rapports.json : disque plein');
    await basculer(interrupteur('Envoyer automatiquement les rapports d’erreur'));
    expect(pont.deciderRapportsAutomatiques).toHaveBeenLastCalledWith(false);
    expect(toasts(h()).at(-1)).toEqual({ texte: 'rapports.json\u00A0: disque plein', erreur: true });
    expect(interrupteur('Envoyer automatiquement les rapports d’erreur').checked).toBe(true);
  });

  it('opens the folders and the site, and tells when that fails', async () => {
    const pont = await montrer();
    (pont.ouvrir as ReturnType<typeof vi.fn>).mockImplementation(async (quoi: string) => {
      if (quoi === 'journaux') throw 'Aucun gestionnaire de fichiers.';
      return null;
    });
    await cliquer(bouton(h(), 'Ouvrir le dossier de Qel'));
    expect(pont.ouvrir).toHaveBeenLastCalledWith('donnees');
    await cliquer(h().querySelector<HTMLAnchorElement>('section:last-of-type a')!);
    expect(pont.ouvrir).toHaveBeenLastCalledWith('site');
    expect(toasts(h())).toEqual([]);
    await cliquer(bouton(h(), 'Ouvrir les journaux techniques'));
    expect(pont.ouvrir).toHaveBeenLastCalledWith('journaux');
    expect(toasts(h())).toEqual([{ texte: 'Aucun gestionnaire de fichiers.', erreur: true }]);
    expect(pont.signalerErreurInterface).not.toHaveBeenCalled();
  });

  describe('dialogs', () => {
    const dialogue = () => h().querySelector<HTMLElement>('[role="dialog"]');

    it('changes the model in a dialog that closes on save', async () => {
      const pont = await montrer(etatQel(), {
        verifierModele: { ok: true, message: 'Ok.', modeles: ['openai/gpt-5'] },
      });
      const ouvreur = bouton(h(), 'Changer de modèle');
      ouvreur.focus();
      await cliquer(ouvreur);
      expect(dialogue()!.getAttribute('aria-label')).toBe('Changer de modèle');
      expect(dialogue()!.getAttribute('aria-modal')).toBe('true');
      expect(dialogue()!.contains(document.activeElement)).toBe(true);

      await act(() => dialogue()!.click());
      expect(dialogue()).not.toBeNull();
      await act(() => h().querySelector<HTMLElement>('.voile')!.click());
      expect(dialogue()).toBeNull();
      expect(document.activeElement).toBe(bouton(h(), 'Changer de modèle'));

      await cliquer(bouton(h(), 'Changer de modèle'));
      await act(() => {
        dialogue()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      });
      expect(dialogue()).toBeNull();

      await cliquer(bouton(h(), 'Changer de modèle'));
      await saisir(dialogue()!.querySelector<HTMLInputElement>('#cle')!, 'sk-or-v1-x');
      await cliquer(bouton(dialogue()!, 'Vérifier la clé'));
      // Nothing follows the save here: the onboarding's "et continuer" would promise a next step.
      await cliquer(bouton(dialogue()!, 'Enregistrer'));
      expect(pont.enregistrerModele).toHaveBeenCalledTimes(1);
      expect(dialogue()).toBeNull();
      expect(toasts(h())).toEqual([{ texte: 'Modèle enregistré. Qel redémarre pour l’utiliser.', erreur: false }]);

      await cliquer(bouton(h(), 'Changer de modèle'));
      await cliquer(bouton(dialogue()!, 'Annuler'));
      expect(dialogue()).toBeNull();
    });

    it('connects to a server from its dialog', async () => {
      serveurConnecte.etat = distant('prete');
      await montrer();
      await cliquer(bouton(h(), 'Se connecter à un serveur'));
      expect(dialogue()!.getAttribute('aria-label')).toBe('Qel sur un serveur');
      expect(dialogue()!.querySelector('h2.t-titre2')!.textContent).toBe('Qel sur un serveur');
      expect(document.activeElement).toBe(bouton(dialogue()!, 'Connecter le serveur'));
      const tab = (shiftKey: boolean) =>
        act(() => {
          document.activeElement!.dispatchEvent(
            new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }),
          );
        });
      await tab(true);
      expect(document.activeElement).toBe(bouton(dialogue()!, 'Annuler'));
      await tab(false);
      expect(document.activeElement).toBe(bouton(dialogue()!, 'Connecter le serveur'));
      await cliquer(bouton(dialogue()!, 'Connecter le serveur'));
      expect(dialogue()).toBeNull();
      expect(rangee('Qel sur votre serveur')).toBeDefined();
      expect(toasts(h())).toEqual([{ texte: 'Connecté à Qel sur votre serveur.', erreur: false }]);
    });
  });
});

import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EvenementNatif } from './coquille/ipc';
import description from '../../src/commandes/commandes.json';
import { appelDecrit, construirePont, texteErreur } from './pont';

// The real bridge module here, not the one the shared set-up gives the screens.
vi.unmock('./pont');

const chargements = vi.hoisted(() => ({ core: 0, event: 0 }));
vi.mock('./coquille/core', () => {
  chargements.core += 1;
  return { invoke: vi.fn(async () => null) };
});
vi.mock('./coquille/event', () => {
  chargements.event += 1;
  return { listen: vi.fn(async () => () => {}) };
});

function pontEspion() {
  const appeler = vi.fn(async (_cmd: string, _args?: Record<string, unknown>) => 'ok' as unknown);
  const gestionnaires = new Map<string, (e: EvenementNatif<unknown>) => void>();
  const fin = vi.fn();
  const ecouter = vi.fn(async (nom: string, g: (e: EvenementNatif<unknown>) => void) => {
    gestionnaires.set(nom, g);
    return fin;
  });
  const pont = construirePont(appeler, ecouter as never);
  // The argument object each call sent; undefined when the command got none.
  const envoye = async (f: () => Promise<unknown>) => {
    appeler.mockClear();
    await f();
    expect(appeler).toHaveBeenCalledTimes(1);
    return appeler.mock.calls[0];
  };
  return { pont, appeler, ecouter, gestionnaires, fin, envoye };
}

describe('bridge arguments', () => {
  let e: ReturnType<typeof pontEspion>;
  beforeEach(() => {
    e = pontEspion();
  });

  it('sends null for the arguments left out, and keeps false', async () => {
    expect(await e.envoye(() => e.pont.installerQel())).toEqual(['installer_qel', { version: null }]);
    expect(await e.envoye(() => e.pont.ouvrir('site'))).toEqual(['ouvrir', { quoi: 'site', cible: null }]);
    expect(await e.envoye(() => e.pont.signalerErreurInterface('boum'))).toEqual([
      'signaler_erreur_interface',
      { message: 'boum', pile: null },
    ]);
    expect(await e.envoye(() => e.pont.repondreAccord('r1', 'once'))).toEqual([
      'repondre_accord',
      { runId: 'r1', choix: 'once', requestId: null },
    ]);
    expect(await e.envoye(() => e.pont.modifierConversation('s1', {}))).toEqual([
      'modifier_conversation',
      { sessionId: 's1', titre: null, epinglee: null, archivee: null },
    ]);
    expect(await e.envoye(() => e.pont.modifierConversation('s1'))).toEqual([
      'modifier_conversation',
      { sessionId: 's1', titre: null, epinglee: null, archivee: null },
    ]);
    expect(await e.envoye(() => e.pont.modifierConversation('s1', { epinglee: false }))).toEqual([
      'modifier_conversation',
      { sessionId: 's1', titre: null, epinglee: false, archivee: null },
    ]);
    expect(await e.envoye(() => e.pont.rechercherConversations('chat'))).toEqual([
      'rechercher_conversations',
      { texte: 'chat', archivees: false },
    ]);
    expect(await e.envoye(() => e.pont.envoyer(null, 'Bonjour'))).toEqual([
      'envoyer_message',
      { sessionId: null, texte: 'Bonjour', canal: null },
    ]);
    expect(await e.envoye(() => e.pont.synthetiserVoix('Bonjour'))).toEqual([
      'synthetiser_voix',
      { texte: 'Bonjour', vitesse: null },
    ]);
  });

  it('sends no argument object to the commands without arguments', async () => {
    const sans: [() => Promise<unknown>, string][] = [
      [() => e.pont.etat(), 'etat_qel'],
      [() => e.pont.verifierEspace(), 'verifier_espace'],
      [() => e.pont.rapportInstalleur(), 'rapport_installeur'],
      [() => e.pont.annulerInstallation(), 'annuler_installation'],
      [() => e.pont.demarrerPasserelle(), 'demarrer_passerelle'],
      [() => e.pont.arreterPasserelle(), 'arreter_passerelle'],
      [() => e.pont.redemarrerPasserelle(), 'redemarrer_passerelle'],
      [() => e.pont.conversations(), 'lister_conversations'],
      [() => e.pont.capacitesConversations(), 'capacites_conversations'],
      [() => e.pont.listerArchivees(), 'lister_archivees'],
      [() => e.pont.capacitesVoix(), 'capacites_voix'],
      [() => e.pont.verifierMiseAJour(), 'verifier_mise_a_jour'],
      [() => e.pont.verifierMajApp(), 'verifier_maj_app'],
      [() => e.pont.installerMajApp(), 'installer_maj_app'],
      [() => e.pont.redemarrerApp(), 'redemarrer_app'],
      [() => e.pont.reglages(), 'lire_reglages'],
      [() => e.pont.reconnecterServeur(), 'reconnecter_serveur'],
      [() => e.pont.utiliserQelLocal(), 'utiliser_qel_local'],
    ];
    for (const [appel, nom] of sans) expect(await e.envoye(appel)).toEqual([nom, undefined]);
  });

  it('reaches every described command, each with exactly its described keys', async () => {
    // Every method, given placeholder values: a command method makes one call, a subscription listens instead.
    const atteintes = new Map<string, unknown>();
    for (const methode of Object.values(e.pont) as ((...valeurs: unknown[]) => Promise<unknown>)[]) {
      e.appeler.mockClear();
      e.ecouter.mockClear();
      await methode('a', 'b');
      if (e.ecouter.mock.calls.length > 0) continue;
      expect(e.appeler).toHaveBeenCalledTimes(1);
      const [nom, args] = e.appeler.mock.calls[0];
      expect(atteintes.has(nom), `${nom} atteinte deux fois`).toBe(false);
      atteintes.set(nom, args);
    }
    expect([...atteintes.keys()].sort()).toEqual(description.commandes.map((c) => c.nom).sort());
    for (const { nom, arguments: cles } of description.commandes) {
      const args = atteintes.get(nom);
      if (cles === undefined) expect(args, nom).toBeUndefined();
      else expect(Object.keys(args as object).sort(), nom).toEqual(Object.keys(cles).sort());
    }
  });

  it('types each call by the description', () => {
    const c = appelDecrit(e.appeler);
    // @ts-expect-error an undescribed name
    void c('etat_qell');
    // @ts-expect-error a misspelt key
    void c('ouvrir', { quoi: 'site', cibel: null });
    // @ts-expect-error a key of the wrong type
    void c('lire_journal', { limite: '10' });
    // @ts-expect-error an argument object for a command without arguments
    void c('etat_qel', {});
    // @ts-expect-error raw bytes are not a text
    const _voix: Promise<string> = c('synthetiser_voix', { texte: 'x', vitesse: null });
    void _voix;
  });

  it('hands subscribers the payload alone and resolves to the end function', async () => {
    const recu = vi.fn();
    const fin = await e.pont.surEtat(recu);
    expect(e.ecouter).toHaveBeenCalledWith('qel://etat', expect.any(Function));
    e.gestionnaires.get('qel://etat')!({ event: 'qel://etat', id: 3, payload: { installe: true } });
    expect(recu).toHaveBeenCalledWith({ installe: true });
    fin();
    expect(e.fin).toHaveBeenCalled();
    await e.pont.surEvenement(vi.fn());
    await e.pont.surInstallation(vi.fn());
    await e.pont.surMajApp(vi.fn());
    expect(e.ecouter.mock.calls.map((c) => c[0])).toEqual([
      'qel://etat',
      'qel://evenement',
      'qel://installation',
      'qel://maj-app',
    ]);
  });

  it('passes the failure of a command through unchanged', async () => {
    e.appeler.mockRejectedValueOnce('Qel n’est pas installé.');
    await expect(e.pont.demarrerPasserelle()).rejects.toBe('Qel n’est pas installé.');
  });
});

describe('obtenirPont', () => {
  it('loads the two shell modules once and shares one promise', async () => {
    vi.resetModules();
    const { obtenirPont } = await import('./pont');
    const a = obtenirPont();
    const b = obtenirPont();
    expect(a).toBe(b);
    await a;
    expect(obtenirPont()).toBe(a);
    expect(chargements).toEqual({ core: 1, event: 1 });
  });
});

describe('texteErreur', () => {
  it.each([
    ['Refusé.', 'Refusé.'],
    [{ message: 42 }, '42'],
    [new Error('boum'), 'boum'],
    [null, 'Une erreur inattendue est survenue.'],
    [7, 'Une erreur inattendue est survenue.'],
    [{ code: 1 }, 'Une erreur inattendue est survenue.'],
    [undefined, 'Une erreur inattendue est survenue.'],
  ])('%j', (erreur, attendu) => {
    expect(texteErreur(erreur)).toBe(attendu);
  });
});

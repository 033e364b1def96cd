import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { creerBanc, patienter, textesBoutons, toasts } from '../test/banc';
import { etatQel, passerelle, pontFactice, type PontFactice } from '../test/pontFactice';
import type { EtatQel } from '../types';
import { typographier } from '../typo';
import { BandeauServeur } from './BandeauServeur';
import { SousTitreServeur } from './SousTitreServeur';
import { utiliserPont } from '../test/pontCourant';

const banc = creerBanc();
afterEach(() => banc.demonter());
const hote = () => banc.hote;

const ssh: EtatQel['connexion'] = {
  mode: 'ssh',
  libelle: 'qelessai@127.0.0.1:2222',
  nom: 'Serveur d’essai',
  versionServeur: '0.3.1',
  trousseau: true,
};

describe('SousTitreServeur', () => {
  it.each([
    ['local', { ...ssh, mode: 'local' as const }, ''],
    ['ssh named by pairing', ssh, 'Serveur d’essai · Qel 0.3.1 · par SSH'],
    [
      'direct, address only',
      { ...ssh, mode: 'direct' as const, libelle: 'http://10.0.0.1:8642', nom: null, versionServeur: null },
      'http://10.0.0.1:8642',
    ],
    ['no name nor label', { ...ssh, libelle: null, nom: null, versionServeur: null }, 'Serveur · par SSH'],
    [
      'keyring unavailable',
      { ...ssh, trousseau: false },
      'Serveur d’essai · Qel 0.3.1 · par SSH' +
        typographier('Le trousseau du système est indisponible : la connexion vaut pour cette session.'),
    ],
  ])('%s', async (_cas, connexion, texte) => {
    utiliserPont(pontFactice({ etat: etatQel({ connexion }) }));
    await banc.monter(<SousTitreServeur />);
    expect(hote().textContent).toBe(texte);
  });
});

describe('BandeauServeur', () => {
  const monter = async (pont: PontFactice) => {
    utiliserPont(pont);
    await banc.monter(<BandeauServeur />);
  };
  const bandeau = () => hote().querySelector('.bandeau')!;

  it('shows a connection under way without a button', async () => {
    await monter(pontFactice({ etat: etatQel({ connexion: ssh, passerelle: passerelle('demarrage') }) }));
    expect(bandeau().className).toBe('bandeau vigilance haut-20');
    expect(bandeau().querySelector('.t-fort')!.textContent).toBe('Connexion à votre serveur…');
    expect(textesBoutons(hote())).toEqual([]);
  });

  it('reconnects once per click, then shows the new snapshot; a refusal is a toast', async () => {
    const message = 'La connexion à qelessai@127.0.0.1:2222 demande votre intervention.';
    let repondre!: (v: EtatQel) => void;
    const reconnecterServeur = vi.fn(() => new Promise<EtatQel>((r) => (repondre = r)));
    await monter(
      pontFactice({
        etat: etatQel({ connexion: ssh, passerelle: passerelle('erreur', { message }) }),
        reconnecterServeur,
      }),
    );
    expect(bandeau().className).toBe('bandeau erreur haut-20');
    expect(bandeau().querySelector('.t-fort')!.textContent).toBe('Le serveur Qel ne répond pas.');
    expect(bandeau().querySelector('.selectionnable')!.textContent).toBe(message);
    await act(async () => (hote().querySelector('button') as HTMLButtonElement).click());
    expect(bandeau().querySelector('.t-fort')!.textContent).toBe('Connexion à votre serveur…');
    expect(textesBoutons(hote())).toEqual([]);
    await act(async () =>
      repondre(etatQel({ connexion: ssh, passerelle: passerelle('erreur', { message: 'encore' }) })),
    );
    await patienter();
    expect(reconnecterServeur).toHaveBeenCalledTimes(1);
    expect(bandeau().querySelector('.selectionnable')!.textContent).toBe('encore');

    reconnecterServeur.mockImplementation(() => Promise.reject('Le serveur ne répond pas.'));
    await act(async () => (hote().querySelector('button') as HTMLButtonElement).click());
    await patienter();
    expect(toasts(hote())).toEqual([{ texte: 'Le serveur ne répond pas.', erreur: true }]);
    expect(textesBoutons(hote())).toEqual(['Se reconnecter']);
  });
});

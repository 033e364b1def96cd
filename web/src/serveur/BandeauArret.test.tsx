import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { creerBanc, patienter, textesBoutons } from '../test/banc';
import { etatQel, passerelle, pontFactice, type PontFactice } from '../test/pontFactice';
import type { EtatQel } from '../types';
import { BandeauArret } from './BandeauArret';
import { utiliserPont } from '../test/pontCourant';

const banc = creerBanc();
afterEach(() => banc.demonter());
const hote = () => banc.hote;

async function monter(pont: PontFactice) {
  utiliserPont(pont);
  await banc.monter(<BandeauArret />);
}

const bandeau = () => hote().querySelector('.bandeau');
const boutons = () => textesBoutons(hote());

describe('BandeauArret', () => {
  it('shows a gateway in error with its message', async () => {
    const message = 'Le port de l’API locale est déjà pris par un autre programme.';
    await monter(pontFactice({ etat: etatQel({ passerelle: passerelle('erreur', { message }) }) }));
    expect(bandeau()!.className).toBe('bandeau erreur haut-20');
    expect(bandeau()!.querySelector('svg circle')).not.toBeNull();
    expect(bandeau()!.querySelector('.t-fort')!.textContent).toBe('Qel est à l’arrêt.');
    expect(bandeau()!.querySelector('.t-sub.selectionnable')!.textContent).toBe(message);
    expect(boutons()).toEqual(['Envoyer un rapport', 'Démarrer Qel']);
  });

  it('shows a start under way without any button', async () => {
    await monter(pontFactice({ etat: etatQel({ passerelle: passerelle('demarrage') }) }));
    expect(bandeau()!.className).toBe('bandeau vigilance haut-20');
    expect(bandeau()!.querySelector('svg path')!.getAttribute('d')).toBe('M12 2v10');
    expect(bandeau()!.querySelector('.corps')!.textContent).toBe('Je démarre…');
    expect(boutons()).toEqual([]);
  });

  it('starts the gateway once per click and keeps the answer', async () => {
    let repondre!: (v: EtatQel) => void;
    const pont = pontFactice({
      etat: etatQel({ passerelle: passerelle('arretee') }),
      demarrerPasserelle: () => new Promise((r) => (repondre = r)),
    });
    await monter(pont);
    expect(bandeau()!.querySelector('.corps')!.textContent).toBe('Qel est à l’arrêt.');
    expect(boutons()).toEqual(['Démarrer Qel']);
    const bouton = hote().querySelector('button')!;
    await act(() => bouton.click());
    expect(bouton.disabled).toBe(true);
    expect(bouton.textContent).toBe('Je démarre…');
    await act(() => bouton.click());
    expect(pont.demarrerPasserelle).toHaveBeenCalledTimes(1);
    await act(async () => repondre(etatQel({ passerelle: passerelle('erreur', { message: 'Qel ne répond pas.' }) })));
    await patienter(5);
    expect(bandeau()!.className).toBe('bandeau erreur haut-20');
    expect(hote().querySelector('button')!.disabled).toBe(false);
  });

  it('shows the failure of a start as an error toast', async () => {
    const pont = pontFactice({
      etat: etatQel({ passerelle: passerelle('arretee') }),
      demarrerPasserelle: () => Promise.reject('Qel n’est pas installé.'),
    });
    await monter(pont);
    await act(() => hote().querySelector<HTMLButtonElement>('.bandeau button')!.click());
    await patienter(5);
    expect(hote().querySelector('.toast.erreur .texte-toast')!.textContent).toBe('Qel n’est pas installé.');
    expect(hote().querySelector<HTMLButtonElement>('.bandeau button')!.textContent).toBe('Démarrer Qel');
  });

  it('leaves a remote server to its own banner', async () => {
    const etat = etatQel({
      passerelle: passerelle('erreur', { message: 'Délai dépassé.' }),
      connexion: { mode: 'ssh', libelle: 'u@h', nom: null, versionServeur: null, trousseau: true },
    });
    await monter(pontFactice({ etat }));
    expect(bandeau()!.querySelector('.t-fort')!.textContent).toBe('Le serveur Qel ne répond pas.');
    expect(boutons()).toEqual(['Se reconnecter']);
  });
});

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BandeauArret } from './BandeauArret';
import { Toasts } from './racine/Toasts';
import { FournisseurQel } from './fournisseur';
import { etatQel, pontFactice, type PontFactice } from './test/pontFactice';
import type { EtatPasserelle } from './types';

const pontCourant = vi.hoisted(() => ({ pont: null as unknown }));
vi.mock('./pont', async (original) => ({
  ...(await original<typeof import('./pont')>()),
  obtenirPont: () => Promise.resolve(pontCourant.pont),
}));

let hote: HTMLElement;
beforeEach(() => {
  hote = document.createElement('div');
  document.body.append(hote);
});
afterEach(() => {
  act(() => render(null, hote));
  hote.remove();
});

const passerelle = (statut: EtatPasserelle['statut'], message: string | null = null): EtatPasserelle => ({
  statut,
  port: 8642,
  gereeParApp: false,
  message,
});

async function monter(pont: PontFactice) {
  pontCourant.pont = pont;
  await act(async () => {
    render(
      <FournisseurQel chargement={null}>
        <BandeauArret />
      </FournisseurQel>,
      hote,
    );
  });
  for (let i = 0; i < 12; i++) await act(async () => {});
}

const bandeau = () => hote.querySelector('.bandeau');
const boutons = () => [...hote.querySelectorAll('button')].map((b) => b.textContent);

describe('BandeauArret', () => {
  it('shows a gateway in error with its message', async () => {
    const message = 'Le port de l’API locale est déjà pris par un autre programme.';
    await monter(pontFactice({ etat: etatQel({ passerelle: passerelle('erreur', message) }) }));
    expect(bandeau()!.className).toBe('bandeau erreur');
    expect(bandeau()!.querySelector('svg circle')).not.toBeNull();
    expect(bandeau()!.querySelector('.t-fort')!.textContent).toBe('Qel est à l’arrêt.');
    expect(bandeau()!.querySelector('.t-sub.selectionnable')!.textContent).toBe(message);
    expect(boutons()).toEqual(['Démarrer Qel']);
  });

  it('shows a start under way without any button', async () => {
    await monter(pontFactice({ etat: etatQel({ passerelle: passerelle('demarrage') }) }));
    expect(bandeau()!.className).toBe('bandeau vigilance');
    expect(bandeau()!.querySelector('svg path')!.getAttribute('d')).toBe('M12 2v10');
    expect(bandeau()!.querySelector('.corps')!.textContent).toBe('Je démarre…');
    expect(boutons()).toEqual([]);
  });

  it('starts the gateway once per click and keeps the answer', async () => {
    let repondre!: (v: unknown) => void;
    const pont = pontFactice({
      etat: etatQel({ passerelle: passerelle('arretee') }),
      demarrerPasserelle: () => new Promise((r) => (repondre = r)),
    });
    await monter(pont);
    expect(bandeau()!.querySelector('.corps')!.textContent).toBe('Qel est à l’arrêt.');
    expect(boutons()).toEqual(['Démarrer Qel']);
    const bouton = hote.querySelector('button')!;
    await act(() => bouton.click());
    expect(bouton.disabled).toBe(true);
    expect(bouton.textContent).toBe('Je démarre…');
    await act(() => bouton.click());
    expect(pont.demarrerPasserelle).toHaveBeenCalledTimes(1);
    await act(async () => repondre(etatQel({ passerelle: passerelle('erreur', 'Qel ne répond pas.') })));
    for (let i = 0; i < 5; i++) await act(async () => {});
    expect(bandeau()!.className).toBe('bandeau erreur');
    expect(hote.querySelector('button')!.disabled).toBe(false);
  });

  it('shows the failure of a start as an error toast', async () => {
    const pont = pontFactice({
      etat: etatQel({ passerelle: passerelle('arretee') }),
      demarrerPasserelle: () => Promise.reject('Qel n’est pas installé.'),
    });
    pontCourant.pont = pont;
    await act(async () => {
      render(
        <FournisseurQel chargement={null}>
          <BandeauArret />
          <Toasts />
        </FournisseurQel>,
        hote,
      );
    });
    for (let i = 0; i < 12; i++) await act(async () => {});
    await act(() => hote.querySelector<HTMLButtonElement>('.bandeau button')!.click());
    for (let i = 0; i < 5; i++) await act(async () => {});
    expect(hote.querySelector('.toast.erreur .texte-toast')!.textContent).toBe('Qel n’est pas installé.');
    expect(hote.querySelector<HTMLButtonElement>('.bandeau button')!.textContent).toBe('Démarrer Qel');
  });

  it('leaves a remote server to its own banner', async () => {
    const etat = etatQel({
      passerelle: passerelle('erreur', 'Le serveur Qel ne répond pas.'),
      connexion: { mode: 'ssh', libelle: 'u@h', nom: null, versionServeur: null, trousseau: true },
    });
    await monter(pontFactice({ etat }));
    expect(bandeau()).toBeNull();
  });
});

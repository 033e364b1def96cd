import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi, type Mock } from 'vitest';
import { bouton, creerBanc, patienter } from '../test/banc';
import { etatQel, pontFactice } from '../test/pontFactice';
import type { EtatQel, IssueConnexion } from '../types';
import { FormulaireServeur } from './FormulaireServeur';
import { utiliserPont } from '../test/pontCourant';

const banc = creerBanc();
afterEach(() => banc.demonter());
const hote = () => banc.hote;
const champ = (id: string) => hote().querySelector<HTMLInputElement>(`#${id}`)!;

async function saisir(id: string, valeur: string) {
  await act(async () => {
    const c = champ(id);
    c.value = valeur;
    c.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function entree(id: string) {
  await act(async () => {
    champ(id).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  });
}

async function cliquer(texte: string) {
  await act(async () => bouton(hote(), texte).click());
  await patienter();
}

const connecte = (etat: EtatQel): IssueConnexion => ({ etape: 'connecte', etat });

async function monter(
  reponses: (IssueConnexion | Promise<IssueConnexion> | Error)[],
  connexion?: EtatQel['connexion'],
) {
  const connecterServeur = () => {
    const r = reponses.shift()!;
    return r instanceof Error ? Promise.reject(r.message) : Promise.resolve(r);
  };
  const connecterServeurDirect = () => Promise.resolve(connecte(etatQel()));
  const surConnecte = vi.fn();
  const surAnnuler = vi.fn();
  const pont = pontFactice({
    etat: etatQel(connexion ? { connexion } : {}),
    connecterServeur,
    connecterServeurDirect,
  });
  utiliserPont(pont);
  await banc.monter(<FormulaireServeur surConnecte={surConnecte} surAnnuler={surAnnuler} />);
  return {
    connecterServeur: pont.connecterServeur as unknown as Mock,
    connecterServeurDirect: pont.connecterServeurDirect as unknown as Mock,
    surConnecte,
  };
}

describe('FormulaireServeur', () => {
  it('keeps the focus on its button while a slow server answers, and a second press sends nothing', async () => {
    let finir: (r: IssueConnexion) => void = () => {};
    const f = await monter([new Promise((r) => (finir = r))]);
    await saisir('ssh-adresse', 'alice@serveur');
    await cliquer('Je n’ai pas de code');
    bouton(hote(), 'Se connecter').focus();
    await cliquer('Se connecter');
    const occupe = bouton(hote(), 'Connexion…');
    expect(document.activeElement).toBe(occupe);
    expect(occupe.getAttribute('aria-disabled')).toBe('true');
    await cliquer('Connexion…');
    expect(f.connecterServeur).toHaveBeenCalledTimes(1);
    await act(async () => finir(connecte(etatQel())));
    await patienter();
    expect(f.surConnecte).toHaveBeenCalledTimes(1);
  });

  it('walks the fingerprint, then the password, and connects with every piece sent along', async () => {
    const fin = etatQel();
    const f = await monter([
      { etape: 'obstacle', obstacle: { type: 'empreinte-a-confirmer', empreinte: 'SHA256:abc' } },
      { etape: 'obstacle', obstacle: { type: 'mot-de-passe', refuse: false } },
      { etape: 'obstacle', obstacle: { type: 'mot-de-passe', refuse: true } },
      connecte(fin),
    ]);
    expect(bouton(hote(), 'Se connecter').disabled).toBe(true);
    // The form's own classes, which the stylesheet lays out.
    expect(hote().querySelector('.formulaire-serveur #ssh-code')!.classList.contains('zone-code')).toBe(true);
    expect(hote().querySelector('.formulaire-serveur > details.options-avancees #direct-url')).not.toBeNull();
    await saisir('ssh-adresse', 'serveur');
    await cliquer('Je n’ai pas de code');
    expect(bouton(hote(), 'Se connecter').disabled).toBe(true);
    await saisir('ssh-adresse', 'alice@serveur');
    expect(bouton(hote(), 'Se connecter').disabled).toBe(false);
    bouton(hote(), 'Se connecter').focus();
    await cliquer('Se connecter');
    expect(hote().querySelector('.bandeau.vigilance .t-mono.selectionnable.empreinte')!.textContent).toBe('SHA256:abc');
    // "Se connecter" gave way to the host key's question: its answer has the focus and comes first to Tab.
    const question = [...hote().querySelectorAll('.bandeau.vigilance button')].map((b) => b.textContent);
    expect(question).toEqual(['C’est bien mon serveur', 'Annuler']);
    expect(document.activeElement).toBe(bouton(hote(), 'C’est bien mon serveur'));
    // One "Annuler" at a time: the host key's own (back to the form), not the form's way out beside it.
    const annuler = () => [...hote().querySelectorAll('button')].filter((b) => b.textContent === 'Annuler');
    expect(annuler()).toHaveLength(1);
    expect(annuler()[0].closest('.bandeau.vigilance')).not.toBeNull();
    await cliquer('C’est bien mon serveur');
    expect(annuler()).toHaveLength(1);
    expect(annuler()[0].closest('.bandeau')).toBeNull();
    expect(document.activeElement).toBe(champ('ssh-mdp'));
    expect(champ('ssh-mdp').hasAttribute('aria-invalid')).toBe(false);
    await entree('ssh-mdp');
    expect(f.connecterServeur).toHaveBeenCalledTimes(2);
    await saisir('ssh-mdp', 'faux');
    await entree('ssh-mdp');
    await patienter();
    // Refused: the field says so, and its help gives the words.
    expect(champ('ssh-mdp').getAttribute('aria-invalid')).toBe('true');
    const aide = document.getElementById(champ('ssh-mdp').getAttribute('aria-describedby')!)!;
    expect(aide.textContent).toBe('Mot de passe refusé\u00a0: vérifiez-le.');
    await saisir('ssh-mdp', 'secret');
    await entree('ssh-mdp');
    await patienter();
    const base = { adresse: 'alice@serveur', code: null, phrase: null, clePhrase: null };
    expect(f.connecterServeur.mock.calls).toEqual([
      [{ ...base, motDePasse: null, empreinteConfirmee: null }],
      [{ ...base, motDePasse: null, empreinteConfirmee: 'SHA256:abc' }],
      [{ ...base, motDePasse: 'faux', empreinteConfirmee: 'SHA256:abc' }],
      [{ ...base, motDePasse: 'secret', empreinteConfirmee: 'SHA256:abc' }],
    ]);
    expect(f.surConnecte).toHaveBeenCalledWith(fin);
  });

  it('sends the key path of a passphrase obstacle, and shows a refusal in its banner', async () => {
    const f = await monter(
      [
        { etape: 'obstacle', obstacle: { type: 'phrase-de-passe', cle: '/home/u/.ssh/id_ed25519', refusee: false } },
        new Error('Boum.'),
      ],
      { mode: 'ssh', libelle: 'u@h', nom: null, versionServeur: null, trousseau: true },
    );
    expect(champ('ssh-adresse').value).toBe('u@h');
    await saisir('ssh-code', 'qel-appairage:abc');
    await cliquer('Se connecter');
    expect(hote().querySelector('.aide.selectionnable')!.textContent).toBe('/home/u/.ssh/id_ed25519');
    expect(document.activeElement).toBe(champ('ssh-phrase'));
    await saisir('ssh-phrase', 'phrase');
    await cliquer('Se connecter');
    expect(f.connecterServeur.mock.calls[1][0]).toMatchObject({
      code: 'qel-appairage:abc',
      phrase: 'phrase',
      clePhrase: '/home/u/.ssh/id_ed25519',
    });
    expect(hote().querySelector('.bandeau.erreur .corps')!.textContent).toBe('Boum.');
    expect(champ('ssh-phrase')).not.toBeNull();
  });

  it('connects directly once the key has 16 characters', async () => {
    const f = await monter([], {
      mode: 'direct',
      libelle: 'http://10.0.0.1:8642',
      nom: null,
      versionServeur: null,
      trousseau: true,
    });
    expect(champ('direct-url').value).toBe('http://10.0.0.1:8642');
    await saisir('direct-cle', 'x'.repeat(15));
    expect(bouton(hote(), 'Se connecter à cette adresse').disabled).toBe(true);
    await saisir('direct-cle', ' '.repeat(16));
    await cliquer('Se connecter à cette adresse');
    expect(f.connecterServeurDirect).toHaveBeenCalledWith('http://10.0.0.1:8642', ' '.repeat(16));
    expect(f.surConnecte).toHaveBeenCalledTimes(1);
  });
});

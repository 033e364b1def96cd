import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bouton, cliquer, creerBanc, patienter, saisir, textesBoutons, toasts } from '../test/banc';
import { etatQel, pontFactice, type PontFactice } from '../test/pontFactice';
import type { Fournisseur, ModeAccords, VerificationModele } from '../types';
import { ChoixModeAccords } from './ChoixModeAccords';
import { ChoixModele } from './ChoixModele';
import { fournisseursModele, modelePrefere, nomFournisseur } from './fournisseurs';
import { utiliserPont } from '../test/pontCourant';

const banc = creerBanc();
afterEach(() => banc.demonter());
const h = () => banc.hote;

describe('modelePrefere and nomFournisseur', () => {
  const [openrouter, , , mistral, , deepseek, local] = fournisseursModele;

  it.each<[string, (typeof fournisseursModele)[number], string[], string]>([
    ['the order of the preferred words wins', openrouter, ['google/gemini-2.5-pro', 'openai/gpt-5'], 'openai/gpt-5'],
    ['case is ignored', local, ['Llama-3', 'Qwen2.5-7B'], 'Qwen2.5-7B'],
    ['no word matches: the first of the list', openrouter, ['meta/llama', 'x/y'], 'meta/llama'],
    ['an empty list: the first suggestion', mistral, [], 'mistral-large-latest'],
    ['an empty list and no suggestion: nothing', local, [], ''],
    ['one suggestion', deepseek, [], 'deepseek-chat'],
  ])('%s', (_cas, entree, liste, attendu) => {
    expect(modelePrefere(entree, liste)).toBe(attendu);
  });

  it.each<[Fournisseur, string | null, string]>([
    ['openrouter', null, 'OpenRouter'],
    ['openai-api', 'https://api.openai.com/v1', 'OpenAI'],
    ['lmstudio', 'http://127.0.0.1:1234/v1', 'LM Studio'],
    ['custom', 'https://api.mistral.ai/v1', 'Mistral AI'],
    ['custom', 'http://localhost:11434/v1', 'Sur cet ordinateur'],
    ['custom', null, 'custom'],
    ['xai', 'https://api.x.ai/v1', 'https://api.x.ai/v1'],
  ])('%s at %s is named %s', (fournisseur, baseUrl, nom) => {
    expect(nomFournisseur(fournisseur, baseUrl)).toBe(nom);
  });
});

describe('ChoixModele', () => {
  async function montrer(pont: PontFactice = pontFactice()) {
    utiliserPont(pont);
    const surSuite = vi.fn();
    await banc.monter(<ChoixModele surSuite={surSuite} />);
    return { pont, surSuite };
  }
  const carte = (nom: string) =>
    [...h().querySelectorAll<HTMLButtonElement>('[role="radio"]')].find((b) =>
      b.querySelector('.nom')!.textContent!.startsWith(nom),
    )!;
  const champ = (id: string) => h().querySelector<HTMLInputElement>(`#${id}`);
  const principal = () => h().querySelector<HTMLButtonElement>('.btn.principal')!;
  const libelle = (id: string) => h().querySelector(`label[for="${id}"]`)?.textContent;
  const bandeau = () => h().querySelector('[role="status"].bandeau');
  const message = () => bandeau()!.querySelector('.corps')!.textContent;

  it('opens on OpenRouter with a required key', async () => {
    await montrer();
    const groupe = h().querySelector('[role="radiogroup"]')!;
    expect(groupe.getAttribute('aria-label')).toBe('Service d’IA');
    expect(groupe.querySelectorAll('[role="radio"]')).toHaveLength(8);
    expect(carte('OpenRouter').getAttribute('aria-checked')).toBe('true');
    expect(carte('OpenRouter').querySelector('.pastille.qel')!.textContent).toBe('Conseillé');
    expect(carte('Sur cet ordinateur').querySelector('svg')).not.toBeNull();
    expect(champ('adresse')).toBeNull();
    expect(libelle('cle')).toBe('Clé d’accès');
    expect(champ('cle')!.type).toBe('password');
    expect(champ('cle')!.placeholder).toBe('sk-or-v1-…');
    expect(h().querySelector('.aide a')!.textContent).toBe('Créer une clé chez OpenRouter');
    expect(champ('modele')!.tagName).toBe('INPUT');
    expect(principal().textContent).toBe('Vérifier la clé');
    expect(principal().disabled).toBe(true);
    await saisir(champ('cle')!, '   ');
    expect(principal().disabled).toBe(true);
    await saisir(champ('cle')!, 'sk-or-v1-abc');
    expect(principal().disabled).toBe(false);
  });

  it('shows and hides the key, and opens the provider page for keys', async () => {
    const { pont } = await montrer();
    await cliquer(bouton(h(), 'Afficher la clé'));
    expect(champ('cle')!.type).toBe('text');
    await cliquer(bouton(h(), 'Masquer la clé'));
    expect(champ('cle')!.type).toBe('password');
    await cliquer(h().querySelector<HTMLAnchorElement>('.aide a')!);
    expect(pont.ouvrir).toHaveBeenCalledWith('lien', 'https://openrouter.ai/keys');
  });

  it.each<[string, string, string, boolean]>([
    ['Sur cet ordinateur', 'http://127.0.0.1:11434/v1', 'Clé d’accès (facultative)', false],
    ['Autre service compatible', '', 'Clé d’accès (facultative)', true],
  ])('with %s the address shows and the key is optional', async (nom, adresse, libelleCle, bloque) => {
    await montrer();
    await saisir(champ('cle')!, 'sk-gardee');
    await cliquer(carte(nom));
    expect(carte(nom).getAttribute('aria-checked')).toBe('true');
    expect(carte('OpenRouter').getAttribute('aria-checked')).toBe('false');
    expect(champ('adresse')!.value).toBe(adresse);
    expect(libelle('cle')).toBe(libelleCle);
    expect(champ('cle')!.value).toBe('');
    expect(h().querySelector('.aide')).toBeNull();
    await saisir(champ('cle')!, '');
    expect(principal().disabled).toBe(bloque);
    await saisir(champ('adresse')!, 'http://10.0.0.2:8000/v1');
    expect(principal().disabled).toBe(false);
  });

  it.each<[string, string, string | null]>([
    ['Autre service compatible', 'http://10.0.0.2:8000/v1', null],
    ['Sur cet ordinateur', 'http://127.0.0.1:11434/v1', null],
    ['Mistral AI', 'https://api.mistral.ai/v1', 'cle-mistral'],
  ])('never sends the OpenRouter key to %s, and each card gets its own key back', async (nom, adresse, cleAttendue) => {
    const pont = pontFactice({ verifierModele: { ok: false, message: 'Non.', modeles: [] } });
    await montrer(pont);
    await saisir(champ('cle')!, 'sk-or-v1-secret');
    await cliquer(carte(nom));
    expect(champ('cle')!.value).toBe('');
    if (champ('adresse')) await saisir(champ('adresse')!, adresse);
    if (cleAttendue) await saisir(champ('cle')!, cleAttendue);
    await cliquer(principal());
    expect(pont.verifierModele).toHaveBeenCalledTimes(1);
    expect(pont.verifierModele).toHaveBeenCalledWith(expect.objectContaining({ baseUrl: adresse, cle: cleAttendue }));

    await cliquer(carte('OpenRouter'));
    expect(champ('cle')!.value).toBe('sk-or-v1-secret');
    await cliquer(carte(nom));
    expect(champ('cle')!.value).toBe(cleAttendue ?? '');
  });

  it('checks, proposes the preferred model, saves and moves on', async () => {
    const pont = pontFactice({
      verifierModele: {
        ok: true,
        message: 'Clé acceptée par OpenRouter. 2 modèles disponibles.',
        modeles: ['google/gemini-2.5-pro', 'openai/gpt-5'],
      },
    });
    const { surSuite } = await montrer(pont);
    await saisir(champ('cle')!, '  sk-or-v1-abc  ');
    await cliquer(principal());
    expect(pont.verifierModele).toHaveBeenCalledWith({
      fournisseur: 'openrouter',
      modele: '',
      baseUrl: 'https://openrouter.ai/api/v1',
      cle: 'sk-or-v1-abc',
    });
    expect(bandeau()!.className).toBe('bandeau');
    expect(message()).toBe('Clé acceptée par OpenRouter. 2 modèles disponibles.');
    const liste = h().querySelector<HTMLSelectElement>('select#modele')!;
    expect([...liste.options].map((o) => o.value)).toEqual(['google/gemini-2.5-pro', 'openai/gpt-5']);
    expect(liste.value).toBe('openai/gpt-5');
    expect(principal().textContent).toBe('Enregistrer et continuer');

    await saisir(liste, 'google/gemini-2.5-pro');
    expect(bandeau()).not.toBeNull();
    await cliquer(principal());
    expect(pont.enregistrerModele).toHaveBeenCalledWith({
      fournisseur: 'openrouter',
      modele: 'google/gemini-2.5-pro',
      baseUrl: 'https://openrouter.ai/api/v1',
      cle: 'sk-or-v1-abc',
    });
    expect(pont.etat).toHaveBeenCalledTimes(2);
    expect(surSuite).toHaveBeenCalledTimes(1);
  });

  it('keeps a typed model that the list holds, and takes the first when no word matches', async () => {
    const pont = pontFactice({ verifierModele: { ok: true, message: 'Service joint.', modeles: ['a-1', 'qwen-7b'] } });
    await montrer(pont);
    await cliquer(carte('Autre service compatible'));
    await saisir(champ('adresse')!, 'http://10.0.0.2:8000/v1');
    await saisir(champ('modele')!, 'qwen-7b');
    await cliquer(principal());
    expect(h().querySelector<HTMLSelectElement>('select#modele')!.value).toBe('qwen-7b');
    expect(pont.verifierModele).toHaveBeenCalledWith({
      fournisseur: 'custom',
      modele: 'qwen-7b',
      baseUrl: 'http://10.0.0.2:8000/v1',
      cle: null,
    });

    banc.demonter();
    await montrer(pont);
    await cliquer(carte('Autre service compatible'));
    await saisir(champ('adresse')!, 'http://10.0.0.2:8000/v1');
    await cliquer(principal());
    expect(h().querySelector<HTMLSelectElement>('select#modele')!.value).toBe('a-1');
  });

  it('keeps a free model field after a check that lists nothing', async () => {
    await montrer(pontFactice({ verifierModele: { ok: true, message: 'Mistral AI répond.', modeles: [] } }));
    await cliquer(carte('Mistral AI'));
    expect(champ('modele')!.value).toBe('mistral-large-latest');
    expect(champ('cle')!.placeholder).toBe('');
    await saisir(champ('cle')!, 'abc');
    await cliquer(principal());
    expect(message()).toBe('Mistral AI répond.');
    expect(champ('modele')!.tagName).toBe('INPUT');
    expect(champ('modele')!.value).toBe('mistral-large-latest');
    expect(principal().textContent).toBe('Enregistrer et continuer');
  });

  it('clears the result when the key or the address changes, or another card is chosen', async () => {
    await montrer(pontFactice({ verifierModele: { ok: true, message: 'Ok.', modeles: ['m'] } }));
    await saisir(champ('cle')!, 'sk-1');
    await cliquer(principal());
    expect(principal().textContent).toBe('Enregistrer et continuer');
    await saisir(champ('cle')!, 'sk-12');
    expect(bandeau()).toBeNull();
    expect(principal().textContent).toBe('Vérifier la clé');

    await cliquer(principal());
    await cliquer(carte('Anthropic'));
    expect(bandeau()).toBeNull();
    expect(champ('modele')!.tagName).toBe('INPUT');
    expect(champ('modele')!.value).toBe('');
    expect(principal().textContent).toBe('Vérifier la clé');
  });

  it('shows a refused key and a failed check in the error banner', async () => {
    const reponses = [
      () => ({ ok: false, message: 'OpenRouter refuse cette clé.', modeles: [] }),
      () => Promise.reject('Saisissez votre clé OpenRouter.'),
    ];
    await montrer(pontFactice({ verifierModele: () => reponses.shift()!() }));
    await saisir(champ('cle')!, 'sk-faux');
    expect(champ('cle')!.hasAttribute('aria-invalid')).toBe(false);
    await cliquer(principal());
    expect(bandeau()!.className).toBe('bandeau erreur');
    expect(message()).toBe('OpenRouter refuse cette clé.');
    expect(principal().textContent).toBe('Vérifier la clé');
    // The refused field says so, and points to the words of the refusal.
    expect(champ('cle')!.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(champ('cle')!.getAttribute('aria-describedby')!)).toBe(bandeau());
    await cliquer(principal());
    expect(message()).toBe('Saisissez votre clé OpenRouter.');
    await saisir(champ('cle')!, 'sk-autre');
    expect(champ('cle')!.hasAttribute('aria-invalid')).toBe(false);
    expect(champ('cle')!.hasAttribute('aria-describedby')).toBe(false);
  });

  it('asks for a model before saving', async () => {
    const pont = pontFactice({ verifierModele: { ok: true, message: 'Service joint.', modeles: [] } });
    await montrer(pont);
    await cliquer(carte('Sur cet ordinateur'));
    await cliquer(principal());
    expect(principal().textContent).toBe('Enregistrer et continuer');
    await cliquer(principal());
    expect(pont.enregistrerModele).not.toHaveBeenCalled();
    expect(bandeau()!.className).toBe('bandeau erreur');
    expect(message()).toBe('Choisissez un modèle dans la liste.');
    expect(champ('modele')!.getAttribute('aria-invalid')).toBe('true');
    expect(champ('adresse')!.hasAttribute('aria-invalid')).toBe(false);
    expect(principal().textContent).toBe('Vérifier la clé');
  });

  it('labels the button while busy and keeps the screen after a failed save', async () => {
    let repondre!: (v: VerificationModele) => void;
    const pont = pontFactice({
      verifierModele: () => new Promise((r) => (repondre = r)),
      enregistrerModele: () => Promise.reject('Qel a refusé le réglage model.default : '),
    });
    const { surSuite } = await montrer(pont);
    await saisir(champ('cle')!, 'sk-1');
    await cliquer(principal());
    expect(principal().textContent).toBe('Vérification…');
    expect(principal().disabled).toBe(true);
    await act(() => repondre({ ok: true, message: 'Ok.', modeles: ['anthropic/claude-sonnet-4'] }));
    await patienter();
    await cliquer(principal());
    expect(surSuite).not.toHaveBeenCalled();
    expect(toasts(h())).toEqual([{ texte: 'Qel a refusé le réglage model.default\u00A0: ', erreur: true }]);
    expect(principal().textContent).toBe('Enregistrer et continuer');
    expect(h().querySelector<HTMLSelectElement>('#modele')!.value).toBe('anthropic/claude-sonnet-4');
    expect(champ('cle')!.value).toBe('sk-1');
  });

  it('drops the answer of a check when the key changed meanwhile', async () => {
    let repondre!: (v: VerificationModele) => void;
    await montrer(pontFactice({ verifierModele: () => new Promise((r) => (repondre = r)) }));
    await saisir(champ('cle')!, 'sk-1');
    await cliquer(principal());
    await saisir(champ('cle')!, 'sk-2');
    await act(() => repondre({ ok: true, message: 'Ok.', modeles: ['m'] }));
    await patienter();
    expect(bandeau()).toBeNull();
    expect(principal().textContent).toBe('Vérifier la clé');
  });
});

describe('ChoixModeAccords', () => {
  async function montrer(modeAccords: ModeAccords | null, reponses = {}) {
    const pont = pontFactice({ etat: etatQel({ modeAccords }), ...reponses });
    utiliserPont(pont);
    await banc.monter(<ChoixModeAccords />);
    return pont;
  }
  const radio = (titre: string) =>
    [...h().querySelectorAll<HTMLButtonElement>('[role="radio"]')].find(
      (b) => b.querySelector('.t-fort')!.textContent === titre,
    )!;
  const coches = () => [...h().querySelectorAll('[role="radio"]')].map((b) => b.getAttribute('aria-checked'));

  it('shows the mode in force, manual when unknown', async () => {
    await montrer(null);
    expect(h().querySelector('h2.t-titre3')!.textContent).toBe('Quand Qel vous demande votre accord');
    expect(h().querySelector('[role="radiogroup"]')!.getAttribute('aria-label')).toBe('Quand demander votre accord');
    expect(coches()).toEqual(['true', 'false', 'false']);
  });

  it('sends a choice, also the one in force, then re-reads the snapshot', async () => {
    const pont = await montrer('smart');
    expect(coches()).toEqual(['false', 'true', 'false']);
    await cliquer(radio('Seulement en cas de doute'));
    expect(pont.ecrireModeAccords).toHaveBeenCalledWith('smart');
    expect(pont.etat).toHaveBeenCalledTimes(2);
    expect(toasts(h())).toEqual([{ texte: 'C’est noté.', erreur: false }]);
  });

  it('asks to confirm "Jamais" before sending it', async () => {
    const pont = await montrer('manual');
    await cliquer(radio('Jamais'));
    expect(pont.ecrireModeAccords).not.toHaveBeenCalled();
    const alerte = h().querySelector('.bandeau.vigilance')!;
    expect(alerte.querySelector('.t-fort')!.textContent).toBe(
      'Qel pourra supprimer, envoyer ou installer sans vous demander.',
    );
    expect(textesBoutons(alerte)).toEqual(['Annuler', 'Confirmer']);
    await cliquer(bouton(alerte, 'Annuler'));
    expect(h().querySelector('.bandeau.vigilance')).toBeNull();

    await cliquer(radio('Jamais'));
    await cliquer(bouton(h().querySelector('.bandeau.vigilance')!, 'Confirmer'));
    expect(pont.ecrireModeAccords).toHaveBeenCalledWith('off');
    expect(h().querySelector('.bandeau.vigilance')).toBeNull();
    expect(toasts(h())).toEqual([{ texte: 'Qel n’attendra plus votre accord.', erreur: false }]);
  });

  it('shows a refusal and keeps the mode in force', async () => {
    const refus = 'Qel tourne sur votre serveur : son mode d’accord se règle là-bas (qel config set approvals.mode).';
    await montrer('manual', { ecrireModeAccords: () => Promise.reject(refus) });
    await cliquer(radio('Seulement en cas de doute'));
    expect(toasts(h())).toEqual([{ texte: refus.replace(' :', '\u00A0:'), erreur: true }]);
    expect(coches()).toEqual(['true', 'false', 'false']);
  });

  it('is one Tab stop whose arrow keys move and choose, never past the confirmation of « Jamais »', async () => {
    const pont = await montrer('manual');
    const groupe = h().querySelector('[role="radiogroup"]')!;
    const stops = () => [...groupe.querySelectorAll<HTMLElement>('[role="radio"]')].map((r) => r.tabIndex);
    expect(stops()).toEqual([0, -1, -1]);
    radio('À chaque action sensible').focus();
    const touche = (key: string) =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      });
    await touche('ArrowDown');
    await patienter();
    expect(document.activeElement).toBe(radio('Seulement en cas de doute'));
    expect(pont.ecrireModeAccords).toHaveBeenLastCalledWith('smart');
    await touche('ArrowUp');
    await touche('ArrowUp');
    await patienter();
    expect(document.activeElement).toBe(radio('Jamais'));
    expect(vi.mocked(pont.ecrireModeAccords).mock.calls).toEqual([['smart'], ['manual']]);
    expect(h().querySelector('.bandeau.vigilance')).not.toBeNull();
  });
});

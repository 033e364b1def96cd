import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { depot, modifierDepot } from '../depot';
import type { Accord, Tache } from '../conversations/formes';
import { patienter } from '../test/banc';
import { etatQel, pontFactice, reglagesLus, type PontFactice } from '../test/pontFactice';
import type { Conversation, EtatQel } from '../types';
import type { ProprietesListeConversations } from '../conversations/ListeConversations';
import { Aiguillage } from './Aiguillage';
import { FournisseurQel } from './FournisseurQel';
import { pastille } from './Laterale';
import { utiliserPont } from '../test/pontCourant';
import { poserOuvertes, remplacerOuvertes, viderOuvertes } from '../test/conversationsFactices';
import { tacheFactice } from '../test/tacheFactice';

// An approval awaited in the run of `tacheFactice`.
const accordFactice = (modif: Partial<Accord> = {}): Accord => ({
  id: 'accord-1',
  runId: 'r1',
  cleFil: 's1',
  requestId: null,
  commande: null,
  description: 'd',
  choix: ['once', 'deny'],
  statut: 'attente',
  t: 0,
  ...modif,
});

// A bare list standing in for the sidebar's: one delete button per visible conversation.
vi.mock('../conversations/ListeConversations', () => ({
  ListeConversations: ({ convs, masquees, surSupprimer }: ProprietesListeConversations) => (
    <ul>
      {convs
        .filter((c) => !masquees.includes(c.id))
        .map((c) => (
          <li key={c.id}>
            <button type="button" onClick={() => surSupprimer(c)}>{`Supprimer ${c.titre}`}</button>
          </li>
        ))}
    </ul>
  ),
}));

const coquille = vi.hoisted(() => ({ invoke: vi.fn(async (_cmd: string) => null) }));
vi.mock('../coquille/core', () => coquille);

const conv = (id: string, titre: string): Conversation => ({
  id,
  titre,
  apercu: null,
  debut: 1,
  derniere: 2,
  messages: 3,
  source: 'desktop',
  epinglee: false,
  archivee: false,
});

let hote: HTMLElement;

async function monter(pont: PontFactice) {
  utiliserPont(pont);
  await act(async () => {
    render(
      <FournisseurQel chargement={<p>chargement</p>}>
        <Aiguillage />
      </FournisseurQel>,
      hote,
    );
  });
  await patienter();
}

const bouton = (texte: string) =>
  [...hote.querySelectorAll('button')].find((b) => b.textContent?.trim() === texte) as HTMLButtonElement | undefined;
const titrePage = () => hote.querySelector('main h1')?.textContent;
const touche = (key: string, mods: KeyboardEventInit = { ctrlKey: true }) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true, ...mods }));
  });

beforeEach(() => {
  hote = document.createElement('div');
  document.body.append(hote);
});
afterEach(() => {
  act(() => render(null, hote));
  hote.remove();
  vi.useRealTimers();
  viderOuvertes();
});

describe('router', () => {
  it.each<[string, Partial<EtatQel>, boolean, boolean]>([
    ['finished, installed and configured', {}, true, true],
    ['local and not installed', { installe: false }, true, false],
    ['local and not configured', { configure: false, modele: null }, true, false],
    ['onboarding not finished', {}, false, false],
    [
      'a server, whatever is installed here',
      {
        installe: false,
        configure: false,
        connexion: { mode: 'ssh', libelle: 'u@h', nom: null, versionServeur: null, trousseau: true },
      },
      true,
      true,
    ],
  ])('%s', async (_cas, etat, parcoursTermine, fenetre) => {
    await monter(pontFactice({ etat: etatQel(etat), reglages: reglagesLus({ parcoursTermine }) }));
    expect(hote.querySelector('aside[aria-label="Navigation"]') !== null).toBe(fenetre);
    expect(hote.querySelector('main.parcours') !== null).toBe(!fenetre);
  });
});

describe('main window', () => {
  const pret = { reglages: reglagesLus({ parcoursTermine: true }) };

  it('starts a stopped local gateway once, and keeps the snapshot it answers', async () => {
    const demarrage = etatQel({ passerelle: { statut: 'demarrage', port: 8642, gereeParApp: true, message: null } });
    const pont = pontFactice({
      ...pret,
      etat: etatQel({ passerelle: { statut: 'arretee', port: 8642, gereeParApp: false, message: null } }),
      demarrerPasserelle: demarrage,
    });
    await monter(pont);
    expect(pont.demarrerPasserelle).toHaveBeenCalledTimes(1);
    expect(hote.querySelector('.pastille')!.textContent).toBe('Je démarre…');
    expect(hote.textContent).toContain('Je démarre…');
  });

  it('does not start a gateway in error, and shows the failure of a start', async () => {
    const erreur = etatQel({ passerelle: { statut: 'erreur', port: 8642, gereeParApp: false, message: 'Port pris.' } });
    const pont = pontFactice({ ...pret, etat: erreur });
    await monter(pont);
    expect(pont.demarrerPasserelle).not.toHaveBeenCalled();
    expect(hote.querySelector('.pastille')!.className).toBe('pastille erreur');

    const arretee = etatQel({ passerelle: { statut: 'arretee', port: 8642, gereeParApp: false, message: null } });
    act(() => render(null, hote));
    await monter(
      pontFactice({ ...pret, etat: arretee, demarrerPasserelle: () => Promise.reject('Qel n’est pas installé.') }),
    );
    expect(hote.querySelector('.toast.erreur')!.textContent).toContain('Qel n’est pas installé.');
  });

  it('follows the keyboard shortcuts', async () => {
    await monter(pontFactice(pret));
    expect(titrePage()).toBe('Nouvelle conversation');
    await touche(',');
    expect(titrePage()).toBe('Réglages');
    await touche('N', { ctrlKey: true, shiftKey: true });
    expect(titrePage()).toBe('Réglages');
    const avant = depot.lire().courant;
    await touche('n', { metaKey: true });
    expect(titrePage()).toBe('Nouvelle conversation');
    expect(depot.lire().courant).not.toBe(avant);
    expect(depot.lire().courant).toMatch(/^nouvelle-/);
  });

  it('takes the user to the composer on Ctrl+L, and back from the settings or the journal on Escape', async () => {
    await monter(pontFactice(pret));
    const compositeur = () => hote.querySelector('.compositeur textarea');
    const nav = (texte: string) =>
      act(() =>
        [...hote.querySelectorAll<HTMLElement>('.nav-item')]
          .find((b) => b.querySelector('.texte-nav')?.textContent === texte)!
          .click(),
      );
    // Back from the settings to the conversation, in its composer.
    await touche(',');
    await touche('Escape', {});
    expect(titrePage()).toBe('Nouvelle conversation');
    expect(document.activeElement).toBe(compositeur());
    // From the settings through the journal: back to the page of before both, on its title.
    await nav('Lentille');
    await touche(',');
    await nav('Journal');
    expect(titrePage()).toBe('Journal');
    // Escape in a field that takes text is the field's.
    const champ = document.createElement('input');
    champ.type = 'search';
    hote.append(champ);
    await act(() => {
      champ.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    });
    expect(titrePage()).toBe('Journal');
    await touche('Escape', {});
    expect(titrePage()).toBe('Lentille');
    expect(document.activeElement).toBe(hote.querySelector('main h1'));
    // Elsewhere Escape takes nowhere.
    await touche('Escape', {});
    expect(titrePage()).toBe('Lentille');
    // Ctrl+L: the conversation's composer, from any page, or from anywhere in the conversation.
    await touche('l');
    expect(titrePage()).toBe('Nouvelle conversation');
    expect(document.activeElement).toBe(compositeur());
    champ.focus();
    await touche('l');
    expect(document.activeElement).toBe(compositeur());
    expect(compositeur()!.getAttribute('aria-keyshortcuts')).toBe('Control+L');
  });

  it('shows the waiting approvals in the pill and as a badge', async () => {
    await monter(pontFactice(pret));
    expect(hote.querySelector('.compte')).toBeNull();
    expect(hote.querySelector('.pastille')!.textContent).toBe('Prêt');
    const tache = tacheFactice({ statut: 'en-cours' });
    await act(async () => remplacerOuvertes({ taches: [tache], accords: [accordFactice({ commande: 'ls' })] }));
    expect(hote.querySelector('.pastille')!.textContent).toBe('Votre accord est attendu');
    expect(hote.querySelector('.compte')!.getAttribute('aria-label')).toBe('1 en attente');
    await act(async () => remplacerOuvertes({ taches: [tache] }));
    expect(hote.querySelector('.pastille')!.textContent).toBe('Au travail');
  });

  // Text replaced in a status is never heard: each change is a new node of the page's polite region, the approval
  // excepted, which the composer says more urgently.
  it('says each change of the pill as an added node, the approval left to its own announcement', async () => {
    await monter(pontFactice(pret));
    const region = document.querySelector('.annonces-page[aria-live="polite"]')!;
    const dits: string[] = [];
    const observateur = new MutationObserver((l) => {
      for (const m of l) for (const n of m.addedNodes) dits.push(n.textContent ?? '');
    });
    observateur.observe(region, { childList: true });
    const changer = (statut: Tache['statut'], accords: Accord[]) =>
      act(async () => remplacerOuvertes({ taches: [tacheFactice({ statut })], accords }));
    await changer('en-cours', []);
    await changer('en-cours', [accordFactice()]);
    await changer('terminee', []);
    await patienter();
    observateur.disconnect();
    expect(hote.querySelector('.etat-qel')!.getAttribute('role')).toBeNull();
    expect(dits).toEqual(['État de Qel\u00a0: Au travail', 'État de Qel\u00a0: Prêt']);
  });

  it('lists the shortcuts on F1 and Ctrl+/, and opens the find bar on Ctrl+F over a conversation only', async () => {
    await monter(pontFactice(pret));
    for (const [key, mods] of [
      ['F1', {}],
      ['/', { ctrlKey: true }],
    ] as const) {
      await touche(key, mods);
      const dialogue = document.querySelector('[role="dialog"][aria-label="Raccourcis clavier"]')!;
      for (const t of ['Ctrl+N', 'Ctrl+L', 'Ctrl+,', 'Ctrl+Z', 'Ctrl+F', 'Ctrl++', 'Ctrl+0', 'Échap', 'Maj+F10'])
        expect([...dialogue.querySelectorAll('kbd')].map((k) => k.textContent)).toContain(t);
      // It opens at its top: the list that scrolls has the focus, not "Fermer" at its end.
      expect(document.activeElement?.getAttribute('aria-label')).toBe('Liste des raccourcis');
      await act(() => {
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
      });
      expect(document.querySelector('[aria-label="Raccourcis clavier"]')).toBeNull();
    }
    await touche('f');
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Rechercher dans la conversation');
    await touche(',');
    expect(document.querySelector('.barre-recherche')).toBeNull();
    await touche('f');
    expect(document.querySelector('.barre-recherche')).toBeNull();
  });

  it('names the server in the footer', async () => {
    const serveur = etatQel({
      connexion: { mode: 'direct', libelle: 'https://qel.example', nom: null, versionServeur: null, trousseau: true },
    });
    await monter(pontFactice({ ...pret, etat: serveur }));
    const pied = hote.querySelector('.pied')!;
    expect(pied.querySelector('.pied-nom')!.textContent).toBe('https://qel.example');
    expect(pied.querySelector('.t-sub')!.textContent).toBe('Qel — · serveur');
    (pied as HTMLButtonElement).click();
    await patienter();
    expect(titrePage()).toBe('Réglages');
  });

  it('deletes a conversation after eight seconds, unless undone by its toast or by Ctrl+Z', async () => {
    const pont = pontFactice({ ...pret, conversations: [conv('s1', 'Courses'), conv('s2', 'Voyage')] });
    await monter(pont);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const supprimer = async (titre: string) => {
      await act(() => bouton(`Supprimer ${titre}`)!.click());
      await act(() => bouton('Supprimer')!.click());
    };

    await act(() => bouton('Supprimer Courses')!.click());
    const dialogue = hote.querySelector('[role="alertdialog"]')!;
    expect(dialogue.getAttribute('aria-label')).toBe('Supprimer la conversation');
    expect(dialogue.querySelector('h2')!.textContent).toBe('Supprimer «\u202FCourses\u202F»\u202F?');
    const description = dialogue
      .getAttribute('aria-describedby')!
      .split(' ')
      .map((id) => document.getElementById(id)!.textContent)
      .join(' ');
    expect(description).toMatch(
      /^Supprimer «\u202FCourses\u202F»\u202F\? Les messages .* pendant quelques secondes\.$/,
    );
    expect(document.activeElement).toBe(bouton('Annuler'));
    await act(() => bouton('Supprimer')!.click());
    expect(hote.querySelector('[role="alertdialog"]')).toBeNull();
    expect(bouton('Supprimer Courses')).toBeUndefined();
    expect(hote.querySelector('.toast')!.textContent).toContain('Conversation «\u202FCourses\u202F» supprimée.');
    await act(() => hote.querySelector<HTMLButtonElement>('.action-toast')!.click());
    expect(bouton('Supprimer Courses')).toBeDefined();

    // Ctrl+Z undoes it too while the toast offers it, wherever the focus is: in a field only once what was typed
    // there since the toast came is undone. The engine's history of edits, which the page drives, stands in here.
    const ctrlZ = async (cible: EventTarget, mods: KeyboardEventInit = {}) => {
      const e = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true, ...mods });
      await act(() => void cible.dispatchEvent(e));
      return e.defaultPrevented;
    };
    const champ = hote.querySelector('textarea')!;
    const histoire: string[] = [];
    const refaire: string[] = [];
    const poser = (valeur: string, inputType: string) => {
      champ.value = valeur;
      champ.dispatchEvent(new InputEvent('input', { inputType, bubbles: true }));
    };
    Object.assign(document, {
      queryCommandEnabled: (c: string) => (c === 'undo' ? histoire : refaire).length > 0,
      execCommand: (c: string) => {
        const [de, vers] = c === 'undo' ? [histoire, refaire] : [refaire, histoire];
        if (de.length === 0) return false;
        vers.push(champ.value);
        poser(de.pop()!, c === 'undo' ? 'historyUndo' : 'historyRedo');
        return true;
      },
    });
    const taper = (valeur: string) =>
      act(() => {
        champ.dispatchEvent(
          new InputEvent('beforeinput', { inputType: 'insertText', bubbles: true, cancelable: true }),
        );
        histoire.push(champ.value);
        poser(valeur, 'insertText');
      });
    try {
      await taper('Ava');
      await supprimer('Courses');
      await taper('Avant');
      // The typing first, then the deletion.
      expect(await ctrlZ(champ)).toBe(true);
      expect(champ.value).toBe('Ava');
      expect(bouton('Supprimer Courses')).toBeUndefined();
      expect(await ctrlZ(champ)).toBe(true);
      expect(bouton('Supprimer Courses')).toBeDefined();
      expect(champ.value).toBe('Ava');
      expect(hote.querySelector('.toast')).toBeNull();
      // Redone with Ctrl+Maj+Z.
      expect(await ctrlZ(champ, { key: 'Z', shiftKey: true })).toBe(true);
      expect(champ.value).toBe('Avant');
      // A field left as typed before the toast came, and the page outside a field, undo the deletion at once.
      await supprimer('Courses');
      expect(await ctrlZ(champ)).toBe(true);
      expect(bouton('Supprimer Courses')).toBeDefined();
      expect(champ.value).toBe('Avant');
      await supprimer('Courses');
      await touche('z');
      expect(bouton('Supprimer Courses')).toBeDefined();
      await touche('z');
    } finally {
      Reflect.deleteProperty(document, 'queryCommandEnabled');
      Reflect.deleteProperty(document, 'execCommand');
    }
    await act(async () => void vi.advanceTimersByTime(9000));
    expect(pont.supprimerConversation).not.toHaveBeenCalled();

    // The pointer on the toast does not hold the deletion back; once sent, the toast no longer offers to undo it.
    await supprimer('Voyage');
    hote.querySelector('.toast')!.dispatchEvent(new MouseEvent('mouseenter'));
    (pont.conversations as ReturnType<typeof vi.fn>).mockClear();
    await act(async () => void vi.advanceTimersByTime(8000));
    await patienter();
    expect(pont.supprimerConversation).toHaveBeenCalledTimes(1);
    expect(pont.supprimerConversation).toHaveBeenCalledWith('s2');
    expect(pont.conversations).toHaveBeenCalledTimes(1);
    expect(hote.querySelector('.toast')).toBeNull();
  });

  it('does not send a deletion once another gateway is in use: the id may name another conversation there', async () => {
    const pont = pontFactice({ ...pret, conversations: [conv('s1', 'Courses')] });
    await monter(pont);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await act(() => bouton('Supprimer Courses')!.click());
    await act(() => bouton('Supprimer')!.click());
    await act(() => modifierDepot((e) => ({ ...e, generation: (e.generation ?? 0) + 1 })));
    await act(async () => void vi.advanceTimersByTime(9000));
    await patienter();
    expect(pont.supprimerConversation).not.toHaveBeenCalled();
    expect(hote.querySelector('.toast')!.textContent).toContain('Conversation non supprimée');
  });

  it('closes the confirmation from its backdrop or Escape without deleting, the focus back on its opener', async () => {
    await monter(pontFactice({ ...pret, conversations: [conv('s1', 'Courses')] }));
    bouton('Supprimer Courses')!.focus();
    await act(() => bouton('Supprimer Courses')!.click());
    await act(() => hote.querySelector<HTMLElement>('.voile')!.click());
    expect(hote.querySelector('[role="alertdialog"]')).toBeNull();
    expect(document.activeElement).toBe(bouton('Supprimer Courses'));
    await act(() => bouton('Supprimer Courses')!.click());
    await act(() => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(hote.querySelector('[role="alertdialog"]')).toBeNull();
    expect(bouton('Supprimer Courses')).toBeDefined();
    expect(document.activeElement).toBe(bouton('Supprimer Courses'));
  });
});

describe('approval notification clicked', () => {
  it('brings the window forward on the approval card, from another page', async () => {
    const pont = pontFactice({
      reglages: reglagesLus({ parcoursTermine: true }),
      conversations: [conv('c9', 'Ménage')],
    });
    await monter(pont);
    await touche(',');
    expect(titrePage()).toBe('Réglages');
    const accord: Accord = {
      id: 'accord-9',
      runId: 'r9',
      cleFil: 'c9',
      requestId: null,
      choix: ['once', 'deny'],
      t: 0,
      statut: 'attente',
      commande: 'rm -rf build',
      description: '',
    };
    act(() => poserOuvertes({ accords: [accord] }));
    await act(async () => pont.emettre('surNotification', { idAccord: 'accord-9', action: 'default' }));
    await patienter();
    expect(coquille.invoke).toHaveBeenCalledWith('plugin:window|set_focus');
    expect(depot.lire().courant).toBe('c9');
    expect(hote.querySelector('.colonne-page.conversation')).not.toBeNull();
    expect(pont.repondreAccord).not.toHaveBeenCalled();
  });
});

describe('task-end notification clicked', () => {
  it('brings the window forward on the task’s conversation, from another page, the composer ready', async () => {
    const pont = pontFactice({
      reglages: reglagesLus({ parcoursTermine: true }),
      conversations: [conv('c7', 'Rangement'), conv('c8', 'Autre')],
    });
    await monter(pont);
    await touche(',');
    expect(titrePage()).toBe('Réglages');
    // Only a click on the notification itself opens anything.
    await act(async () => pont.emettre('surNotification', { conversation: 'c7', action: 'once' }));
    expect(titrePage()).toBe('Réglages');
    await act(async () => pont.emettre('surNotification', { conversation: 'c7', action: 'default' }));
    await patienter();
    expect(coquille.invoke).toHaveBeenCalledWith('plugin:window|set_focus');
    expect(depot.lire().courant).toBe('c7');
    expect(hote.querySelector('.colonne-page.conversation')).not.toBeNull();
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('Votre demande'));
  });
});

describe('narrow window', () => {
  const etroite = (oui: boolean) => {
    const ecouteurs = new Set<() => void>();
    const requete = {
      matches: oui,
      addEventListener: (_: string, e: () => void) => ecouteurs.add(e),
      removeEventListener: (_: string, e: () => void) => ecouteurs.delete(e),
    };
    vi.spyOn(window, 'matchMedia').mockImplementation(() => requete as unknown as MediaQueryList);
    return (v: boolean) =>
      act(() => {
        requete.matches = v;
        for (const e of ecouteurs) e();
      });
  };
  const repli = () => hote.querySelector<HTMLButtonElement>('.rail button');
  const echap = () =>
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
  afterEach(() => vi.restoreAllMocks());

  it('folds the sidebar behind a button that opens it, closed by Escape, the backdrop or a new page', async () => {
    const changer = etroite(true);
    await monter(pontFactice({ reglages: reglagesLus({ parcoursTermine: true }) }));
    expect(hote.querySelector('.fenetre')!.className).toBe('fenetre etroite');
    expect(repli()!.getAttribute('aria-expanded')).toBe('false');
    expect(repli()!.getAttribute('aria-controls')).toBe('laterale');
    // Qel's state stays in view in the rail, and describes its button.
    const etat = hote.querySelector('.rail .etat-rail')!;
    expect([etat.className, etat.getAttribute('title'), etat.textContent]).toEqual([
      'pastille etat-rail ok',
      'État de Qel\u00a0: Prêt',
      'État de Qel\u00a0: Prêt',
    ]);
    expect(document.getElementById(repli()!.getAttribute('aria-describedby')!)).toBe(etat);

    await act(() => repli()!.click());
    expect(hote.querySelector('.fenetre')!.className).toBe('fenetre etroite laterale-ouverte');
    expect(repli()!.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement?.textContent).toContain('Nouvelle conversation');
    await echap();
    expect(repli()!.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(repli());

    await act(() => repli()!.click());
    await act(() => hote.querySelector<HTMLElement>('.voile-laterale')!.click());
    expect(repli()!.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(repli());

    await act(() => repli()!.click());
    const reglages = [...hote.querySelectorAll<HTMLElement>('#laterale .nav-item')].find((b) =>
      b.textContent?.includes('Réglages'),
    );
    await act(() => reglages!.click());
    expect(titrePage()).toBe('Réglages');
    expect(repli()!.getAttribute('aria-expanded')).toBe('false');

    // Widened, the sidebar is a column again and the button goes.
    await changer(false);
    expect(hote.querySelector('.fenetre')!.className).toBe('fenetre');
    expect(repli()).toBeNull();
  });
});

describe('pastille', () => {
  const avec = (statut: EtatQel['passerelle']['statut']) =>
    etatQel({ passerelle: { statut, port: 8642, gereeParApp: true, message: null } });
  it.each<[EtatQel['passerelle']['statut'], number, boolean, string, string]>([
    ['prete', 1, true, 'attente', 'Votre accord est attendu'],
    ['externe', 0, true, 'qel', 'Au travail'],
    ['prete', 0, false, 'ok', 'Prêt'],
    ['demarrage', 1, true, 'neutre', 'Je démarre…'],
    ['erreur', 0, false, 'erreur', 'Hors service'],
    ['arretee', 0, false, 'neutre', 'À l’arrêt'],
  ])('%s, %i waiting, at work %s', (statut, attente, travail, classe, texte) => {
    expect(pastille(avec(statut), attente, travail)).toEqual({ classe, texte });
  });
});

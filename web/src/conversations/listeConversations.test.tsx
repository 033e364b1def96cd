import { options, type VNode } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cliquer, creerBanc, patienter, saisir, toasts } from '../test/banc';
import { etatQel, passerelle, pontFactice } from '../test/pontFactice';
import { typographier } from '../typo';
import type { CapacitesConversations, Conversation } from '../types';
import { lignesAffichees, placerMenu, sansAccents } from './lignesConversations';
import { ListeConversations, type ProprietesListeConversations } from './ListeConversations';
import { utiliserPont } from '../test/pontCourant';

const conv = (id: string, modif: Partial<Conversation> = {}): Conversation => ({
  id,
  titre: id,
  apercu: null,
  debut: 1,
  derniere: 100,
  messages: 2,
  source: 'desktop',
  epinglee: false,
  archivee: false,
  ...modif,
});

const toutes: CapacitesConversations = { archivees: true, filtreTexte: true, recherche: true, export: true };

describe('sansAccents', () => {
  it.each([
    ['Été', 'ete'],
    ['ÇA GÈLE', 'ca gele'],
    ['Œuvre naïve', 'œuvre naive'],
    ['déjà-vu ñ', 'deja-vu n'],
  ])('%s', (texte, attendu) => expect(sansAccents(texte)).toBe(attendu));
});

describe('lignesAffichees', () => {
  const liste = [
    conv('a', { derniere: 50 }),
    conv('b', { derniere: null }),
    conv('c', { derniere: 10, epinglee: true }),
    conv('d', { derniere: 90 }),
    conv('e', { derniere: 50 }),
    conv('f', { titre: 'Été à Lyon', apercu: 'vacances', derniere: 1 }),
    conv('g', { titre: '', apercu: 'Recette', derniere: null, epinglee: true }),
  ];
  it.each<[string, string[], string, string[]]>([
    ['pinned first, then most recent, equal keys in their order', [], '', ['c', 'g', 'd', 'a', 'e', 'f', 'b']],
    ['pending deletions never show', ['c', 'd'], '', ['g', 'a', 'e', 'f', 'b']],
    ['accents and case are ignored, one letter is enough', [], '  ETE ', ['f']],
    ['the preview is searched too', [], 'vacan', ['f']],
    ['an empty title falls back to the preview', [], 'recette', ['g']],
    ['nothing matches', [], 'zz', []],
  ])('%s', (_cas, masquees, recherche, attendu) => {
    expect(lignesAffichees(liste, masquees, recherche).map((c) => c.id)).toEqual(attendu);
  });
});

describe('placerMenu', () => {
  it.each<[string, { top: number; bottom: number; right: number }, 'recentes' | 'archivees', number, object]>([
    ['below its button', { top: 100, bottom: 130, right: 250 }, 'recentes', 800, { haut: 134, gauche: 18 }],
    [
      'above when it would pass the bottom',
      { top: 600, bottom: 630, right: 250 },
      'recentes',
      800,
      { haut: 336, gauche: 18 },
    ],
    [
      'the archived menu is shorter',
      { top: 600, bottom: 630, right: 250 },
      'archivees',
      830,
      { haut: 634, gauche: 18 },
    ],
    [
      'never above 8 px, never left of 8 px',
      { top: 150, bottom: 180, right: 100 },
      'recentes',
      300,
      { haut: 8, gauche: 8 },
    ],
  ])('%s', (_cas, rect, vue, hauteur, attendu) => {
    expect(placerMenu(rect, vue, hauteur)).toEqual(attendu);
  });
});

const banc = creerBanc();
afterEach(() => {
  banc.demonter();
  vi.useRealTimers();
});
const h = () => banc.hote;

async function montrer(
  props: Partial<ProprietesListeConversations> = {},
  reponses: Record<string, unknown> = {},
  etat = etatQel(),
) {
  const pont = pontFactice({ etat, capacitesConversations: toutes, listerArchivees: [], ...reponses });
  utiliserPont(pont);
  const complet: ProprietesListeConversations = {
    convs: [],
    actuelle: null,
    masquees: [],
    revision: 0,
    surOuvrir: vi.fn(),
    surChanger: vi.fn(async () => {}),
    surSupprimer: vi.fn(),
    ...props,
  };
  await banc.monter(<ListeConversations {...complet} />);
  return { pont, props: complet };
}

// The rows shown: those the filter leaves out stay in the page, hidden.
const titres = () => [...h().querySelectorAll('.conv-ligne:not([hidden]) .titre')].map((t) => t.textContent!.trim());
const champRecherche = () => h().querySelector<HTMLInputElement>('.recherche-conv input')!;
const boutonActions = (titre: string) =>
  h().querySelector<HTMLButtonElement>(`[aria-label="${typographier(`Actions pour « ${titre} »`)}"]`)!;
const ligne = (titre: string) =>
  [...h().querySelectorAll<HTMLButtonElement>('.conv-item')].find(
    (b) => b.querySelector('.titre')!.textContent === titre,
  )!;
const entree = (texte: string) =>
  [...h().querySelectorAll<HTMLButtonElement>('.menu-conv button')].find((b) => b.textContent?.trim() === texte)!;
const entrees = () => [...h().querySelectorAll('.menu-conv button')].map((b) => b.textContent?.trim());

async function menu(titre: string) {
  await cliquer(boutonActions(titre));
  return h().querySelector('.menu-conv');
}

describe('ListeConversations', () => {
  it('shows titles as text, the time, the pin, and the current row', async () => {
    const maintenant = Date.now() / 1000;
    await montrer({
      convs: [
        conv('s1', { titre: '<img src=x onerror=alert(1)>', derniere: maintenant }),
        conv('s2', { titre: null, apercu: null, derniere: 0, epinglee: true }),
      ],
      actuelle: 's1',
    });
    expect(titres()).toEqual(['Conversation', '<img src=x onerror=alert(1)>']);
    expect(h().querySelector('.conversations img')).toBeNull();
    const lignes = h().querySelectorAll('.conv-ligne');
    expect(lignes[0].querySelector('.quand')).toBeNull();
    expect(lignes[0].querySelector('.epingle')!.getAttribute('aria-label')).toBe('Épinglée');
    expect(lignes[1].querySelector('.quand')!.textContent).toMatch(/^\d+ h \d\d$/);
    expect(lignes[1].querySelector('.conv-item')!.getAttribute('aria-current')).toBe('true');
    expect(lignes[0].querySelector('.conv-item')!.hasAttribute('aria-current')).toBe(false);
  });

  it.each<[string, Partial<ProprietesListeConversations>, string, boolean, string]>([
    ['recent and empty', {}, '', false, 'Aucune conversation pour l’instant.'],
    ['nothing matches', { convs: [conv('s1')] }, 'zz', false, 'Aucune conversation ne correspond.'],
    ['archived, loading', {}, '', true, 'Chargement…'],
  ])('says why the list is empty: %s', async (_cas, props, recherche, archivees, texte) => {
    await montrer(props, archivees ? { listerArchivees: () => new Promise(() => {}) } : {});
    if (archivees) await cliquer(h().querySelector<HTMLButtonElement>('.lien-archivees')!);
    if (recherche) await saisir(champRecherche(), recherche);
    expect(h().querySelector('.vide-liste')!.textContent).toBe(texte);
  });

  it('searches once, 350 ms after the last keystroke, and leaves out what is already listed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { pont, props } = await montrer(
      { convs: [conv('s1', { titre: 'Recette de crêpes', apercu: 'la farine' })] },
      {
        rechercherConversations: [
          { sessionId: 's1', titre: 'Recette de crêpes', extrait: 'farine', role: 'user', derniere: 1 },
          { sessionId: 's9', titre: null, extrait: 'la <b>farine</b>', role: 'assistant', derniere: 2 },
        ],
      },
    );
    await saisir(champRecherche(), 'f');
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(pont.rechercherConversations).not.toHaveBeenCalled();

    await saisir(champRecherche(), 'fa');
    await act(async () => void vi.advanceTimersByTime(200));
    await saisir(champRecherche(), 'far');
    await act(async () => void vi.advanceTimersByTime(349));
    expect(pont.rechercherConversations).not.toHaveBeenCalled();
    await act(async () => void vi.advanceTimersByTime(1));
    await patienter();
    expect(pont.rechercherConversations).toHaveBeenCalledExactlyOnceWith('far', false);

    const resultats = [...h().querySelectorAll('.resultat')];
    expect(
      resultats.map((r) => [r.querySelector('.titre')!.textContent, r.querySelector('.extrait')!.textContent]),
    ).toEqual([['Conversation', 'la <b>farine</b>']]);
    await cliquer(resultats[0] as HTMLElement);
    expect(props.surOuvrir).toHaveBeenCalledWith('s9');
  });

  it('sends no search without the capability', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { pont } = await montrer(
      { convs: [conv('s1')] },
      { capacitesConversations: { ...toutes, recherche: false } },
    );
    await saisir(champRecherche(), 'bonjour');
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(pont.rechercherConversations).not.toHaveBeenCalled();
  });

  it('leaves out of the archived hits the conversations listed as not archived', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const r = (sessionId: string) => ({ sessionId, titre: sessionId, extrait: 'x', role: null, derniere: null });
    const { pont } = await montrer(
      { convs: [conv('vive'), conv('rangee', { archivee: true })] },
      {
        listerArchivees: [conv('vieille', { archivee: true })],
        rechercherConversations: [r('vive'), r('rangee'), r('vieille')],
      },
    );
    await cliquer(h().querySelector<HTMLButtonElement>('.lien-archivees')!);
    expect(titres()).toEqual(['vieille']);
    await saisir(champRecherche(), 'vi');
    await act(async () => void vi.advanceTimersByTime(350));
    await patienter();
    expect(pont.rechercherConversations).toHaveBeenCalledWith('vi', true);
    expect([...h().querySelectorAll('.resultat .titre')].map((t) => t.textContent)).toEqual(['rangee']);
  });

  it('archives a pinned conversation, and its undo pins it again', async () => {
    const { pont, props } = await montrer({ convs: [conv('s1', { titre: 'Voyage', epinglee: true })] });
    expect(await menu('Voyage')).not.toBeNull();
    expect(entrees()).toEqual([
      'Renommer',
      'Ne plus épingler',
      'Archiver',
      'Exporter en Markdown',
      'Exporter en JSON',
      'Supprimer…',
    ]);
    expect(document.activeElement).toBe(entree('Renommer'));
    await cliquer(entree('Archiver'));
    expect(pont.modifierConversation).toHaveBeenCalledWith('s1', { archivee: true, epinglee: false });
    expect(props.surChanger).toHaveBeenCalledTimes(1);
    expect(pont.listerArchivees).toHaveBeenCalledTimes(1);
    expect(toasts(h())).toEqual([{ texte: 'Conversation archivée.', erreur: false }]);
    await cliquer(h().querySelector<HTMLButtonElement>('.action-toast')!);
    expect(pont.modifierConversation).toHaveBeenLastCalledWith('s1', { archivee: false, epinglee: true });
    expect(h().querySelector('.menu-conv')).toBeNull();
  });

  it('pins with its message, unarchives in the archived view, and shows a refused change', async () => {
    const { pont } = await montrer(
      { convs: [conv('s1', { titre: 'Voyage' })] },
      { listerArchivees: [conv('s2', { titre: 'Ancienne', archivee: true })] },
    );
    await menu('Voyage');
    await cliquer(entree('Épingler'));
    expect(pont.modifierConversation).toHaveBeenCalledWith('s1', { epinglee: true });
    expect(toasts(h())[0].texte).toBe(typographier('Conversation épinglée : elle reste en tête.'));

    await cliquer(h().querySelector<HTMLButtonElement>('.lien-archivees')!);
    const retour = h().querySelector('.entete-liste button')!;
    expect([retour.getAttribute('aria-label'), retour.textContent!.trim()]).toEqual([
      'Retour aux conversations récentes',
      'Récentes',
    ]);
    expect(h().querySelector('.entete-liste h2')!.textContent).toBe('Archivées');
    expect(champRecherche().placeholder).toBe('Chercher dans les archivées');
    await menu('Ancienne');
    expect(entrees()).toEqual(['Désarchiver', 'Exporter en Markdown', 'Exporter en JSON', 'Supprimer…']);
    (pont.modifierConversation as ReturnType<typeof vi.fn>).mockRejectedValueOnce('Qel ne répond pas.');
    await cliquer(entree('Désarchiver'));
    expect(pont.modifierConversation).toHaveBeenLastCalledWith('s2', { archivee: false });
    expect(toasts(h()).at(-1)).toEqual({ texte: 'Qel ne répond pas.', erreur: true });
  });

  it('renames on Enter, not when unchanged, blank or cancelled with Escape', async () => {
    const { pont } = await montrer({ convs: [conv('s1', { titre: 'Voyage' })] });
    const renommer = async () => {
      await menu('Voyage');
      await cliquer(entree('Renommer'));
      const champ = h().querySelector<HTMLInputElement>('input.renommage')!;
      expect(champ.getAttribute('aria-label')).toBe('Nouveau titre de la conversation');
      expect(champ.value).toBe('Voyage');
      expect(document.activeElement).toBe(champ);
      return champ;
    };
    const touche = (champ: HTMLInputElement, key: string) =>
      act(() => void champ.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));

    let champ = await renommer();
    champ.value = 'Autre titre';
    await touche(champ, 'Escape');
    await act(() => void champ.dispatchEvent(new FocusEvent('blur')));
    expect(h().querySelector('input.renommage')).toBeNull();

    for (const valeur of ['  Voyage ', '   ']) {
      champ = await renommer();
      champ.value = valeur;
      await touche(champ, 'Enter');
    }
    expect(pont.modifierConversation).not.toHaveBeenCalled();

    champ = await renommer();
    champ.value = '  Lyon en mai ';
    await touche(champ, 'Enter');
    await patienter();
    expect(pont.modifierConversation).toHaveBeenCalledExactlyOnceWith('s1', { titre: 'Lyon en mai' });
    expect(toasts(h())).toEqual([{ texte: 'Conversation renommée.', erreur: false }]);
  });

  it('exports and reveals the file; asks the window to delete', async () => {
    const { pont, props } = await montrer(
      { convs: [conv('s1', { titre: 'Voyage' })] },
      { exporterConversation: '/home/u/Téléchargements/Qel - Voyage - 2026-12-15.md' },
    );
    await menu('Voyage');
    await cliquer(entree('Exporter en Markdown'));
    expect(pont.exporterConversation).toHaveBeenCalledWith('s1', 'markdown');
    expect(toasts(h())[0].texte).toBe(typographier('Exportée dans « Téléchargements » : Qel - Voyage - 2026-12-15.md'));
    await cliquer(h().querySelector<HTMLButtonElement>('.action-toast')!);
    expect(pont.ouvrir).toHaveBeenCalledWith('fichier', '/home/u/Téléchargements/Qel - Voyage - 2026-12-15.md');

    await menu('Voyage');
    await cliquer(entree('Supprimer…'));
    expect(props.surSupprimer).toHaveBeenCalledWith(expect.objectContaining({ id: 's1' }));
    expect(h().querySelector('.menu-conv')).toBeNull();
  });

  it('closes its menu on a second click, a press outside, Escape and a scroll', async () => {
    await montrer({ convs: [conv('s1', { titre: 'Voyage' })] });
    const fermetures: (() => void)[] = [
      () => boutonActions('Voyage').click(),
      () => void document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })),
      () => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })),
      () => void h().querySelector('.conversations')!.dispatchEvent(new Event('scroll')),
    ];
    for (const fermer of fermetures) {
      await menu('Voyage');
      expect(boutonActions('Voyage').getAttribute('aria-expanded')).toBe('true');
      await act(fermer);
      expect(h().querySelector('.menu-conv')).toBeNull();
    }
  });

  it('has a menu that is one Tab stop moved with the arrow keys, and leaves the focus where the row now makes sense', async () => {
    const convs = [conv('s1', { titre: 'Voyage', derniere: 300 }), conv('s2', { titre: 'Pain', derniere: 200 })];
    const { props } = await montrer({ convs });
    await menu('Voyage');
    const touche = (key: string) =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      });
    const focalisee = () => document.activeElement?.textContent?.trim();
    expect([...h().querySelectorAll<HTMLElement>('[role="menuitem"]')].every((e) => e.tabIndex === -1)).toBe(true);
    expect(focalisee()).toBe('Renommer');
    for (const [key, attendue] of [
      ['ArrowUp', 'Supprimer…'],
      ['ArrowDown', 'Renommer'],
      ['ArrowDown', 'Épingler'],
      ['End', 'Supprimer…'],
      ['Home', 'Renommer'],
    ])
      await touche(key).then(() => expect([key, focalisee()]).toEqual([key, attendue]));
    await touche('Escape');
    expect(h().querySelector('.menu-conv')).toBeNull();
    expect(document.activeElement).toBe(boutonActions('Voyage'));

    // Asked to delete: back on its button, where the confirmation gives the focus back if cancelled.
    await menu('Voyage');
    await cliquer(entree('Supprimer…'));
    expect(props.surSupprimer).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(boutonActions('Voyage'));

    // Archived: the row that takes its place has the focus.
    await menu('Voyage');
    await cliquer(entree('Archiver'));
    expect(document.activeElement).toBe(ligne('Pain'));
  });

  it('hands the focus of a row that leaves a filtered list to the next row shown, not to one the filter hides', async () => {
    const convs = [
      conv('s1', { titre: 'Voyage à Rome', derniere: 400 }),
      conv('s2', { titre: 'Pain', derniere: 300 }),
      conv('s3', { titre: 'Voyage à Oslo', derniere: 200 }),
      conv('s4', { titre: 'Café', derniere: 100 }),
    ];
    await montrer({ convs });
    await saisir(champRecherche(), 'voyage');
    expect(titres()).toEqual(['Voyage à Rome', 'Voyage à Oslo']);
    await menu('Voyage à Rome');
    await cliquer(entree('Archiver'));
    expect(document.activeElement).toBe(ligne('Voyage à Oslo'));
  });

  it('draws the list once when the filter is cleared, and no row anew: those it had hidden are shown again', async () => {
    const convs = Array.from({ length: 40 }, (_, i) => conv(`s${i}`, { titre: i === 7 ? 'Petite' : `Autre ${i}` }));
    await montrer({ convs }, { capacitesConversations: { ...toutes, recherche: false } });
    const boutons = [...h().querySelectorAll('.conv-item')];
    await saisir(champRecherche(), 'Petite');
    expect(titres()).toEqual(['Petite']);
    expect(h().querySelectorAll('[role="row"]:not([hidden])')).toHaveLength(1);
    // Preact's render hook (the one its hooks use): the components drawn, by name.
    const crochet = options as unknown as { __r?: (v: VNode) => void };
    const avant = crochet.__r;
    const dessins = new Map<string, number>();
    crochet.__r = (v) => {
      if (typeof v.type === 'function') dessins.set(v.type.name, (dessins.get(v.type.name) ?? 0) + 1);
      avant?.(v);
    };
    try {
      await saisir(champRecherche(), '');
    } finally {
      crochet.__r = avant;
    }
    expect(titres()).toHaveLength(40);
    expect(dessins.get('ListeConversations')).toBe(1);
    expect(dessins.get('VueLigne')).toBe(39);
    expect(dessins.get('VueContenu')).toBeUndefined();
    expect([...h().querySelectorAll('.conv-item')]).toEqual(boutons);
    // The actions button's icon comes from the style sheet: no SVG tree per row.
    expect(h().querySelectorAll('.conv-ligne svg')).toHaveLength(0);
  });

  it('has no grid while there is no row to show', async () => {
    await montrer();
    expect(h().querySelector('.vide-liste')!.textContent).toBe('Aucune conversation pour l’instant.');
    expect(h().querySelector('[role="grid"]')).toBeNull();
  });

  it('is a grid that Tab reaches once, its cells moved through with the arrows, its menu opened by a key', async () => {
    const convs = ['Alpha', 'Beta', 'Gamma', 'Delta'].map((titre, i) => conv(`s${i}`, { titre, derniere: 100 - i }));
    await montrer({ convs, actuelle: 's1' });
    const grille = h().querySelector<HTMLElement>('[role="grid"]')!;
    expect(grille.getAttribute('aria-label')).toBe('Conversations récentes');
    expect(
      [...grille.querySelectorAll('[role="row"]')].every((r) => r.querySelectorAll('[role="gridcell"]').length === 2),
    ).toBe(true);
    // The one stop: the conversation on screen.
    const arrets = () => [...grille.querySelectorAll<HTMLElement>('button')].filter((b) => b.tabIndex === 0);
    expect(arrets()).toEqual([ligne('Beta')]);
    const touche = (key: string, mods: KeyboardEventInit = {}) =>
      act(() => {
        document.activeElement!.dispatchEvent(
          new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }),
        );
      });
    const ici = () =>
      document.activeElement?.getAttribute('aria-label') ??
      document.activeElement?.querySelector('.titre')?.textContent;
    await act(() => ligne('Beta').focus());
    for (const [key, mods, attendu] of [
      ['ArrowDown', {}, 'Gamma'],
      ['ArrowRight', {}, typographier('Actions pour « Gamma »')],
      ['ArrowUp', {}, typographier('Actions pour « Beta »')],
      ['ArrowLeft', {}, 'Beta'],
      ['End', { ctrlKey: true }, 'Delta'],
      ['ArrowDown', {}, 'Delta'],
      ['Home', { ctrlKey: true }, 'Alpha'],
      ['ArrowUp', {}, 'Alpha'],
      ['End', {}, typographier('Actions pour « Alpha »')],
      ['Home', {}, 'Alpha'],
    ] as const) {
      await touche(key, mods);
      expect([key, ici()]).toEqual([key, attendu]);
      // The stop follows the focus.
      expect(arrets()).toEqual([document.activeElement]);
    }
    await touche('F10', { shiftKey: true });
    expect(document.activeElement?.textContent?.trim()).toBe('Renommer');
    expect(boutonActions('Alpha').getAttribute('aria-expanded')).toBe('true');
    expect(boutonActions('Alpha').getAttribute('aria-controls')).toBe(h().querySelector('.menu-conv')!.id);
    expect(boutonActions('Alpha').hasAttribute('aria-haspopup')).toBe(false);
    await touche('Escape');
    expect(document.activeElement).toBe(boutonActions('Alpha'));
    await touche('ArrowLeft');
    await touche('ContextMenu');
    expect(h().querySelector('.menu-conv')).not.toBeNull();
    await touche('Escape');

    // A row the filter hides gives its stop to a row shown.
    await saisir(champRecherche(), 'delta');
    expect(arrets()).toEqual([ligne('Delta')]);
  });

  it('asks the capabilities again when the server changes, and notes a server without archives', async () => {
    const { pont } = await montrer({}, { capacitesConversations: { ...toutes, archivees: false } });
    expect(pont.capacitesConversations).toHaveBeenCalledTimes(1);
    await cliquer(h().querySelector<HTMLButtonElement>('.lien-archivees')!);
    expect(h().querySelector('.vide-liste')!.textContent).toBe('Aucune conversation archivée.');
    expect(h().querySelector('.note-archivees')!.textContent).toBe(
      typographier(
        'Ce Qel ne liste pas lui-même ses archives : seules celles archivées depuis cette application apparaissent ici.',
      ),
    );
    const serveur = etatQel({
      connexion: { mode: 'ssh', libelle: 'moi@serveur', nom: null, versionServeur: null, trousseau: true },
    });
    await act(() => pont.emettre('surEtat', { ...serveur, passerelle: passerelle('erreur') }));
    expect(pont.capacitesConversations).toHaveBeenCalledTimes(1);
    expect(h().querySelector('.note-archivees')).not.toBeNull();
    await act(() => pont.emettre('surEtat', serveur));
    await patienter();
    expect(pont.capacitesConversations).toHaveBeenCalledTimes(2);
    expect(pont.listerArchivees).toHaveBeenCalledTimes(2);
  });
});

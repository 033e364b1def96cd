// The sidebar list's state and actions: which view, what the user searches, which menu is open, which row is
// busy or being renamed. The commands go through the conversations module; the list only renders.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { rendreFocusApres } from '../commun/focus';
import type { ChangementsConversation } from '../pont';
import { texteErreur } from '../pont';
import { depot, useDepot } from '../depot';
import { toast, useEtatQel } from '../session';
import { typo } from '../typo';
import { passerelleActive, type CapacitesConversations, type Conversation, type ResultatRecherche } from '../types';
import {
  afficherFichier,
  capacitesConversations,
  exporterConversation,
  listerArchivees,
  modifierConversation,
  rechercherConversations,
  titreConversation,
  type FormatExport,
} from './conversations';
import { lignesAffichees, nomsExport, placerMenu, type VueListe } from './lignesConversations';

const DELAI_RECHERCHE = 350;

// `bouton`: the row's actions button that opened the menu, where the focus goes back.
export interface Menu {
  id: string;
  haut: number;
  gauche: number;
  bouton: HTMLElement;
}

// Where the focus goes as the menu closes: back to its button; to the row's own button (the actions button turns
// disabled while the row is busy); to the row's neighbour (the row leaves the view); or nowhere (a click
// elsewhere put it where the user wanted).
export type RetourMenu = 'bouton' | 'ligne' | 'voisine' | 'aucun';

function useCapacites(): CapacitesConversations | null {
  const joignable = useEtatQel((e) => passerelleActive(e.passerelle.statut));
  const mode = useEtatQel((e) => e.connexion.mode);
  const libelle = useEtatQel((e) => e.connexion.libelle);
  const [capacites, setCapacites] = useState<CapacitesConversations | null>(null);
  // Kept while the gateway is unreachable: they come back with it.
  useEffect(() => {
    if (!joignable) return;
    let actuel = true;
    capacitesConversations().then(
      (c) => actuel && setCapacites(c),
      () => actuel && setCapacites(null),
    );
    return () => {
      actuel = false;
    };
  }, [joignable, mode, libelle]);
  return capacites;
}

// One search 350 ms after the last change; an answer to an older text is dropped.
function useRecherche(texte: string, possible: boolean, archivees: boolean): readonly ResultatRecherche[] {
  const [resultats, setResultats] = useState<readonly ResultatRecherche[]>([]);
  useEffect(() => {
    const t = texte.trim();
    if (!possible || t.length < 2) {
      // The same empty list: a new one would draw the whole list again after every keystroke.
      setResultats((avant) => (avant.length === 0 ? avant : []));
      return;
    }
    let actuel = true;
    const minuteur = setTimeout(() => {
      rechercherConversations(t, archivees).then(
        (r) => actuel && setResultats(r),
        () => actuel && setResultats([]),
      );
    }, DELAI_RECHERCHE);
    return () => {
      actuel = false;
      clearTimeout(minuteur);
    };
  }, [texte, possible, archivees]);
  return resultats;
}

// Where the focus goes when the row that holds `element` leaves the list (deleted, archived): the row that takes
// its place, else the one above it, else the search field. False when `element` is in no row.
export function focaliserApresLigne(element: Element | null): boolean {
  const ligne = element?.closest('.conv-ligne');
  const liste = ligne?.closest('.liste-conversations');
  if (!ligne || !liste) return false;
  // Rows the filter hides are passed over.
  const montree = (depart: Element | null, suivante: (e: Element) => Element | null) => {
    let e = depart;
    while (e && (e as HTMLElement).hidden) e = suivante(e);
    return e;
  };
  const voisine = (
    montree(ligne.nextElementSibling, (e) => e.nextElementSibling) ??
    montree(ligne.previousElementSibling, (e) => e.previousElementSibling)
  )?.querySelector<HTMLElement>('.conv-item');
  (voisine ?? liste.querySelector<HTMLElement>('.recherche-conv input'))?.focus();
  return true;
}

function useFermetureMenu(
  menu: Menu | null,
  fermer: (retour?: RetourMenu) => void,
  refMenu: { current: HTMLElement | null },
) {
  useEffect(() => {
    if (!menu) return;
    refMenu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const surPression = (e: MouseEvent) => {
      const cible = e.target as Element | null;
      if (refMenu.current?.contains(cible) || cible?.closest?.('.menu-conv-btn')) return;
      fermer();
    };
    const surTouche = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      fermer('bouton');
    };
    // A menu that holds the focus gives it back to its button when the window or the list moves under it.
    const surRedimension = () => fermer(refMenu.current?.contains(document.activeElement) ? 'bouton' : 'aucun');
    document.addEventListener('mousedown', surPression);
    document.addEventListener('keydown', surTouche);
    window.addEventListener('resize', surRedimension);
    return () => {
      document.removeEventListener('mousedown', surPression);
      document.removeEventListener('keydown', surTouche);
      window.removeEventListener('resize', surRedimension);
    };
  }, [menu?.id]);
}

const signaler = (erreur: unknown) => toast(texteErreur(erreur), true);

export interface EntreesListe {
  convs: readonly Conversation[];
  masquees: readonly string[];
  revision: number;
  surChanger: () => Promise<void>;
}

// The archived conversations of the gateway in use: read when the view shows them, again when the gateway or its
// start changes; an answer of the gateway before is dropped.
function useArchivees(vue: VueListe, joignable: boolean, revision: number) {
  const generation = useDepot((e) => e.generation);
  const [lues, setLues] = useState<{ generation: number | null; convs: readonly Conversation[] } | null>(null);
  const chargerArchivees = async () => {
    const demandee = depot.lire().generation;
    let convs: readonly Conversation[] = [];
    try {
      convs = await listerArchivees();
    } catch (erreur) {
      signaler(erreur);
    }
    if (depot.lire().generation === demandee) setLues({ generation: demandee, convs });
  };
  useEffect(() => {
    if (vue === 'archivees' && joignable) void chargerArchivees();
  }, [vue, joignable, revision, generation]);
  return { archivees: lues?.generation === generation ? lues.convs : null, chargerArchivees };
}

function useMenu(vue: VueListe) {
  const [menu, setMenu] = useState<Menu | null>(null);
  const refMenu = useRef<HTMLDivElement>(null);
  const menuRef = useRef(menu);
  menuRef.current = menu;
  // Called from the events that close the menu, while its row is still drawn.
  const fermerMenu = (retour: RetourMenu = refMenu.current?.contains(document.activeElement) ? 'bouton' : 'aucun') => {
    const ouvert = menuRef.current;
    setMenu(null);
    if (!ouvert) return;
    if (retour === 'bouton') ouvert.bouton.focus();
    else if (retour === 'ligne')
      ouvert.bouton.closest('.conv-ligne')?.querySelector<HTMLElement>('.conv-item')?.focus();
    else if (retour === 'voisine') focaliserApresLigne(ouvert.bouton);
  };
  useFermetureMenu(menu, fermerMenu, refMenu);
  const ouvrirMenu = (c: Conversation, bouton: HTMLElement) => {
    if (menu?.id === c.id) return setMenu(null);
    setMenu({ id: c.id, bouton, ...placerMenu(bouton.getBoundingClientRect(), vue, window.innerHeight) });
  };
  return { menu, setMenu, refMenu, fermerMenu, ouvrirMenu };
}

// A row's changes and exports: the row is busy meanwhile; a change may be undone from its toast.
function useActions(
  fermer: () => void,
  surChanger: () => Promise<void>,
  rechargerArchivees: () => Promise<void>,
  vue: VueListe,
) {
  const [occupee, setOccupee] = useState<string | null>(null);
  const vueRef = useRef(vue);
  vueRef.current = vue;
  const changer = async (
    c: Conversation,
    changements: ChangementsConversation,
    message?: string,
    annulation?: ChangementsConversation,
  ): Promise<void> => {
    fermer();
    setOccupee(c.id);
    try {
      await modifierConversation(c.id, changements);
      await surChanger();
      if (vueRef.current === 'archivees' || changements.archivee !== undefined) await rechargerArchivees();
      if (message)
        toast(
          message,
          false,
          annulation
            ? { action: { libelle: 'Annuler', faire: () => void changer(c, annulation), annulation: true } }
            : {},
        );
    } catch (erreur) {
      signaler(erreur);
    } finally {
      setOccupee(null);
      // A pinned row moves to the top: the list's redraw takes the focus from it; it follows the row there.
      if (changements.archivee === undefined)
        rendreFocusApres(() =>
          document.querySelector<HTMLElement>(`.conv-ligne[data-conv="${CSS.escape(c.id)}"] .conv-item`),
        );
    }
  };
  const exporter = async (c: Conversation, format: FormatExport) => {
    fermer();
    setOccupee(c.id);
    try {
      const chemin = await exporterConversation(c.id, format);
      const { dossier, fichier } = nomsExport(chemin);
      toast(typo`Exportée dans « ${dossier} » : ${fichier}`, false, {
        action: { libelle: 'Afficher', faire: () => void afficherFichier(chemin).catch(signaler) },
      });
    } catch (erreur) {
      signaler(erreur);
    } finally {
      setOccupee(null);
    }
  };
  return { occupee, changer, exporter };
}

function useRenommage(fermer: () => void, changer: ReturnType<typeof useActions>['changer']) {
  const [renommee, setRenommee] = useState<string | null>(null);
  const renommageFini = useRef(false);
  const renommer = (c: Conversation, valeur: string) => {
    if (renommageFini.current) return;
    renommageFini.current = true;
    setRenommee(null);
    const titre = valeur.trim();
    if (titre !== '' && titre !== titreConversation(c)) void changer(c, { titre }, 'Conversation renommée.');
  };
  const abandonnerRenommage = () => {
    renommageFini.current = true;
    setRenommee(null);
  };
  const commencerRenommage = (c: Conversation) => {
    fermer();
    renommageFini.current = false;
    setRenommee(c.id);
  };
  return { renommee, renommer, abandonnerRenommage, commencerRenommage };
}

export function useListeConversations({ convs, masquees, revision, surChanger }: EntreesListe) {
  const joignable = useEtatQel((e) => passerelleActive(e.passerelle.statut));
  const [vue, setVue] = useState<VueListe>('recentes');
  const [recherche, setRecherche] = useState('');
  const { menu, setMenu, refMenu, fermerMenu, ouvrirMenu } = useMenu(vue);
  const capacites = useCapacites();
  const resultats = useRecherche(recherche, !!capacites?.recherche, vue === 'archivees');
  const { archivees, chargerArchivees } = useArchivees(vue, joignable, revision);
  const { occupee, changer, exporter } = useActions(() => setMenu(null), surChanger, chargerArchivees, vue);
  const renommage = useRenommage(() => setMenu(null), changer);

  // Every row of the view stays drawn, those the filter leaves out hidden: clearing the filter then shows them
  // again rather than building each anew. Filtering keeps the order of the whole list.
  const source = vue === 'recentes' ? convs : (archivees ?? []);
  const toutes = useMemo(() => lignesAffichees(source, masquees, ''), [source, masquees]);
  const lignes = useMemo(
    () => (recherche.trim() === '' ? toutes : lignesAffichees(toutes, [], recherche)),
    [toutes, recherche],
  );
  const ids = useMemo(() => new Set(lignes.map((c) => c.id)), [lignes]);
  const nonArchivees = new Set(convs.filter((c) => !c.archivee).map((c) => c.id));
  const resultatsVus = resultats.filter(
    (r) => !ids.has(r.sessionId) && !(vue === 'archivees' && nonArchivees.has(r.sessionId)),
  );

  const changerVue = (nouvelle: VueListe) => {
    setVue(nouvelle);
    setRecherche('');
    setMenu(null);
  };

  const videTexte = recherche.trim()
    ? 'Aucune conversation ne correspond.'
    : vue === 'archivees'
      ? archivees === null
        ? 'Chargement…'
        : 'Aucune conversation archivée.'
      : 'Aucune conversation pour l’instant.';

  return {
    vue,
    recherche,
    setRecherche,
    menu,
    fermerMenu,
    refMenu,
    occupee,
    capacites,
    lignes,
    toutes,
    vues: ids,
    resultatsVus,
    conversationMenu: menu ? lignes.find((c) => c.id === menu.id) : undefined,
    videTexte,
    changerVue,
    changer,
    exporter,
    ouvrirMenu,
    ...renommage,
  };
}

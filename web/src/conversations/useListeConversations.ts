// The sidebar list's state and actions: which view, what the user searches, which menu is open, which row is
// busy or being renamed. The commands go through the conversations module; the list only renders.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ChangementsConversation } from '../pont';
import { texteErreur } from '../pont';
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

export interface Menu {
  id: string;
  haut: number;
  gauche: number;
}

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
      setResultats([]);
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

function useFermetureMenu(menu: Menu | null, fermer: () => void, refMenu: { current: HTMLElement | null }) {
  useEffect(() => {
    if (!menu) return;
    refMenu.current?.querySelector<HTMLElement>('button')?.focus();
    const surPression = (e: MouseEvent) => {
      const cible = e.target as Element | null;
      if (refMenu.current?.contains(cible) || cible?.closest?.('.menu-conv-btn')) return;
      fermer();
    };
    const surTouche = (e: KeyboardEvent) => e.key === 'Escape' && fermer();
    document.addEventListener('mousedown', surPression);
    document.addEventListener('keydown', surTouche);
    window.addEventListener('resize', fermer);
    return () => {
      document.removeEventListener('mousedown', surPression);
      document.removeEventListener('keydown', surTouche);
      window.removeEventListener('resize', fermer);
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

export function useListeConversations({ convs, masquees, revision, surChanger }: EntreesListe) {
  const joignable = useEtatQel((e) => passerelleActive(e.passerelle.statut));
  const [vue, setVue] = useState<VueListe>('recentes');
  const [archivees, setArchivees] = useState<readonly Conversation[] | null>(null);
  const [recherche, setRecherche] = useState('');
  const [menu, setMenu] = useState<Menu | null>(null);
  const [renommee, setRenommee] = useState<string | null>(null);
  const renommageFini = useRef(false);
  const [occupee, setOccupee] = useState<string | null>(null);
  const refMenu = useRef<HTMLDivElement>(null);
  const vueRef = useRef(vue);
  vueRef.current = vue;
  const capacites = useCapacites();
  const resultats = useRecherche(recherche, !!capacites?.recherche, vue === 'archivees');
  const fermerMenu = () => setMenu(null);
  useFermetureMenu(menu, fermerMenu, refMenu);

  const chargerArchivees = async () => {
    try {
      setArchivees(await listerArchivees());
    } catch (erreur) {
      signaler(erreur);
      setArchivees([]);
    }
  };
  useEffect(() => {
    if (vue === 'archivees' && joignable) void chargerArchivees();
  }, [vue, joignable, revision]);

  const lignes = useMemo(
    () => lignesAffichees(vue === 'recentes' ? convs : (archivees ?? []), masquees, recherche),
    [vue, convs, archivees, masquees, recherche],
  );
  const ids = new Set(lignes.map((c) => c.id));
  const nonArchivees = new Set(convs.filter((c) => !c.archivee).map((c) => c.id));
  const resultatsVus = resultats.filter(
    (r) => !ids.has(r.sessionId) && !(vue === 'archivees' && nonArchivees.has(r.sessionId)),
  );

  const changerVue = (nouvelle: VueListe) => {
    setVue(nouvelle);
    setRecherche('');
    setMenu(null);
  };

  const changer = async (
    c: Conversation,
    changements: ChangementsConversation,
    message?: string,
    annulation?: ChangementsConversation,
  ): Promise<void> => {
    setMenu(null);
    setOccupee(c.id);
    try {
      await modifierConversation(c.id, changements);
      await surChanger();
      if (vueRef.current === 'archivees' || changements.archivee !== undefined) await chargerArchivees();
      if (message)
        toast(
          message,
          false,
          annulation ? { action: { libelle: 'Annuler', faire: () => void changer(c, annulation) } } : {},
        );
    } catch (erreur) {
      signaler(erreur);
    } finally {
      setOccupee(null);
    }
  };

  const exporter = async (c: Conversation, format: FormatExport) => {
    setMenu(null);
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
    setMenu(null);
    renommageFini.current = false;
    setRenommee(c.id);
  };

  const ouvrirMenu = (c: Conversation, bouton: HTMLElement) => {
    if (menu?.id === c.id) return setMenu(null);
    setMenu({ id: c.id, ...placerMenu(bouton.getBoundingClientRect(), vue, window.innerHeight) });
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
    renommee,
    occupee,
    capacites,
    lignes,
    resultatsVus,
    conversationMenu: menu ? lignes.find((c) => c.id === menu.id) : undefined,
    videTexte,
    changerVue,
    changer,
    exporter,
    renommer,
    abandonnerRenommage,
    commencerRenommage,
    ouvrirMenu,
  };
}

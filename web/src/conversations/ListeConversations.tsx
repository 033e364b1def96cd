// The sidebar's conversations: the recent or the archived ones, filtered as the user types, with the gateway's
// hits in the messages below, and a menu of actions per conversation.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Icone } from '../composants';
import type { ChangementsConversation } from '../pont';
import { texteErreur } from '../pont';
import { toast, useEtatQel, usePont } from '../session';
import { dateCourte, typo } from '../typo';
import { passerelleActive, type CapacitesConversations, type Conversation, type ResultatRecherche } from '../types';
import { titreConversation } from './conversations';

export interface ProprietesListeConversations {
  convs: readonly Conversation[];
  actuelle: string | null;
  masquees: readonly string[];
  revision: number;
  surOuvrir: (id: string) => void;
  surChanger: () => Promise<void>;
  surSupprimer: (conversation: Conversation) => void;
}

export type VueListe = 'recentes' | 'archivees';

export function sansAccents(texte: string): string {
  return texte
    .normalize('NFD')
    .replace(/\p{Diacritic}/gu, '')
    .toLowerCase();
}

// Pinned first, then the most recent; Array.prototype.sort is stable, so equal keys keep their order.
export function lignesAffichees(
  source: readonly Conversation[],
  masquees: readonly string[],
  recherche: string,
): Conversation[] {
  const q = sansAccents(recherche.trim());
  return source
    .filter((c) => !masquees.includes(c.id))
    .filter((c) => q === '' || sansAccents(`${c.titre ?? ''} ${c.apercu ?? ''}`).includes(q))
    .sort((a, b) => Number(!!b.epinglee) - Number(!!a.epinglee) || (b.derniere ?? 0) - (a.derniere ?? 0));
}

export const LARGEUR_MENU = 232;
const HAUTEUR_MENU: Record<VueListe, number> = { recentes: 260, archivees: 190 };
const MARGE = 8;

// Below its button when it fits in the window, else above it; never past the window's top or left edge.
export function placerMenu(
  bouton: Pick<DOMRect, 'top' | 'bottom' | 'right'>,
  vue: VueListe,
  hauteurFenetre: number,
): { haut: number; gauche: number } {
  const hauteur = HAUTEUR_MENU[vue];
  const haut =
    bouton.bottom + 4 + hauteur <= hauteurFenetre ? bouton.bottom + 4 : Math.max(MARGE, bouton.top - hauteur - 4);
  return { haut, gauche: Math.max(MARGE, bouton.right - LARGEUR_MENU) };
}

const DELAI_RECHERCHE = 350;

interface Menu {
  id: string;
  haut: number;
  gauche: number;
}

function useCapacites(): CapacitesConversations | null {
  const p = usePont();
  const joignable = useEtatQel((e) => passerelleActive(e.passerelle.statut));
  const mode = useEtatQel((e) => e.connexion.mode);
  const libelle = useEtatQel((e) => e.connexion.libelle);
  const [capacites, setCapacites] = useState<CapacitesConversations | null>(null);
  // Kept while the gateway is unreachable: they come back with it.
  useEffect(() => {
    if (!joignable) return;
    let actuel = true;
    p.capacitesConversations().then(
      (c) => actuel && setCapacites(c),
      () => actuel && setCapacites(null),
    );
    return () => {
      actuel = false;
    };
  }, [p, joignable, mode, libelle]);
  return capacites;
}

// One search 350 ms after the last change; an answer to an older text is dropped.
function useRecherche(texte: string, possible: boolean, archivees: boolean): readonly ResultatRecherche[] {
  const p = usePont();
  const [resultats, setResultats] = useState<readonly ResultatRecherche[]>([]);
  useEffect(() => {
    const t = texte.trim();
    if (!possible || t.length < 2) {
      setResultats([]);
      return;
    }
    let actuel = true;
    const minuteur = setTimeout(() => {
      p.rechercherConversations(t, archivees).then(
        (r) => actuel && setResultats(r),
        () => actuel && setResultats([]),
      );
    }, DELAI_RECHERCHE);
    return () => {
      actuel = false;
      clearTimeout(minuteur);
    };
  }, [p, texte, possible, archivees]);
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

function nomsExport(chemin: string): { dossier: string; fichier: string } {
  const morceaux = chemin.split(/[/\\]/);
  return { fichier: morceaux[morceaux.length - 1], dossier: morceaux.length > 1 ? morceaux[morceaux.length - 2] : '' };
}

const signaler = (erreur: unknown) => toast(texteErreur(erreur), true);

export function ListeConversations({
  convs,
  actuelle,
  masquees,
  revision,
  surOuvrir,
  surChanger,
  surSupprimer,
}: ProprietesListeConversations) {
  const p = usePont();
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
      setArchivees(await p.listerArchivees());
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
      await p.modifierConversation(c.id, changements);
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

  const exporter = async (c: Conversation, format: 'markdown' | 'json') => {
    setMenu(null);
    setOccupee(c.id);
    try {
      const chemin = await p.exporterConversation(c.id, format);
      const { dossier, fichier } = nomsExport(chemin);
      toast(typo`Exportée dans « ${dossier} » : ${fichier}`, false, {
        action: { libelle: 'Afficher', faire: () => void p.ouvrir('fichier', chemin).catch(signaler) },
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

  const ouvrirMenu = (c: Conversation, bouton: HTMLElement) => {
    if (menu?.id === c.id) return setMenu(null);
    setMenu({ id: c.id, ...placerMenu(bouton.getBoundingClientRect(), vue, window.innerHeight) });
  };

  const conversationMenu = menu ? lignes.find((c) => c.id === menu.id) : undefined;
  const videTexte = recherche.trim()
    ? 'Aucune conversation ne correspond.'
    : vue === 'archivees'
      ? archivees === null
        ? 'Chargement…'
        : 'Aucune conversation archivée.'
      : 'Aucune conversation pour l’instant.';

  return (
    <div class="liste-conversations">
      <div class="entete-liste">
        {vue === 'archivees' ? (
          <button type="button" class="btn texte petit retour-liste" onClick={() => changerVue('recentes')}>
            <Icone nom="chevron-left" taille={16} /> Archivées
          </button>
        ) : (
          <h2 class="surtitre section-nav">Récentes</h2>
        )}
      </div>
      <label class="recherche-conv">
        <Icone nom="search" taille={16} />
        <input
          type="search"
          class="saisie"
          value={recherche}
          placeholder={vue === 'archivees' ? 'Chercher dans les archivées' : 'Chercher une conversation'}
          aria-label="Chercher une conversation"
          onInput={(e) => setRecherche(e.currentTarget.value)}
        />
      </label>
      <div class="conversations defile" role="list" onScroll={fermerMenu}>
        {lignes.map((c) => (
          <Ligne
            key={c.id}
            c={c}
            actuelle={c.id === actuelle}
            occupee={occupee === c.id}
            menuOuvert={menu?.id === c.id}
            enRenommage={renommee === c.id}
            surOuvrir={() => occupee !== c.id && surOuvrir(c.id)}
            surMenu={(bouton) => ouvrirMenu(c, bouton)}
            surRenommer={(valeur) => renommer(c, valeur)}
            surAbandon={() => {
              renommageFini.current = true;
              setRenommee(null);
            }}
          />
        ))}
        {lignes.length === 0 && <p class="t-sub vide-liste">{videTexte}</p>}
        {resultatsVus.length > 0 && (
          <div role="group" aria-label="Dans les messages">
            <h3 class="surtitre section-nav">Dans les messages</h3>
            {resultatsVus.map((r) => (
              <button
                key={r.sessionId}
                type="button"
                class="conv-item resultat"
                title={r.titre ?? 'Conversation'}
                onClick={() => surOuvrir(r.sessionId)}
              >
                <span class="titre">{r.titre ?? 'Conversation'}</span>
                <span class="extrait">{r.extrait}</span>
              </button>
            ))}
          </div>
        )}
      </div>
      {vue === 'recentes' ? (
        <button type="button" class="nav-item lien-archivees" onClick={() => changerVue('archivees')}>
          <Icone nom="archive" taille={18} /> Archivées
        </button>
      ) : (
        capacites &&
        !capacites.archivees && (
          <p class="t-sub note-archivees">
            {typo`Ce Qel ne liste pas lui-même ses archives : seules celles archivées depuis cette application apparaissent ici.`}
          </p>
        )
      )}
      {menu && conversationMenu && (
        <MenuConversation
          refMenu={refMenu}
          c={conversationMenu}
          vue={vue}
          haut={menu.haut}
          gauche={menu.gauche}
          surRenommer={() => {
            setMenu(null);
            renommageFini.current = false;
            setRenommee(conversationMenu.id);
          }}
          surChanger={(changements, message, annulation) =>
            void changer(conversationMenu, changements, message, annulation)
          }
          surExporter={(format) => void exporter(conversationMenu, format)}
          surSupprimer={() => {
            setMenu(null);
            surSupprimer(conversationMenu);
          }}
        />
      )}
    </div>
  );
}

interface ProprietesLigne {
  c: Conversation;
  actuelle: boolean;
  occupee: boolean;
  menuOuvert: boolean;
  enRenommage: boolean;
  surOuvrir: () => void;
  surMenu: (bouton: HTMLElement) => void;
  surRenommer: (valeur: string) => void;
  surAbandon: () => void;
}

function Ligne({
  c,
  actuelle,
  occupee,
  menuOuvert,
  enRenommage,
  surOuvrir,
  surMenu,
  surRenommer,
  surAbandon,
}: ProprietesLigne) {
  const titre = titreConversation(c);
  const champ = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!enRenommage) return;
    champ.current?.focus();
    champ.current?.select();
  }, [enRenommage]);
  if (enRenommage)
    return (
      <div class="conv-ligne" role="listitem">
        <input
          ref={champ}
          class="saisie renommage"
          aria-label="Nouveau titre de la conversation"
          maxLength={100}
          defaultValue={titre}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              surRenommer(e.currentTarget.value);
            } else if (e.key === 'Escape') surAbandon();
          }}
          onBlur={(e) => surRenommer(e.currentTarget.value)}
        />
      </div>
    );
  const quand = c.derniere ? dateCourte(c.derniere * 1000) : null;
  const etiquette = typo`Actions pour « ${titre} »`;
  return (
    <div class="conv-ligne" role="listitem">
      <button
        type="button"
        class="conv-item"
        aria-current={actuelle ? 'true' : undefined}
        aria-busy={occupee || undefined}
        title={titre}
        onClick={surOuvrir}
      >
        <span class="titre">
          {c.epinglee && <Icone nom="pin" taille={13} className="epingle" titre="Épinglée" />}
          {titre}
        </span>
        {quand && <span class="quand">{quand}</span>}
      </button>
      <button
        type="button"
        class="icone-btn menu-conv-btn"
        aria-haspopup="menu"
        aria-expanded={menuOuvert}
        title="Actions"
        aria-label={etiquette}
        disabled={occupee}
        onClick={(e) => surMenu(e.currentTarget)}
      >
        {occupee ? <span class="anneau tourne" /> : <Icone nom="ellipsis" taille={16} />}
      </button>
    </div>
  );
}

interface ProprietesMenu {
  refMenu: { current: HTMLDivElement | null };
  c: Conversation;
  vue: VueListe;
  haut: number;
  gauche: number;
  surRenommer: () => void;
  surChanger: (changements: ChangementsConversation, message?: string, annulation?: ChangementsConversation) => void;
  surExporter: (format: 'markdown' | 'json') => void;
  surSupprimer: () => void;
}

function Entree({
  icone,
  texte,
  faire,
  danger,
}: {
  icone: string;
  texte: string;
  faire: () => void;
  danger?: boolean;
}) {
  return (
    <button type="button" role="menuitem" class={danger ? 'danger' : undefined} onClick={faire}>
      <Icone nom={icone} taille={16} /> {texte}
    </button>
  );
}

function MenuConversation({
  refMenu,
  c,
  vue,
  haut,
  gauche,
  surRenommer,
  surChanger,
  surExporter,
  surSupprimer,
}: ProprietesMenu) {
  const epinglee = !!c.epinglee;
  return (
    <div
      ref={refMenu}
      class="menu-conv"
      role="menu"
      aria-label={typo`Actions pour « ${titreConversation(c)} »`}
      style={{ position: 'fixed', top: `${haut}px`, left: `${gauche}px` }}
    >
      {vue === 'recentes' ? (
        <>
          <Entree icone="pencil" texte="Renommer" faire={surRenommer} />
          {epinglee ? (
            <Entree icone="pin-off" texte="Ne plus épingler" faire={() => surChanger({ epinglee: false })} />
          ) : (
            <Entree
              icone="pin"
              texte="Épingler"
              faire={() => surChanger({ epinglee: true }, typo`Conversation épinglée : elle reste en tête.`)}
            />
          )}
          <Entree
            icone="archive"
            texte="Archiver"
            faire={() =>
              surChanger(
                epinglee ? { archivee: true, epinglee: false } : { archivee: true },
                'Conversation archivée.',
                epinglee ? { archivee: false, epinglee: true } : { archivee: false },
              )
            }
          />
        </>
      ) : (
        <Entree
          icone="archive-restore"
          texte="Désarchiver"
          faire={() => surChanger({ archivee: false }, 'Conversation désarchivée.')}
        />
      )}
      <Entree icone="file-down" texte="Exporter en Markdown" faire={() => surExporter('markdown')} />
      <Entree icone="file-down" texte="Exporter en JSON" faire={() => surExporter('json')} />
      <Entree icone="trash-2" texte="Supprimer…" faire={surSupprimer} danger />
    </div>
  );
}

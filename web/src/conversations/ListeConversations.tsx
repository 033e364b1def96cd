// The sidebar's conversations: the recent or the archived ones, filtered as the user types, with the gateway's
// hits in the messages below, and a menu of actions per conversation.
import './liste.css';
import { useMemo, useRef } from 'preact/hooks';
import { Icone } from '../composants';
import { typo } from '../typo';
import type { CapacitesConversations, Conversation, ResultatRecherche } from '../types';
import { useGrilleConversations } from './grilleConversations';
import { LigneConversation } from './LigneConversation';
import type { VueListe } from './lignesConversations';
import { MenuConversation } from './MenuConversation';
import { useListeConversations } from './useListeConversations';

export interface ProprietesListeConversations {
  convs: readonly Conversation[];
  actuelle: string | null;
  masquees: readonly string[];
  revision: number;
  surOuvrir: (id: string) => void;
  surChanger: () => Promise<void>;
  surSupprimer: (conversation: Conversation) => void;
}

export function ListeConversations(proprietes: ProprietesListeConversations) {
  const { actuelle, surOuvrir, surSupprimer } = proprietes;
  const l = useListeConversations(proprietes);
  const conversationMenu = l.conversationMenu;
  // The rows keep the handlers they were first drawn with: these read the list as it is when called.
  const courant = useRef({ l, surOuvrir });
  courant.current = { l, surOuvrir };
  const grille = useRef<HTMLDivElement>(null);
  const clavierGrille = useGrilleConversations(grille, [l.lignes, l.toutes, actuelle, l.occupee, l.renommee]);
  const gestes = useMemo(
    () => ({
      ouvrir: (c: Conversation) => courant.current.l.occupee !== c.id && courant.current.surOuvrir(c.id),
      menu: (c: Conversation, bouton: HTMLElement) => courant.current.l.ouvrirMenu(c, bouton),
      renommer: (c: Conversation, valeur: string) => courant.current.l.renommer(c, valeur),
      abandonner: () => courant.current.l.abandonnerRenommage(),
    }),
    [],
  );
  return (
    <div class="liste-conversations">
      <EnteteListe vue={l.vue} recherche={l.recherche} surVue={l.changerVue} surRecherche={l.setRecherche} />
      {/* The list holds its rows only: what shows when there are none, and the hits in the messages, follow it. */}
      <div class="conversations defile" onScroll={() => l.fermerMenu()}>
        {l.toutes.length > 0 && (
          <div
            class="lignes-conv"
            role="grid"
            aria-label={l.vue === 'archivees' ? 'Conversations archivées' : 'Conversations récentes'}
            hidden={l.lignes.length === 0 || undefined}
            ref={grille}
            {...clavierGrille}
          >
            {l.toutes.map((c) => (
              <LigneConversation
                key={c.id}
                c={c}
                masquee={!l.vues.has(c.id)}
                actuelle={c.id === actuelle}
                occupee={l.occupee === c.id}
                menuOuvert={l.menu?.id === c.id}
                enRenommage={l.renommee === c.id}
                surOuvrir={() => gestes.ouvrir(c)}
                surMenu={(bouton) => gestes.menu(c, bouton)}
                surRenommer={(valeur) => gestes.renommer(c, valeur)}
                surAbandon={gestes.abandonner}
              />
            ))}
          </div>
        )}
        {l.lignes.length === 0 && <p class="t-sub vide-liste">{l.videTexte}</p>}
        <ResultatsMessages resultats={l.resultatsVus} surOuvrir={surOuvrir} />
      </div>
      <PiedListe vue={l.vue} capacites={l.capacites} surVue={l.changerVue} />
      {l.menu && conversationMenu && (
        <MenuConversation
          refMenu={l.refMenu}
          c={conversationMenu}
          vue={l.vue}
          haut={l.menu.haut}
          gauche={l.menu.gauche}
          surFermer={l.fermerMenu}
          surRenommer={() => l.commencerRenommage(conversationMenu)}
          surChanger={(changements, message, annulation) => {
            // A row that leaves this view hands the focus to its neighbour; one that only changes keeps it.
            l.fermerMenu(changements.archivee !== undefined ? 'voisine' : 'ligne');
            void l.changer(conversationMenu, changements, message, annulation);
          }}
          surExporter={(format) => {
            l.fermerMenu('ligne');
            void l.exporter(conversationMenu, format);
          }}
          surSupprimer={() => {
            // The confirmation gives the focus back to the menu's button when it is cancelled.
            l.fermerMenu('bouton');
            surSupprimer(conversationMenu);
          }}
        />
      )}
    </div>
  );
}

interface ProprietesEntete {
  vue: VueListe;
  recherche: string;
  surVue: (vue: VueListe) => void;
  surRecherche: (texte: string) => void;
}

function EnteteListe({ vue, recherche, surVue, surRecherche }: ProprietesEntete) {
  return (
    <>
      <div class="entete-liste">
        {vue === 'archivees' ? (
          // The button says where it goes; the heading beside it, where the user is.
          <>
            <button
              type="button"
              class="btn texte petit retour-liste"
              aria-label="Retour aux conversations récentes"
              onClick={() => surVue('recentes')}
            >
              <Icone nom="chevron-left" taille={16} /> Récentes
            </button>
            <h2 class="surtitre section-nav">Archivées</h2>
          </>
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
          onInput={(e) => surRecherche(e.currentTarget.value)}
        />
      </label>
    </>
  );
}

function ResultatsMessages({
  resultats,
  surOuvrir,
}: {
  resultats: readonly ResultatRecherche[];
  surOuvrir: (id: string) => void;
}) {
  if (resultats.length === 0) return null;
  return (
    <div role="group" aria-label="Dans les messages">
      <h3 class="surtitre section-nav">Dans les messages</h3>
      {resultats.map((r) => (
        <button
          key={r.sessionId}
          type="button"
          class="conv-item resultat"
          title={r.titre ?? 'Conversation'}
          onClick={() => surOuvrir(r.sessionId)}
        >
          <span class="titre" dir="auto">
            {r.titre ?? 'Conversation'}
          </span>
          <span class="extrait" dir="auto">
            {r.extrait}
          </span>
        </button>
      ))}
    </div>
  );
}

interface ProprietesPied {
  vue: VueListe;
  capacites: CapacitesConversations | null;
  surVue: (vue: VueListe) => void;
}

function PiedListe({ vue, capacites, surVue }: ProprietesPied) {
  if (vue === 'recentes')
    return (
      <button type="button" class="nav-item lien-archivees" onClick={() => surVue('archivees')}>
        <Icone nom="archive" taille={18} /> Archivées
      </button>
    );
  if (!capacites || capacites.archivees) return null;
  return (
    <p class="t-sub note-archivees">
      {typo`Ce Qel ne liste pas lui-même ses archives : seules celles archivées depuis cette application apparaissent ici.`}
    </p>
  );
}

// The window's sidebar: the wordmark, Qel's state, the navigation, the conversations and the model or server.
import './laterale.css';
import { useEffect, useRef } from 'preact/hooks';
import { annoncer } from '../commun/annonce';
import { pagesNav, type PageNav } from '../commun/navigation';
import { RACCOURCI_NOUVELLE, RACCOURCI_REGLAGES, type Raccourci } from '../commun/raccourcis';
import { Icone, Logo } from '../composants';
import { useOuvertes, type VueOuvertes } from '../conversations/ouvertes';
import { GLISSER } from '../glisser';
import { useEtatQel } from '../session';
import { typo } from '../typo';
import { passerelleActive, type Conversation, type EtatQel } from '../types';
import { ControleLecture } from '../lecture/ControleLecture';
import { ouvrirConversation } from '../conversations/conversations';
import { ListeConversations } from '../conversations/ListeConversations';

export function pastille(etat: EtatQel, attente: number, auTravail: boolean): { classe: string; texte: string } {
  const statut = etat.passerelle.statut;
  if (passerelleActive(statut)) {
    if (attente > 0) return { classe: 'attente', texte: 'Votre accord est attendu' };
    if (auTravail) return { classe: 'qel', texte: 'Au travail' };
    return { classe: 'ok', texte: 'Prêt' };
  }
  const texte = statut === 'demarrage' ? 'Je démarre…' : statut === 'erreur' ? 'Hors service' : 'À l’arrêt';
  return { classe: statut === 'erreur' ? 'erreur' : 'neutre', texte };
}

const DUREE_ANNONCE_ETAT_MS = 5000;

const compterAttente = (v: VueOuvertes) => v.accords.filter((a) => a.statut === 'attente').length;

function usePastille(): { classe: string; texte: string } {
  const etat = useEtatQel();
  const attente = useOuvertes(compterAttente);
  const auTravail = useOuvertes((v) => Object.values(v.taches).some((t) => t.statut === 'en-cours'));
  return pastille(etat, attente, auTravail);
}

function MarquePastille({ classe }: { classe: string }) {
  return classe === 'attente' ? (
    <span class="anneau" />
  ) : classe === 'qel' ? (
    <span class="anneau tourne" />
  ) : (
    <span class="point" />
  );
}

function Pastille() {
  const { classe, texte } = usePastille();
  // Each change of state is said as it comes, except an approval asked for, which says itself more urgently.
  const dit = useRef(texte);
  useEffect(() => {
    if (dit.current === texte) return;
    dit.current = texte;
    if (classe !== 'attente') annoncer(typo`État de Qel : ${texte}`, DUREE_ANNONCE_ETAT_MS);
  }, [texte]);
  return (
    // Cut with an ellipsis when the sidebar is narrow (a zoomed page); the whole state in the tooltip.
    <span class={`pastille ${classe}`} title={typo`État de Qel : ${texte}`}>
      <MarquePastille classe={classe} />
      <span class="texte-pastille">{texte}</span>
    </span>
  );
}

export const ID_ETAT_RAIL = 'etat-rail';

// The sidebar folded into its rail keeps Qel's state in view: the pill's mark in its colour, the words in its
// tooltip and in the description of the rail's button, which is where assistive technology finds them (the mark
// itself is no content of its own outside the page's landmarks). The pill, hidden with the sidebar, still says
// each change aloud.
export function EtatRail() {
  const { classe, texte } = usePastille();
  const nom = typo`État de Qel : ${texte}`;
  return (
    <span id={ID_ETAT_RAIL} class={`pastille etat-rail ${classe}`} title={nom} aria-hidden="true">
      <MarquePastille classe={classe} />
      <span class="sr-only">{nom}</span>
    </span>
  );
}

export interface ProprietesElementNav {
  page: PageNav;
  actuelle: PageNav;
  surClic: (page: PageNav) => void;
  icone: string;
  texte: string;
  compte?: number;
}

// The tooltip says the name (shown only where the button is an icon) and the shortcut: never a title, which would
// repeat the button's name as its description.
function Infobulle({ texte, raccourci }: { texte: string; raccourci?: Raccourci }) {
  return (
    <span class="infobulle" aria-hidden="true">
      {raccourci ? `${texte} (${raccourci.touches})` : texte}
    </span>
  );
}

export function ElementNav({ page, actuelle, surClic, icone, texte, compte = 0 }: ProprietesElementNav) {
  const raccourci = page === 'reglages' ? RACCOURCI_REGLAGES : undefined;
  return (
    <button
      type="button"
      class={raccourci ? 'nav-item avec-raccourci' : 'nav-item'}
      aria-current={page === actuelle ? 'page' : undefined}
      aria-keyshortcuts={raccourci?.aria}
      onClick={() => surClic(page)}
    >
      <Infobulle texte={texte} raccourci={raccourci} />
      <Icone nom={icone} taille={18} /> <span class="texte-nav">{texte}</span>
      {compte > 0 && (
        <span class="compte" aria-label={`${compte} en attente`}>
          {compte}
        </span>
      )}
    </button>
  );
}

function Pied({ surClic }: { surClic: () => void }) {
  const local = useEtatQel((e) => e.connexion.mode === 'local');
  const nom = useEtatQel((e) =>
    e.connexion.mode === 'local'
      ? (e.modele?.modele ?? 'Aucun modèle')
      : e.connexion.nom || e.connexion.libelle || 'Serveur',
  );
  const version = useEtatQel((e) => (e.connexion.mode === 'local' ? e.versionQel : e.connexion.versionServeur) || '—');
  return (
    <button type="button" class="pied" onClick={surClic}>
      <span class="tuile petite">
        <Icone nom={local ? 'cpu' : 'server'} taille={16} />
      </span>
      <span class="pied-texte">
        <span class="pied-nom">{nom}</span>
        <span class="t-sub">{`Qel ${version}${local ? '' : ' · serveur'}`}</span>
      </span>
    </button>
  );
}

export interface ProprietesLaterale {
  page: PageNav;
  surPage: (page: PageNav) => void;
  surNouvelle: () => void;
  convs: readonly Conversation[];
  affichee: string;
  masquees: readonly string[];
  revision: number;
  surChanger: () => Promise<void>;
  surSupprimer: (conversation: Conversation) => void;
  // Folded away in a narrow window, opened over the page: Escape folds it again.
  surEchap?: () => void;
}

export function Laterale({ page, surPage, surNouvelle, convs, affichee, surEchap, ...liste }: ProprietesLaterale) {
  const attente = useOuvertes(compterAttente);
  return (
    <aside
      id="laterale"
      class="laterale"
      aria-label="Navigation"
      onKeyDown={(e) => {
        if (e.key === 'Escape' && surEchap && !e.defaultPrevented) {
          e.preventDefault();
          surEchap();
        }
      }}
    >
      <div class="marque" {...GLISSER}>
        <Logo cle="wordmark" hauteur={22} className="mot" />
      </div>
      <div class="etat-qel">
        <Pastille />
      </div>
      <ControleLecture />
      <nav class="nav">
        <button
          type="button"
          class="nav-item avec-raccourci"
          aria-keyshortcuts={RACCOURCI_NOUVELLE.aria}
          onClick={surNouvelle}
        >
          <Infobulle texte="Nouvelle conversation" raccourci={RACCOURCI_NOUVELLE} />
          <Icone nom="plus" taille={18} /> <span class="une-ligne">Nouvelle conversation</span>
        </button>
        {pagesNav.map((n) => (
          <ElementNav
            key={n.page}
            page={n.page}
            actuelle={page}
            surClic={surPage}
            icone={n.icone}
            texte={n.texte}
            compte={n.page === 'accords' ? attente : 0}
          />
        ))}
      </nav>
      <ListeConversations
        convs={convs}
        actuelle={page === 'conversation' ? affichee : null}
        masquees={liste.masquees}
        revision={liste.revision}
        surOuvrir={(id) => {
          ouvrirConversation(id);
          surPage('conversation');
        }}
        surChanger={liste.surChanger}
        surSupprimer={liste.surSupprimer}
      />
      <Pied surClic={() => surPage('reglages')} />
    </aside>
  );
}

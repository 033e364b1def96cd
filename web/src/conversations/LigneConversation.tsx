// One conversation of the sidebar: its title, when it last spoke and its menu button, or the field that renames it.
import { memo } from 'preact/compat';
import { useEffect, useRef } from 'preact/hooks';
import { Icone } from '../composants';
import { dateCourte, typo } from '../typo';
import type { Conversation } from '../types';
import { infobulleSurvol } from '../commun/infobulle';
import { titreConversation } from './conversations';

// The one menu of the list, which its row's button names while it is open.
export const ID_MENU_CONVERSATION = 'menu-conversation';

export interface ProprietesLigne {
  c: Conversation;
  // Left out by the filter: the row stays in the page, hidden, so that clearing the filter shows the rows again
  // instead of building them all anew.
  masquee: boolean;
  actuelle: boolean;
  occupee: boolean;
  menuOuvert: boolean;
  enRenommage: boolean;
  surOuvrir: () => void;
  surMenu: (bouton: HTMLElement) => void;
  surRenommer: (valeur: string) => void;
  surAbandon: () => void;
}

type ProprietesContenu = Omit<ProprietesLigne, 'masquee'>;

function VueContenu({
  c,
  actuelle,
  occupee,
  menuOuvert,
  enRenommage,
  surOuvrir,
  surMenu,
  surRenommer,
  surAbandon,
}: ProprietesContenu) {
  const titre = titreConversation(c);
  const champ = useRef<HTMLInputElement>(null);
  const bouton = useRef<HTMLButtonElement>(null);
  const renommait = useRef(false);
  useEffect(() => {
    const avant = renommait.current;
    renommait.current = enRenommage;
    if (enRenommage) {
      champ.current?.focus();
      champ.current?.select();
      // Enter or Escape put the row back in place of the field that had the focus: the row takes it.
    } else if (avant && (document.activeElement === null || document.activeElement === document.body))
      bouton.current?.focus();
  }, [enRenommage]);
  if (enRenommage)
    return (
      <div role="gridcell" class="cellule-conv">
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
  // Both cells out of the Tab order: the grid gives the one stop it has (grilleConversations.ts).
  return (
    <>
      <div role="gridcell" class="cellule-conv">
        <button
          ref={bouton}
          type="button"
          class="conv-item"
          tabIndex={-1}
          aria-current={actuelle ? 'true' : undefined}
          aria-busy={occupee || undefined}
          aria-keyshortcuts="Shift+F10"
          {...infobulleSurvol(titre, '.titre')}
          onClick={surOuvrir}
        >
          {/* In its own direction: an Arabic or Hebrew title is cut at its end, not at its first word. */}
          <span class="titre" dir="auto">
            {c.epinglee && <Icone nom="pin" taille={13} className="epingle" titre="Épinglée" />}
            {titre}
          </span>
          {quand && <span class="quand">{quand}</span>}
        </button>
      </div>
      {/* A button that opens a menu, without aria-haspopup: the engine makes any button that has it a combo box
          for assistive technologies. It says it opens and closes. */}
      <div role="gridcell" class="cellule-actions">
        <button
          type="button"
          class="icone-btn menu-conv-btn"
          tabIndex={-1}
          aria-expanded={menuOuvert}
          aria-controls={menuOuvert ? ID_MENU_CONVERSATION : undefined}
          aria-label={etiquette}
          {...infobulleSurvol('Actions')}
          disabled={occupee}
          onClick={(e) => surMenu(e.currentTarget)}
        >
          {/* Its three dots are drawn by the style sheet: an icon of its own in each of hundreds of rows made
              clearing the filter mount hundreds of SVG trees. */}
          {occupee && <span class="anneau tourne" />}
        </button>
      </div>
    </>
  );
}

// A row draws again only when what it shows changes: opening a conversation or typing in the filter leaves the
// other rows alone. Its handlers are the list's, which reach the list's latest state whenever they are called.
const memeContenu = (a: ProprietesContenu, b: ProprietesContenu) =>
  a.c === b.c &&
  a.actuelle === b.actuelle &&
  a.occupee === b.occupee &&
  a.menuOuvert === b.menuOuvert &&
  a.enRenommage === b.enRenommage;

const ContenuLigne = memo(VueContenu, memeContenu);

// Hidden or shown by the filter, the row keeps what it holds: only its own element changes.
function VueLigne({ masquee, ...contenu }: ProprietesLigne) {
  return (
    <div
      class="conv-ligne"
      role="row"
      data-conv={contenu.enRenommage ? undefined : contenu.c.id}
      hidden={masquee || undefined}
    >
      <ContenuLigne {...contenu} />
    </div>
  );
}

export const LigneConversation = memo(VueLigne, (a, b) => a.masquee === b.masquee && memeContenu(a, b));

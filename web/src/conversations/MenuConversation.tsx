// The actions on one conversation, in a menu placed beside its button.
import { estTab } from '../commun/Dialogue';
import { Icone } from '../composants';
import type { ChangementsConversation } from '../pont';
import { typo } from '../typo';
import type { Conversation } from '../types';
import { titreConversation, type FormatExport } from './conversations';
import { ID_MENU_CONVERSATION } from './LigneConversation';
import type { VueListe } from './lignesConversations';
import type { RetourMenu } from './useListeConversations';

interface ProprietesMenu {
  refMenu: { current: HTMLDivElement | null };
  c: Conversation;
  vue: VueListe;
  haut: number;
  gauche: number;
  surFermer: (retour: RetourMenu) => void;
  surRenommer: () => void;
  surChanger: (changements: ChangementsConversation, message?: string, annulation?: ChangementsConversation) => void;
  surExporter: (format: FormatExport) => void;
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
    <button type="button" role="menuitem" tabIndex={-1} class={danger ? 'danger' : undefined} onClick={faire}>
      <Icone nom={icone} taille={16} /> {texte}
    </button>
  );
}

// The arrow keys go from entry to entry (round), Home and End to the first and the last; the menu is one Tab stop,
// and Tab leaves it from its button, as if it had closed first.
function surTouche(e: KeyboardEvent, surFermer: (retour: RetourMenu) => void) {
  const menu = e.currentTarget as HTMLElement;
  if (estTab(e)) {
    surFermer('bouton');
    return;
  }
  const entrees = [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]')];
  const i = entrees.indexOf(document.activeElement as HTMLElement);
  const cible =
    e.key === 'ArrowDown'
      ? (i + 1) % entrees.length
      : e.key === 'ArrowUp'
        ? (i - 1 + entrees.length) % entrees.length
        : e.key === 'Home'
          ? 0
          : e.key === 'End'
            ? entrees.length - 1
            : -1;
  if (cible < 0) return;
  e.preventDefault();
  entrees[cible].focus();
}

export function MenuConversation({
  refMenu,
  c,
  vue,
  haut,
  gauche,
  surFermer,
  surRenommer,
  surChanger,
  surExporter,
  surSupprimer,
}: ProprietesMenu) {
  const epinglee = !!c.epinglee;
  return (
    <div
      ref={refMenu}
      id={ID_MENU_CONVERSATION}
      class="menu-conv"
      role="menu"
      aria-label={typo`Actions pour « ${titreConversation(c)} »`}
      style={{ position: 'fixed', top: `${haut}px`, left: `${gauche}px` }}
      onKeyDown={(e) => surTouche(e, surFermer)}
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

// The conversation page's header: its title, the stop button while a run goes on, the lens and the deletion.
import { Icone } from '../composants';
import { GLISSER } from '../glisser';
import { typo } from '../typo';

export interface ProprietesEntete {
  titre: string | null;
  nouvelle: boolean;
  occupe: boolean;
  supprimable: boolean;
  arreter: () => void;
  surLentille: () => void;
  surSupprimer: () => void;
}

export function EnteteConversation({
  titre,
  nouvelle,
  occupe,
  supprimable,
  arreter,
  surLentille,
  surSupprimer,
}: ProprietesEntete) {
  return (
    <header class="entete" {...GLISSER}>
      {nouvelle ? (
        <h1>Nouvelle conversation</h1>
      ) : (
        // Cut to one line: the whole title shows on hover, in its own direction.
        <h1 dir="auto" title={typo`${titre || 'Conversation'}`}>
          {typo`${titre || 'Conversation'}`}
        </h1>
      )}
      {occupe && (
        <button type="button" class="btn secondaire petit" onClick={arreter}>
          <Icone nom="square" taille={14} /> Arrêter
        </button>
      )}
      <button
        type="button"
        class="icone-btn"
        title="Ouvrir la Lentille"
        aria-label="Ouvrir la Lentille"
        onClick={surLentille}
      >
        <Icone nom="network" taille={18} />
      </button>
      {supprimable && (
        <button
          type="button"
          class="icone-btn"
          title="Supprimer la conversation"
          aria-label="Supprimer la conversation"
          onClick={surSupprimer}
        >
          <Icone nom="trash-2" taille={18} />
        </button>
      )}
    </header>
  );
}

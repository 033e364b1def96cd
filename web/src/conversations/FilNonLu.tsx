// A stored conversation whose messages are not on screen yet: it is not a new one. While Qel cannot be asked
// for them, the page says so and offers to start it; once Qel is ready they are read. A conversation the
// gateway no longer has is said so once, with a new conversation offered in its place.
import { BandeauArret } from '../serveur/BandeauArret';
import { typo } from '../typo';
import { CONVERSATION_DISPARUE, type LectureFil } from './controleur';

interface ProprietesFilNonLu {
  pret: boolean;
  lecture: LectureFil | null;
  surRelire: () => void;
  surNouvelle?: () => void;
}

export function FilNonLu({ pret, lecture, surRelire, surNouvelle }: ProprietesFilNonLu) {
  return (
    <div class="fil defile">
      <div class="fil-attente">
        {lecture?.issue === 'disparue' ? (
          <div class="bandeau" role="status">
            <div class="corps">
              <p class="t-fort">{typo`${CONVERSATION_DISPARUE}`}</p>
            </div>
            {surNouvelle && (
              <button type="button" class="btn principal petit" onClick={surNouvelle}>
                Nouvelle conversation
              </button>
            )}
          </div>
        ) : !pret ? (
          <BandeauArret titre={typo`Qel est à l’arrêt : démarrez-le pour lire cette conversation.`} />
        ) : lecture?.issue === 'echec' ? (
          <div class="bandeau erreur" role="status">
            <div class="corps">
              <p class="t-fort">{typo`Je n’ai pas pu lire cette conversation.`}</p>
            </div>
            <button type="button" class="btn principal petit" onClick={surRelire}>
              Réessayer
            </button>
          </div>
        ) : (
          <p class="t-sub" role="status">
            Lecture de la conversation…
          </p>
        )}
      </div>
    </div>
  );
}

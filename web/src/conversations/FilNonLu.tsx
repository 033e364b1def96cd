// A stored conversation whose messages are not on screen yet: it is not a new one. While Qel cannot be asked
// for them, the page says so and offers to start it; once Qel is ready they are read.
import { BandeauArret } from '../serveur/BandeauArret';
import { typo } from '../typo';

export function FilNonLu({ pret, echec, surRelire }: { pret: boolean; echec: boolean; surRelire: () => void }) {
  return (
    <div class="fil defile">
      <div class="fil-attente">
        {!pret ? (
          <BandeauArret titre={typo`Qel est à l’arrêt : démarrez-le pour lire cette conversation.`} />
        ) : echec ? (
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

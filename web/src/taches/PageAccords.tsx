// The approvals page: what waits for the user, the approval mode, the recent answers.
import './taches.css';
import { CadrePage } from '../commun/CadrePage';
import type { PageNav } from '../commun/navigation';
import { Logo } from '../composants';
import { useOuvertes } from '../conversations/ouvertes';
import { ChoixModeAccords } from '../modele/ChoixModeAccords';
import { typo } from '../typo';
import { CarteAccord } from '../conversations/CarteAccord';
import { ouvrirConversation } from '../conversations/conversations';

const REPONSES_MONTREES = 30;

export function PageAccords({ surPage }: { surPage: (page: PageNav) => void }) {
  const accords = useOuvertes((v) => v.accords);
  const attente = accords.filter((a) => a.statut === 'attente');
  const repondus = accords
    .filter((a) => a.statut !== 'attente')
    .slice(-REPONSES_MONTREES)
    .reverse();
  return (
    <CadrePage titre="Accords">
      {attente.length === 0 ? (
        <div class="carte rembourree aucun-accord">
          <span class="symbole-fait">
            <Logo cle="symbol-done" hauteur={30} />
          </span>
          <div>
            <p class="t-fort">Aucun accord en attente.</p>
            <p class="t-sub">
              {typo`Quand Qel voudra faire une action sensible, sa demande apparaîtra ici et dans la conversation.`}
            </p>
          </div>
        </div>
      ) : (
        <section aria-label="En attente">
          <h2 class="t-titre3 tete-section">
            {attente.length > 1 ? `${attente.length} accords attendus` : 'Votre accord est attendu'}
          </h2>
          {attente.map((a) => (
            <div key={a.id} class="section">
              <CarteAccord accord={a} />
              <button
                type="button"
                class="btn texte"
                onClick={() => {
                  ouvrirConversation(a.cleFil);
                  surPage('conversation');
                }}
              >
                Voir la conversation
              </button>
            </div>
          ))}
        </section>
      )}
      <div class="section">
        <ChoixModeAccords />
      </div>
      {repondus.length > 0 && (
        <section aria-label="Réponses récentes">
          <h2 class="t-titre3 tete-section">Réponses récentes</h2>
          <div class="reponses-accords">
            {repondus.map((a) => (
              <CarteAccord key={a.id} accord={a} compacte />
            ))}
          </div>
        </section>
      )}
    </CadrePage>
  );
}

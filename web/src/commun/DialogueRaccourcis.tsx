// The list of the window's keyboard shortcuts (F1, Ctrl+/). It opens at its top: the list, which scrolls between
// the title and "Fermer", takes the focus, and the arrow keys scroll it.
import { typo } from '../typo';
import { Dialogue } from './Dialogue';
import { groupesRaccourcis } from './raccourcis';

export function DialogueRaccourcis({ fermer }: { fermer: () => void }) {
  return (
    <Dialogue nom="Raccourcis clavier" fermer={fermer} classe="dialogue-raccourcis">
      <h2 class="t-titre2">Raccourcis clavier</h2>
      {/* A box that scrolls is a stop of the keyboard; named, it says what it holds. */}
      <div class="liste-raccourcis" tabIndex={0} role="group" aria-label="Liste des raccourcis">
        {groupesRaccourcis.map((g) => (
          <section key={g.titre} class="groupe-raccourcis">
            <h3 class="t-fort">{g.titre}</h3>
            <dl>
              {g.raccourcis.map((r) => (
                <div key={r.touches + r.action} class="raccourci">
                  <dt>
                    <kbd>{r.touches}</kbd>
                  </dt>
                  <dd>{typo`${r.action}`}</dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
      <div class="rangee-btn haut-18">
        <button type="button" class="btn principal" onClick={fermer}>
          Fermer
        </button>
      </div>
    </Dialogue>
  );
}

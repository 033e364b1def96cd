import { Icone } from '../composants';
import { useDepot } from '../depot';
import { fermerToast } from '../session';
import { typographier } from '../typo';

// Native error texts reach the toasts with ordinary spaces: they get their no-break spaces here.
// `enPlace`: the stack takes its own room at the bottom of the main column (above the composer on the
// conversation page) instead of floating over the corner, so that it never covers a control.
export function PileToasts({ enPlace = false }: { enPlace?: boolean }) {
  const toasts = useDepot((e) => e.toasts);
  return (
    <div class={enPlace ? 'toasts en-place' : 'toasts'} role="status" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} class={t.erreur ? 'toast erreur' : 'toast'}>
          <Icone nom={t.erreur ? 'circle-alert' : 'circle-check'} taille={18} />
          <span class="texte-toast">{typographier(t.texte)}</span>
          {t.action && (
            <button
              type="button"
              class="action-toast"
              onClick={() => {
                fermerToast(t.id);
                t.action!.faire();
              }}
            >
              {t.action.libelle}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

import './toasts.css';
import { useRef } from 'preact/hooks';
import { Icone } from '../composants';
import { useDepot } from '../depot';
import { fermerToast, reprendreToast, suspendreToast } from '../session';
import { typographier } from '../typo';
import { useFocusRetenu } from './focus';

// Native error texts reach the toasts with ordinary spaces: they get their no-break spaces here.
// `enPlace`: the stack takes its own room at the bottom of the main column (above the composer on the
// conversation page) instead of floating over the corner, so that it never covers a control.
// A toast with an action shows the time it has left, which stands still while the pointer is over it or the
// focus in it. When the toast that had the focus goes, the focus goes back where it came from.
export function PileToasts({ enPlace = false }: { enPlace?: boolean }) {
  const toasts = useDepot((e) => e.toasts);
  const pile = useRef<HTMLDivElement>(null);
  const provenance = useRef<HTMLElement | null>(null);
  useFocusRetenu(pile, () => (provenance.current?.isConnected ? provenance.current : null));
  return (
    <div
      ref={pile}
      class={enPlace ? 'toasts en-place' : 'toasts'}
      role="status"
      aria-live="polite"
      onFocusIn={(e) => {
        const avant = e.relatedTarget;
        if (avant instanceof HTMLElement && !e.currentTarget.contains(avant)) provenance.current = avant;
      }}
    >
      {toasts.map((t) => (
        <div
          key={t.id}
          class={`toast${t.erreur ? ' erreur' : ''}${t.pause ? ' en-pause' : ''}`}
          onMouseEnter={() => suspendreToast(t.id, 'survol')}
          onMouseLeave={() => reprendreToast(t.id, 'survol')}
          onFocusIn={() => suspendreToast(t.id, 'focus')}
          onFocusOut={(e) => {
            if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)))
              reprendreToast(t.id, 'focus');
          }}
        >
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
          {t.action && <span class="reste-toast" aria-hidden="true" style={{ animationDuration: `${t.duree}ms` }} />}
        </div>
      ))}
    </div>
  );
}

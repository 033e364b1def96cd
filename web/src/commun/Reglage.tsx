// The rows of a settings section, shared by the settings page and the sections its neighbours add.
import type { ComponentChildren } from 'preact';
import { useId } from 'preact/hooks';
import { Icone } from '../composants';

export function Section({ titre, children }: { titre: string; children: ComponentChildren }) {
  const id = useId();
  return (
    <section aria-labelledby={id}>
      <div class="tete-section">
        <h2 class="t-titre3" id={id}>
          {titre}
        </h2>
      </div>
      <div class="liste">{children}</div>
    </section>
  );
}

export interface ProprietesLigne {
  icone?: string;
  classeTuile?: string;
  titre: ComponentChildren;
  second?: ComponentChildren;
  selectionnable?: boolean;
  children?: ComponentChildren;
}

export function Ligne({ icone, classeTuile, titre, second, selectionnable, children }: ProprietesLigne) {
  return (
    <div class="reglage">
      {icone && (
        <span class={classeTuile ? `tuile ${classeTuile}` : 'tuile'}>
          <Icone nom={icone} taille={18} />
        </span>
      )}
      <div class="corps">
        <p class="t-fort">{titre}</p>
        {second !== undefined && second !== null && second !== false && (
          <div class={selectionnable ? 't-sub selectionnable' : 't-sub'}>{second}</div>
        )}
      </div>
      {children && <div class="rangee-btn">{children}</div>}
    </div>
  );
}

export interface ProprietesBascule {
  icone?: string;
  titre: string;
  second: string;
  actif: boolean;
  surChange: (actif: boolean) => void;
  libelle?: string;
}

// The whole row toggles the switch; its title names it, its second line describes it.
export function LigneBascule({ icone, titre, second, actif, surChange, libelle }: ProprietesBascule) {
  const id = useId();
  return (
    <label class="reglage bascule">
      {icone && (
        <span class="tuile">
          <Icone nom={icone} taille={18} />
        </span>
      )}
      <span class="corps">
        <span class="t-fort bloc" id={`${id}-t`}>
          {titre}
        </span>
        <span class="t-sub bloc" id={`${id}-s`}>
          {second}
        </span>
      </span>
      <input
        type="checkbox"
        role="switch"
        class="interrupteur"
        checked={actif}
        aria-label={libelle}
        aria-labelledby={libelle ? undefined : `${id}-t`}
        aria-describedby={`${id}-s`}
        onChange={(e) => {
          const voulu = e.currentTarget.checked;
          // The switch keeps showing the recorded value until the change comes back, so a refused change
          // cannot leave it showing what was not recorded.
          e.currentTarget.checked = actif;
          surChange(voulu);
        }}
      />
    </label>
  );
}

import { deplacerDansGroupe, tabulationRadio } from './clavier';

// One choice among a few, drawn as a row of buttons: a group of radios, one Tab stop (the checked one), moved and
// chosen with the arrow keys. `classe`: the group's look ("segmente", or "puces" for chips).
export interface ProprietesChoixBoutons<T extends string> {
  nom: string;
  options: readonly { id: T; libelle: string }[];
  valeur: T;
  surChoix: (id: T) => void;
  classe?: string;
  classeOption?: string;
}

export function ChoixBoutons<T extends string>({
  nom,
  options,
  valeur,
  surChoix,
  classe = 'segmente',
  classeOption,
}: ProprietesChoixBoutons<T>) {
  const aucun = !options.some((o) => o.id === valeur);
  return (
    <div class={classe} role="radiogroup" aria-label={nom} onKeyDown={deplacerDansGroupe}>
      {options.map((o, i) => (
        <button
          key={o.id}
          type="button"
          class={classeOption}
          role="radio"
          aria-checked={o.id === valeur}
          tabIndex={tabulationRadio(o.id === valeur, i === 0, aucun)}
          onClick={() => surChoix(o.id)}
        >
          {o.libelle}
        </button>
      ))}
    </div>
  );
}

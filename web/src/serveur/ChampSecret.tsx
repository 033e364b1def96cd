import { useEffect, useRef } from 'preact/hooks';

type ProprietesChampSecret = {
  id: string;
  libelle: string;
  valeur: string;
  changer: (valeur: string) => void;
  envoyer: () => void;
  aide: string;
  selectionnable?: boolean;
};

// A secret the server asks for, focused as soon as it shows: the autofocus attribute is honoured once per page at
// most, never for a field that appears later.
export function ChampSecret({ id, libelle, valeur, changer, envoyer, aide, selectionnable }: ProprietesChampSecret) {
  const champ = useRef<HTMLInputElement>(null);
  useEffect(() => champ.current?.focus(), []);
  return (
    <div class="champ">
      <label for={id}>{libelle}</label>
      <input
        ref={champ}
        id={id}
        class="saisie"
        type="password"
        value={valeur}
        onInput={(e) => changer(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && valeur !== '') envoyer();
        }}
      />
      <p class={selectionnable ? 'aide selectionnable' : 'aide'}>{aide}</p>
    </div>
  );
}

import { useEffect, useRef } from 'preact/hooks';

type ProprietesChampSecret = {
  id: string;
  libelle: string;
  valeur: string;
  changer: (valeur: string) => void;
  envoyer: () => void;
  aide: string;
  // The server refused the last one: the help says so.
  refuse?: boolean;
  selectionnable?: boolean;
};

// A secret the server asks for, focused as soon as it shows: the autofocus attribute is honoured once per page at
// most, never for a field that appears later.
export function ChampSecret({
  id,
  libelle,
  valeur,
  changer,
  envoyer,
  aide,
  refuse = false,
  selectionnable,
}: ProprietesChampSecret) {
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
        aria-invalid={refuse || undefined}
        aria-describedby={`${id}-aide`}
        value={valeur}
        onInput={(e) => changer(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && valeur !== '') envoyer();
        }}
      />
      <p id={`${id}-aide`} class={selectionnable ? 'aide selectionnable' : 'aide'}>
        {aide}
      </p>
    </div>
  );
}

import { useState } from 'preact/hooks';
import { DialogueRapport } from './DialogueRapport';
import type { EtapeRapport } from './rapports';

export interface ProprietesBoutonRapport {
  etape: EtapeRapport;
  message: string;
  installeur?: boolean;
  libelle?: string;
  className?: string;
}

// Placed wherever something failed: opens the report dialog for that step and message.
export function BoutonRapport({
  etape,
  message,
  installeur = false,
  libelle = 'Envoyer un rapport',
  className = 'btn texte petit',
}: ProprietesBoutonRapport) {
  const [ouvert, setOuvert] = useState(false);
  return (
    <>
      <button type="button" class={className} onClick={() => setOuvert(true)}>
        {libelle}
      </button>
      {ouvert && (
        <DialogueRapport etape={etape} message={message} installeur={installeur} surFermer={() => setOuvert(false)} />
      )}
    </>
  );
}

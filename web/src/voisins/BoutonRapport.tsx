export interface ProprietesBoutonRapport {
  etape: string;
  message: string;
  installeur?: boolean;
  libelle?: string;
  className?: string;
}

// Placeholder until problem reports exist: no button is offered.
export function BoutonRapport(_props: ProprietesBoutonRapport) {
  return null;
}

// Placeholder until read-aloud exists: nothing to read from.
export function BoutonLire(_props: { id: string; texte: string; genre: string }) {
  return null;
}

// Placeholder until the server line is written.
export function SousTitreServeur() {
  return null;
}

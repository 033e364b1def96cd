// Placeholder until the settings section "Voix" is written.
export function ReglagesVoix() {
  return null;
}

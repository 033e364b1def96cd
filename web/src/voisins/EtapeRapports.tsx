// Placeholder until the onboarding step of the automatic-report consent is written.
export function EtapeRapports(_props: { surSuite: () => void }) {
  return null;
}

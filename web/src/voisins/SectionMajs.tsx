// Placeholder until the settings section "Mises à jour" is written.
export function SectionMajs() {
  return null;
}

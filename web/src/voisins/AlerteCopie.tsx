// Placeholder until the damaged-copy banner is written.
export function AlerteCopie() {
  return null;
}

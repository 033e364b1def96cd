// Placeholder until the banner of an unreachable server is written.
export function BandeauServeur() {
  return null;
}

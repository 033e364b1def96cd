// Placeholder until updates exist: there is nothing to offer.
export function BandeauMaj() {
  return null;
}

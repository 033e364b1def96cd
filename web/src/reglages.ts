// The application's own preferences as the page edits them; the native side keeps the file.
import { reglagesParDefaut } from './commandes.gen';
import type { Reglages, Theme } from './types';

// The defaults are declared with the record in the command description.
export { reglagesParDefaut };

// A missing or partial record leaves the other preferences at their defaults.
export function fusionnerReglages(lus: Partial<Reglages> | null | undefined): Reglages {
  return { ...reglagesParDefaut, ...(lus ?? {}) };
}

export const themeSombre = (theme: Theme, systemeSombre: boolean) =>
  theme === 'sombre' || (theme === 'systeme' && systemeSombre);

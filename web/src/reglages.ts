// The application's own preferences as the page edits them; the native side keeps the file.
import type { Reglages } from './types';

export const reglagesParDefaut: Readonly<Reglages> = {
  theme: 'systeme',
  reduireAnimations: false,
  garderActif: false,
  notifications: true,
  parcoursTermine: false,
  voixSource: 'qel',
  voixVitesse: 1,
  voixAuto: false,
  majAuto: true,
};

// A missing or partial record leaves the other preferences at their defaults.
export function fusionnerReglages(lus: Partial<Reglages> | null | undefined): Reglages {
  return { ...reglagesParDefaut, ...(lus ?? {}) };
}

export const themeSombre = (theme: string, systemeSombre: boolean) =>
  theme === 'sombre' || (theme === 'systeme' && systemeSombre);

// The bridge that the page's `obtenirPont` hands out under test: the shared set-up (test/preparation.ts) puts
// this in its place for every test file, and each file says which bridge its screens get. Every file has its
// own modules, so one file's bridge never reaches another.
import type { Pont } from '../pont';

let courant: Pont | Promise<Pont> | null = null;

// A promise that never settles keeps the page on its splash.
export function utiliserPont(pont: Pont | Promise<Pont> | null): void {
  courant = pont;
}

export const pontUtilise = <P extends Pont = Pont>(): P => courant as P;

export const obtenirPontCourant = (): Promise<Pont> => Promise.resolve(courant as Pont);

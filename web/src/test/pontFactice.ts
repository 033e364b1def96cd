// A bridge for tests: every command answers what the test gives it, typed as the contract types its answer,
// events are pushed by hand, each through the subscription that receives it and with that subscription's payload
// type.
import { vi } from 'vitest';
import { reglagesParDefaut } from '../commandes.gen';
import { ABONNEMENTS, type ChargesAbonnements, type Pont } from '../pont';
import type { EtatPasserelle, EtatQel, Reglages } from '../types';

export function passerelle(statut: EtatPasserelle['statut'], modif: Partial<EtatPasserelle> = {}): EtatPasserelle {
  return { statut, port: 8642, gereeParApp: true, message: null, ...modif };
}

export function etatQel(modif: Partial<EtatQel> = {}): EtatQel {
  return {
    plateforme: 'linux',
    versionApp: '0.1.5',
    installe: true,
    installationIncomplete: null,
    versionQel: '1.2.0',
    lanceur: '/home/u/.local/bin/qel',
    qelHome: '~/.qel',
    configure: true,
    modele: { fournisseur: 'openrouter', modele: 'modele-test', baseUrl: null, cleRenseignee: true },
    modeAccords: 'manual',
    passerelle: passerelle('prete'),
    premierLancement: false,
    installationPossible: true,
    raisonInstallationImpossible: null,
    rapportsAutomatiques: null,
    connexion: { mode: 'local', libelle: null, nom: null, versionServeur: null, trousseau: true },
    copieAbimee: null,
    generation: 1,
    ...modif,
  };
}

// The settings as the program answers them: every key, these changed.
export const reglagesLus = (modif: Partial<Reglages> = {}): Reglages => ({ ...reglagesParDefaut, ...modif });

export type Abonnement = keyof ChargesAbonnements;

type Methode = Exclude<keyof Pont, Abonnement>;
type Reponse<M extends Methode> = Awaited<ReturnType<Pont[M]>>;
// What a command answers: its answer as the contract types it, or a function of the call's arguments giving it
// (a promise the test holds, a rejection).
export type ReponsesFactices = {
  [M in Methode]?: Reponse<M> | ((...args: Parameters<Pont[M]>) => Reponse<M> | Promise<Reponse<M>>);
};

export type PontFactice = Pont & {
  emettre<A extends Abonnement>(abonnement: A, charge: ChargesAbonnements[A]): void;
  abonnes(abonnement: Abonnement): number;
};

export function pontFactice(reponses: ReponsesFactices = {}): PontFactice {
  const ecoutes = new Map<Abonnement, Set<(charge: unknown) => void>>();
  const abonner = (abonnement: Abonnement) =>
    vi.fn(async (rappel: (charge: unknown) => void) => {
      if (!ecoutes.has(abonnement)) ecoutes.set(abonnement, new Set());
      ecoutes.get(abonnement)!.add(rappel);
      return () => ecoutes.get(abonnement)!.delete(rappel);
    });
  const pont: Record<string, unknown> = {
    ...Object.fromEntries(Object.keys(ABONNEMENTS).map((a) => [a, abonner(a as Abonnement)])),
    emettre(abonnement: Abonnement, charge: unknown) {
      for (const r of ecoutes.get(abonnement) ?? []) r(charge);
    },
    abonnes: (abonnement: Abonnement) => ecoutes.get(abonnement)?.size ?? 0,
  };
  const defauts: ReponsesFactices = {
    etat: etatQel(),
    reglages: reglagesParDefaut,
    journal: [],
    conversations: [],
    ...reponses,
  };
  return new Proxy(pont, {
    get(cible, cle: string | symbol) {
      // Not a thenable: awaiting the bridge must give the bridge itself.
      if (typeof cle === 'symbol' || cle === 'then') return undefined;
      if (!(cle in cible)) {
        const r: unknown = defauts[cle as Methode];
        cible[cle] = vi.fn(async (...args: unknown[]) =>
          typeof r === 'function' ? (r as (...a: unknown[]) => unknown)(...args) : (r ?? null),
        );
      }
      return cible[cle];
    },
  }) as unknown as PontFactice;
}

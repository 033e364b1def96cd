// A bridge for tests: every command answers what the test gives it, events are pushed by hand.
import { vi } from 'vitest';
import { EVENEMENTS, type Pont } from '../pont';
import type { EtatPasserelle, EtatQel } from '../types';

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
    ...modif,
  };
}

export type PontFactice = Pont & {
  emettre(nom: string, charge: unknown): void;
  abonnes(nom: string): number;
};

export function pontFactice(reponses: Partial<Record<keyof Pont, unknown>> = {}): PontFactice {
  const ecoutes = new Map<string, Set<(charge: unknown) => void>>();
  const abonner = (nom: string) =>
    vi.fn(async (rappel: (charge: unknown) => void) => {
      if (!ecoutes.has(nom)) ecoutes.set(nom, new Set());
      ecoutes.get(nom)!.add(rappel);
      return () => ecoutes.get(nom)!.delete(rappel);
    });
  const pont: Record<string, unknown> = {
    surEtat: abonner(EVENEMENTS.ETAT),
    surEvenement: abonner(EVENEMENTS.EVENEMENT),
    surInstallation: abonner(EVENEMENTS.INSTALLATION),
    surMajApp: abonner(EVENEMENTS.MAJ_APP),
    emettre(nom: string, charge: unknown) {
      for (const r of ecoutes.get(nom) ?? []) r(charge);
    },
    abonnes: (nom: string) => ecoutes.get(nom)?.size ?? 0,
  };
  const defauts: Partial<Record<keyof Pont, unknown>> = {
    etat: etatQel(),
    reglages: {},
    journal: [],
    conversations: [],
    ...reponses,
  };
  return new Proxy(pont, {
    get(cible, cle: string | symbol) {
      // Not a thenable: awaiting the bridge must give the bridge itself.
      if (typeof cle === 'symbol' || cle === 'then') return undefined;
      if (!(cle in cible)) {
        const r = defauts[cle as keyof Pont];
        cible[cle] = vi.fn(async () => (typeof r === 'function' ? r() : (r ?? null)));
      }
      return cible[cle];
    },
  }) as unknown as PontFactice;
}

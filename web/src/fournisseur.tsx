import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { definirPuitsJournal, remplacerJournal } from './depot';
import { obtenirPont, texteErreur, type FinAbonnement, type Pont } from './pont';
import { PileToasts } from './racine/PileToasts';
import { creerFileToasts, type FileToasts, type OptionsToast, type Toast } from './toasts';
import { debut, typo } from './typo';
import type { EtatQel, Reglages } from './types';
import { appliquerEvenement } from './voisins/appliquerEvenement';
import { definirSurAccordDemande } from './voisins/conversations';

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

export interface ContexteQel {
  p: Pont;
  etat: EtatQel;
  reglages: Reglages;
  rafraichir(): Promise<EtatQel>;
  definirEtat(etat: EtatQel): void;
  changerReglages(changements: Partial<Reglages>): Promise<void>;
  toast(texte: string, erreur?: boolean, options?: OptionsToast): number;
  fermerToast(id: number): void;
  toasts: readonly Toast[];
  sombre: boolean;
  reduire: boolean;
}

const Contexte = createContext<ContexteQel | null>(null);

export function useQel(): ContexteQel {
  const valeur = useContext(Contexte);
  if (!valeur) throw new Error('useQel hors du fournisseur');
  return valeur;
}

export function correspondMedia(requete: string): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(requete).matches;
}

export function fusionnerReglages(lus: Partial<Reglages> | null | undefined): Reglages {
  return { ...reglagesParDefaut, ...(lus ?? {}) };
}

export const themeSombre = (theme: string, systemeSombre: boolean) =>
  theme === 'sombre' || (theme === 'systeme' && systemeSombre);

const MEDIA_SOMBRE = '(prefers-color-scheme: dark)';
const MEDIA_REDUIT = '(prefers-reduced-motion: reduce)';

function useMedia(requete: string): boolean {
  const [vrai, setVrai] = useState(() => correspondMedia(requete));
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const liste = window.matchMedia(requete);
    const suivre = () => setVrai(liste.matches);
    suivre();
    liste.addEventListener('change', suivre);
    return () => liste.removeEventListener('change', suivre);
  }, [requete]);
  return vrai;
}

// Several consecutive reads are needed only when snapshots keep arriving meanwhile.
const LECTURES_ETAT = 3;

interface Pret {
  p: Pont;
  etat: EtatQel;
}

export function FournisseurQel({ children, chargement }: { children: ComponentChildren; chargement: ComponentChildren }) {
  const [pret, setPret] = useState<Pret | null>(null);
  const [reglages, setReglages] = useState<Reglages>(reglagesParDefaut);
  const [toasts, setToasts] = useState<readonly Toast[]>([]);
  const file = useRef<FileToasts | null>(null);
  file.current ??= creerFileToasts(setToasts);
  const reglagesCourants = useRef(reglages);
  const ecritures = useRef<Promise<unknown>>(Promise.resolve());

  const toast = useCallback(
    (texte: string, erreur = false, options: OptionsToast = {}) => file.current!.ajouter(texte, erreur, options),
    [],
  );
  const fermerToast = useCallback((id: number) => file.current!.fermer(id), []);
  useEffect(() => () => file.current?.arreter(), []);

  useEffect(() => {
    let fini = false;
    const fins: FinAbonnement[] = [];
    const garder = (fin: FinAbonnement) => (fini ? fin() : fins.push(fin));

    (async () => {
      const p = await obtenirPont();
      // Subscribed before the first read so that no snapshot pushed meanwhile is lost.
      let dernier: EtatQel | null = null;
      let recus = 0;
      let actif = false;
      garder(
        await p.surEtat((etat) => {
          recus += 1;
          dernier = etat;
          if (actif) setPret((avant) => avant && { ...avant, etat });
        }),
      );
      if (fini) return;
      // A read that overlapped a pushed snapshot may be older than it: read again.
      const lireEtat = async () => {
        for (let i = 0; i < LECTURES_ETAT; i++) {
          const avant = recus;
          const lu = await p.etat();
          if (recus === avant) {
            dernier = lu;
            return;
          }
        }
      };
      const [, lus, entrees] = await Promise.all([
        lireEtat(),
        p.reglages().catch(() => null),
        p.journal(1500).catch(() => []),
      ]);
      if (fini) return;
      remplacerJournal(Array.isArray(entrees) ? entrees : []);
      definirPuitsJournal((entree) => {
        p.ajouterJournal(entree).catch(() => {});
      });
      garder(await p.surEvenement(appliquerEvenement));
      if (fini) return;
      const fusion = fusionnerReglages(lus);
      reglagesCourants.current = fusion;
      setReglages(fusion);
      actif = true;
      setPret({ p, etat: dernier! });
    })().catch((erreur: unknown) => {
      if (fini) return;
      console.error(erreur);
      toast(typo`Qel Doveroz n’a pas pu démarrer : ${texteErreur(erreur)}`, true);
    });

    return () => {
      fini = true;
      for (const fin of fins) fin();
    };
  }, [toast]);

  // Theme and motion, on the root element only.
  const systemeSombre = useMedia(MEDIA_SOMBRE);
  const systemeReduit = useMedia(MEDIA_REDUIT);
  const sombre = themeSombre(reglages.theme, systemeSombre);
  const reduire = reglages.reduireAnimations || systemeReduit;
  useEffect(() => {
    const racine = document.documentElement;
    racine.setAttribute('data-theme', sombre ? 'dark' : 'light');
    racine.classList.toggle('rm', reduire);
  }, [sombre, reduire]);
  const plateforme = pret?.etat.plateforme;
  useEffect(() => {
    if (plateforme) document.documentElement.classList.toggle('macos', plateforme === 'macos');
  }, [plateforme]);

  const p = pret?.p;

  // Approval requests become desktop notifications while the window is in the background.
  const notifications = reglages.notifications;
  useEffect(() => {
    if (!p) return;
    definirSurAccordDemande((accord) => {
      if (!notifications || document.hasFocus()) return;
      const corps = accord.commande ? debut(accord.commande, 120) : accord.description;
      p.notifier('Votre accord est attendu', `Qel veut exécuter : ${corps}`).catch(() => {});
    });
    return () => definirSurAccordDemande(null);
  }, [p, notifications]);

  // Page errors are reported to the native side, which queues an automatic report when allowed.
  useEffect(() => {
    if (!p) return;
    const signaler = (message: string, pile: string | null) => {
      if (/ResizeObserver loop/i.test(message)) return;
      p.signalerErreurInterface(debut(message, 300), pile).catch(() => {});
    };
    const surErreur = (ev: ErrorEvent) => {
      const message = ev.message || String(ev.error);
      const pile = (ev.error as { stack?: unknown } | null)?.stack;
      signaler(message, typeof pile === 'string' && pile ? pile : `${ev.filename}:${ev.lineno}:${ev.colno}`);
    };
    const surRejet = (ev: PromiseRejectionEvent) => {
      const pile = (ev.reason as { stack?: unknown } | null)?.stack;
      signaler(`Promesse rejetée : ${texteErreur(ev.reason)}`, typeof pile === 'string' && pile ? pile : null);
    };
    window.addEventListener('error', surErreur);
    window.addEventListener('unhandledrejection', surRejet);
    return () => {
      window.removeEventListener('error', surErreur);
      window.removeEventListener('unhandledrejection', surRejet);
    };
  }, [p]);

  const definirEtat = useCallback((etat: EtatQel) => setPret((avant) => avant && { ...avant, etat }), []);

  const rafraichir = useCallback(async () => {
    const etat = await p!.etat();
    definirEtat(etat);
    return etat;
  }, [p, definirEtat]);

  // Writes leave one after another, so the newest choice is the one that stays on disk.
  const changerReglages = useCallback(
    (changements: Partial<Reglages>) => {
      const fusion = { ...reglagesCourants.current, ...changements };
      reglagesCourants.current = fusion;
      setReglages(fusion);
      const ecriture = ecritures.current.then(() => p!.ecrireReglages(fusion));
      ecritures.current = ecriture.catch(() => {});
      return ecriture.then(() => {});
    },
    [p],
  );

  const valeur = useMemo<ContexteQel | null>(
    () =>
      pret && {
        p: pret.p,
        etat: pret.etat,
        reglages,
        rafraichir,
        definirEtat,
        changerReglages,
        toast,
        fermerToast,
        toasts,
        sombre,
        reduire,
      },
    [pret, reglages, rafraichir, definirEtat, changerReglages, toast, fermerToast, toasts, sombre, reduire],
  );

  if (!valeur) {
    return (
      <>
        {chargement}
        <PileToasts toasts={toasts} fermer={fermerToast} />
      </>
    );
  }
  return <Contexte.Provider value={valeur}>{children}</Contexte.Provider>;
}

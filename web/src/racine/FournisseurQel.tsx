import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect } from 'preact/hooks';
import { PileToasts } from '../commun/PileToasts';
import { definirPuitsJournal, remplacerJournal, useDepot } from '../depot';
import { obtenirPont, texteErreur, type FinAbonnement, type Pont } from '../pont';
import { fusionnerReglages } from '../reglages';
import {
  animationsReduites,
  definirEtat,
  definirSysteme,
  fermerSession,
  ouvrirSession,
  pageSombre,
  toast,
} from '../session';
import { citer, debut, typo } from '../typo';
import type { EtatQel } from '../types';
import { recevoirEvenement } from '../conversations/appliquerEvenement';
import { definirSurAccordDemande } from '../conversations/conversations';

// Several consecutive reads are needed only when snapshots keep arriving meanwhile.
const LECTURES_ETAT = 3;

// Subscribes before the first read so that no snapshot pushed meanwhile is lost, then reads the snapshot,
// the settings and the journal and opens the session with them in one change.
async function demarrer(garder: (fin: FinAbonnement) => void, fini: () => boolean): Promise<void> {
  const p = await obtenirPont();
  let dernier: EtatQel | null = null;
  let recus = 0;
  let ouverte = false;
  garder(
    await p.surEtat((etat) => {
      recus += 1;
      dernier = etat;
      if (ouverte) definirEtat(etat);
    }),
  );
  if (fini()) return;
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
  if (fini()) return;
  remplacerJournal(Array.isArray(entrees) ? entrees : []);
  definirPuitsJournal((entree) => {
    p.ajouterJournal(entree).catch(() => {});
  });
  garder(await p.surEvenement(recevoirEvenement));
  if (fini()) return;
  ouverte = true;
  ouvrirSession(p, dernier!, fusionnerReglages(lus));
}

// A layout effect: its cleanup runs as the provider unmounts, not after the next paint, so that a provider
// mounted next never finds the previous one's session still open.
function useDemarrage(): void {
  useLayoutEffect(() => {
    let fini = false;
    const fins: FinAbonnement[] = [];
    const garder = (fin: FinAbonnement) => (fini ? fin() : fins.push(fin));
    demarrer(garder, () => fini).catch((erreur: unknown) => {
      if (fini) return;
      console.error(erreur);
      toast(typo`Qel Doveroz n’a pas pu démarrer : ${citer(texteErreur(erreur))}`, true);
    });
    return () => {
      fini = true;
      for (const fin of fins) fin();
      fermerSession();
    };
  }, []);
}

const MEDIA_SOMBRE = '(prefers-color-scheme: dark)';
const MEDIA_REDUIT = '(prefers-reduced-motion: reduce)';

// Whether the page's media query matches; false where there is no window to ask.
export function correspondMedia(requete: string): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(requete).matches;
}

function useMedia(requete: string, suivre: (vrai: boolean) => void): void {
  useLayoutEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const liste = window.matchMedia(requete);
    const changer = () => suivre(correspondMedia(requete));
    changer();
    liste.addEventListener('change', changer);
    return () => liste.removeEventListener('change', changer);
  }, [requete]);
}

// Theme, motion and platform, on the root element only; set before the first paint, so that the page never
// shows the wrong theme for a frame.
function useApparence(): void {
  useMedia(MEDIA_SOMBRE, (systemeSombre) => definirSysteme({ systemeSombre }));
  useMedia(MEDIA_REDUIT, (systemeReduit) => definirSysteme({ systemeReduit }));
  const sombre = useDepot(pageSombre);
  const reduire = useDepot(animationsReduites);
  useLayoutEffect(() => {
    const racine = document.documentElement;
    racine.setAttribute('data-theme', sombre ? 'dark' : 'light');
    racine.classList.toggle('rm', reduire);
  }, [sombre, reduire]);
  const plateforme = useDepot((e) => e.qel?.plateforme);
  useLayoutEffect(() => {
    if (plateforme) document.documentElement.classList.toggle('macos', plateforme === 'macos');
  }, [plateforme]);
}

// Approval requests become desktop notifications while the window is in the background.
function useNotificationsAccords(p: Pont | null): void {
  const notifications = useDepot((e) => e.reglages.notifications);
  useEffect(() => {
    if (!p) return;
    definirSurAccordDemande((accord) => {
      if (!notifications || document.hasFocus()) return;
      const corps = accord.commande ? debut(accord.commande, 120) : accord.description;
      p.notifier('Votre accord est attendu', `Qel veut exécuter : ${corps}`).catch(() => {});
    });
    return () => definirSurAccordDemande(null);
  }, [p, notifications]);
}

const pileOuNull = (pile: unknown) => (typeof pile === 'string' && pile ? pile : null);

// Page errors are reported to the native side, which queues an automatic report when allowed.
function useSignalementErreurs(p: Pont | null): void {
  useEffect(() => {
    if (!p) return;
    const signaler = (message: string, pile: string | null) => {
      if (/ResizeObserver loop/i.test(message)) return;
      p.signalerErreurInterface(debut(message, 300), pile).catch(() => {});
    };
    const surErreur = (ev: ErrorEvent) => {
      const message = ev.message || String(ev.error);
      const pile = pileOuNull((ev.error as { stack?: unknown } | null)?.stack);
      signaler(message, pile ?? `${ev.filename}:${ev.lineno}:${ev.colno}`);
    };
    const surRejet = (ev: PromiseRejectionEvent) => {
      const pile = pileOuNull((ev.reason as { stack?: unknown } | null)?.stack);
      signaler(`Promesse rejetée : ${texteErreur(ev.reason)}`, pile);
    };
    window.addEventListener('error', surErreur);
    window.addEventListener('unhandledrejection', surRejet);
    return () => {
      window.removeEventListener('error', surErreur);
      window.removeEventListener('unhandledrejection', surRejet);
    };
  }, [p]);
}

interface ProprietesFournisseur {
  children: ComponentChildren;
  chargement: ComponentChildren;
}

export function FournisseurQel({ children, chargement }: ProprietesFournisseur) {
  useDemarrage();
  useApparence();
  const p = useDepot((e) => e.pont);
  useNotificationsAccords(p);
  useSignalementErreurs(p);
  if (!p) {
    return (
      <>
        {chargement}
        <PileToasts />
      </>
    );
  }
  return <>{children}</>;
}

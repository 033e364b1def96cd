import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { PileToasts } from '../commun/PileToasts';
import { useDepot } from '../depot';
import type { Tache } from '../conversations/formes';
import { useOuvertes } from '../conversations/ouvertes';
import { texteErreur, type FinAbonnement } from '../pont';
import { animationsReduites, definirSysteme, fermerSession, pageSombre, sessionOuverte, toast } from '../session';
import { citer, debut, typo } from '../typo';
import { definirSurAccordDemande } from '../conversations/conversations';
import { MOTS_FIN, tacheEnCours, type FinTache } from '../conversations/taches';
import { demarrer, notifierAccordDemande, notifierFinTache, signalerErreurPage } from './ouverture';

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
function useNotificationsAccords(ouverte: boolean): void {
  const notifications = useDepot((e) => e.reglages.notifications);
  useEffect(() => {
    if (!ouverte) return;
    definirSurAccordDemande((accord) => {
      if (!notifications || document.hasFocus()) return;
      const corps = accord.commande ? debut(accord.commande, 120) : accord.description;
      notifierAccordDemande(corps, accord.id);
    });
    return () => definirSurAccordDemande(null);
  }, [ouverte, notifications]);
}

// What a task's end says on the desktop, in the thread's words; nothing for a stop this window asked for.
export function notificationFin(t: Tache): { titre: string; corps: string } | null {
  if (tacheEnCours(t) || !Object.hasOwn(MOTS_FIN, t.statut)) return null;
  if (t.statut === 'arretee' && t.arretDemande) return null;
  const titre = MOTS_FIN[t.statut as FinTache].resume;
  const corps = t.demande ? typo`Votre demande : « ${debut(t.demande, 120)} »` : 'Qel a répondu.';
  return { titre, corps };
}

// A task that ends while the window is not in front is told on the desktop (done, failed, stopped by the
// gateway), under the same setting as the approvals.
function useNotificationsFins(ouverte: boolean): void {
  const notifications = useDepot((e) => e.reglages.notifications);
  const taches = useOuvertes((v) => v.taches);
  const enCours = useRef(new Set<string>());
  useEffect(() => {
    const vues = enCours.current;
    for (const t of Object.values(taches)) {
      if (tacheEnCours(t)) {
        vues.add(t.runId);
        continue;
      }
      if (!vues.delete(t.runId)) continue;
      const n = notificationFin(t);
      if (n && ouverte && notifications && !document.hasFocus()) notifierFinTache(n.titre, n.corps, t.cleFil);
    }
  }, [taches, ouverte, notifications]);
}

const pileOuNull = (pile: unknown) => (typeof pile === 'string' && pile ? pile : null);

// Page errors are reported to the native side, which queues an automatic report when allowed.
function useSignalementErreurs(ouverte: boolean): void {
  useEffect(() => {
    if (!ouverte) return;
    const signaler = (message: string, pile: string | null) => {
      if (/ResizeObserver loop/i.test(message)) return;
      signalerErreurPage(debut(message, 300), pile);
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
  }, [ouverte]);
}

interface ProprietesFournisseur {
  children: ComponentChildren;
  chargement: ComponentChildren;
}

export function FournisseurQel({ children, chargement }: ProprietesFournisseur) {
  useDemarrage();
  useApparence();
  const ouverte = useDepot(sessionOuverte);
  useNotificationsAccords(ouverte);
  useNotificationsFins(ouverte);
  useSignalementErreurs(ouverte);
  if (!ouverte) {
    return (
      <>
        {chargement}
        <PileToasts />
      </>
    );
  }
  return <>{children}</>;
}

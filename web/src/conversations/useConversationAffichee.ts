// The conversation page's own hooks: reading the thread on screen, the composer's sends, the approval that brings
// the thread down to its card. What they do for the conversation goes through its controller.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useDepot } from '../depot';
import type { Tache } from './formes';
import { controleur, controleurCourant, type LectureFil, type StatutConversation } from './controleur';
import { conversationCourante, derniereTache, statutDe, useConversationCourante } from './ouvertes';
import { useParImage } from './useParImage';

const DELAI_ACCORD_MS = 60;

// The conversation on screen's last run, as the thread follows it (once a frame), and its status.
export function useStatutAffiche(): { tache: Tache | undefined; statut: StatutConversation } {
  const tache = useParImage(conversationCourante, derniereTache);
  return {
    tache,
    statut: statutDe(
      tache,
      useConversationCourante((e) => e.envoi),
    ),
  };
}

// A stored conversation's messages, read once Qel is ready; how the last reading of the conversation on
// screen ended, when it did not succeed. A failure in one generation says nothing of the next: the same
// conversation carried into another start of the gateway is read again there.
export function useLectureFil(courant: string, pret: boolean, nonLue: boolean, surDisparue?: (id: string) => void) {
  const [echec, setEchec] = useState<{ cleFil: string; generation: number; lecture: LectureFil } | null>(null);
  const generation = useDepot((e) => e.generation ?? 0);
  const sienne = echec !== null && echec.cleFil === courant && echec.generation === generation;
  const lire = () => {
    const cleFil = courant;
    void controleur(generation, cleFil)
      .lire()
      ?.then((lecture) => {
        setEchec(lecture.issue === 'lu' ? null : { cleFil, generation, lecture });
        if (lecture.issue === 'disparue') surDisparue?.(cleFil);
      });
  };
  // Asked for as soon as the page is drawn, not after the frame that shows the wait.
  useLayoutEffect(() => {
    if (pret && nonLue && !sienne) lire();
  }, [courant, pret, nonLue, generation]);
  return { lecture: sienne ? echec.lecture : null, lire };
}

// The composer's text and what sends it: what the user typed goes back to the composer when the gateway refused
// it, unless they moved on meanwhile.
export function useEnvoi(courant: string) {
  const [texte, setTexte] = useState('');
  const courantVu = useRef(courant);
  courantVu.current = courant;
  const texteVu = useRef(texte);
  texteVu.current = texte;
  const rendreSiRefusee = (envoi: Promise<boolean>, cleFil: string, demande: string) => {
    void envoi.then((transmise) => {
      if (!transmise && courantVu.current === cleFil && texteVu.current.trim() === '') setTexte(demande);
    });
  };
  const reessayer = useCallback((id: string, demande: string) => {
    if (texteVu.current.trim() === demande) setTexte('');
    rendreSiRefusee(controleurCourant().relancer(id, demande), courantVu.current, demande);
  }, []);
  const envoyer = (demande: string) => {
    setTexte('');
    rendreSiRefusee(controleurCourant().envoyer(demande), courant, demande);
  };
  return { texte, setTexte, reessayer, envoyer };
}

// The lens folds itself when an approval is asked, and the thread goes down to its card.
export function useDescenteAccord(tache: Tache | undefined, setDeplie: (v: boolean) => void, descendre: () => void) {
  const statutTache = tache?.statut;
  useEffect(() => {
    if (statutTache !== 'attente') return;
    setDeplie(false);
    const minuteur = setTimeout(descendre, DELAI_ACCORD_MS);
    return () => clearTimeout(minuteur);
  }, [statutTache, tache?.runId]);
}

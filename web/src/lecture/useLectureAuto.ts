// Answers that finish while the page is open are read aloud when the setting asks for it; those already finished
// when it opened, or while the setting was off, never are.
// The tasks are followed without drawing: the window that holds this hook is not drawn again at each task change.
import { useRef } from 'preact/hooks';
import { depot, useSuiviDepot, type EtatDepot } from '../depot';
import { useLire } from './lecture';

const terminees = (taches: EtatDepot['taches']) => Object.entries(taches).filter(([, t]) => t.statut === 'terminee');

export function useLectureAuto(): void {
  const lire = useLire();
  const vues = useRef<Set<string> | null>(null);
  vues.current ??= new Set(terminees(depot.lire().taches).map(([runId]) => runId));
  useSuiviDepot(
    (e) => e.taches,
    (taches) => {
      const lues = vues.current!;
      const { reglages, fils } = depot.lire();
      for (const [runId, tache] of terminees(taches)) {
        if (lues.has(runId)) continue;
        lues.add(runId);
        const { qelMsgId, cleFil } = tache;
        if (!reglages.voixAuto || typeof qelMsgId !== 'string' || typeof cleFil !== 'string') continue;
        const element = fils[cleFil]?.find((el) => el.id === qelMsgId);
        if (element?.type === 'qel' && typeof element.texte === 'string' && element.texte.trim() !== '')
          lire(qelMsgId, element.texte, 'reponse');
      }
    },
  );
}

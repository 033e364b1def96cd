// Answers that finish while the page is open are read aloud when the setting asks for it; those already finished
// when it opened, or while the setting was off, never are.
import { useEffect, useRef } from 'preact/hooks';
import { depot, useDepot } from '../depot';
import { useLire } from './lecture';

export function useLectureAuto(): void {
  const taches = useDepot((e) => e.taches);
  const voixAuto = useDepot((e) => e.reglages.voixAuto);
  const lire = useLire();
  const vues = useRef<Set<string> | null>(null);
  useEffect(() => {
    const terminees = Object.entries(taches).filter(([, t]) => t.statut === 'terminee');
    if (vues.current === null) {
      vues.current = new Set(terminees.map(([runId]) => runId));
      return;
    }
    for (const [runId, tache] of terminees) {
      if (vues.current.has(runId)) continue;
      vues.current.add(runId);
      const { qelMsgId, cleFil } = tache;
      if (!voixAuto || typeof qelMsgId !== 'string' || typeof cleFil !== 'string') continue;
      const element = depot.lire().fils[cleFil]?.find((el) => el.id === qelMsgId);
      if (element?.type === 'qel' && typeof element.texte === 'string' && element.texte.trim() !== '')
        lire(qelMsgId, element.texte, 'reponse');
    }
  }, [taches]);
}

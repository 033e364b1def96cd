// Answers that finish while the page is open are read aloud when the setting asks for it; those already finished
// when it opened, or while the setting was off, never are.
// The tasks are followed without drawing: the window that holds this hook is not drawn again at each task change.
import { useRef } from 'preact/hooks';
import { useSuivi } from '../magasin';
import { depot } from '../depot';
import { useLire } from '../lecture/lecture';
import { ouverteDeTache, vueOuvertes, type VueOuvertes } from './ouvertes';

const terminees = (taches: VueOuvertes['taches']) => Object.entries(taches).filter(([, t]) => t.statut === 'terminee');

export function useLectureAuto(): void {
  const lire = useLire();
  const vues = useRef<Set<string> | null>(null);
  vues.current ??= new Set(terminees(vueOuvertes.lire().taches).map(([runId]) => runId));
  useSuivi(
    vueOuvertes,
    (v) => v.taches,
    (taches) => {
      const lues = vues.current!;
      const { reglages } = depot.lire();
      for (const [runId, tache] of terminees(taches)) {
        if (lues.has(runId)) continue;
        lues.add(runId);
        const { qelMsgId } = tache;
        if (!reglages.voixAuto || typeof qelMsgId !== 'string') continue;
        const element = ouverteDeTache(runId)
          ?.etat()
          .fil?.find((el) => el.id === qelMsgId);
        if (element?.type === 'qel' && typeof element.texte === 'string' && element.texte.trim() !== '')
          lire(qelMsgId, element.texte, 'reponse');
      }
    },
  );
}

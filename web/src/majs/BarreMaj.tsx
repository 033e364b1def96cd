import { pourcentage, type ProgressionMaj } from './etatMaj';

// The application update's progress: indeterminate while the size is unknown and while the image is replaced.
export function BarreMaj({ installation }: { installation: ProgressionMaj | null }) {
  const pct = pourcentage(installation);
  const indeterminee = pct === null || installation?.etape === 'installation';
  return (
    <div
      class={`${indeterminee ? 'progression indeterminee' : 'progression'} haut-10`}
      role="progressbar"
      aria-label="Mise à jour de Qel Doveroz"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={pct ?? undefined}
    >
      <span style={{ width: pct === null ? '30%' : `${Math.max(4, pct)}%` }} />
    </div>
  );
}

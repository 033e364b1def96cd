import { TACHE_EN_COURS, ouvrirDialogueMajQel } from './etatMaj';

/** Opens the assistant's update dialog; waits while a task runs. */
export function BoutonMajQel({ tache }: { tache: boolean }) {
  return (
    <button
      type="button"
      class="btn principal petit"
      disabled={tache}
      title={tache ? TACHE_EN_COURS : undefined}
      onClick={() => ouvrirDialogueMajQel(true)}
    >
      Mettre à jour
    </button>
  );
}

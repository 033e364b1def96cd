// Restarting or stopping Qel cuts short the tasks it is running: the user hears so, and how many, before it is done.
import { useState } from 'preact/hooks';
import { Dialogue } from '../commun/Dialogue';
import { tacheEnCours } from '../conversations/taches';
import { useDepot, type EtatDepot } from '../depot';
import { typo } from '../typo';

export const nombreTachesEnCours = (e: EtatDepot) => Object.values(e.taches).filter(tacheEnCours).length;

type Geste = 'Redémarrer' | 'Arrêter';

function DialogueInterruption({
  geste,
  nombre,
  surAnnuler,
  surConfirmer,
}: {
  geste: Geste;
  nombre: number;
  surAnnuler: () => void;
  surConfirmer: () => void;
}) {
  return (
    <Dialogue nom={`${geste} Qel`} fermer={surAnnuler} alerte>
      <h2 class="t-titre2">{typo`${geste} Qel ?`}</h2>
      <p class="t-sub haut-8">
        {nombre > 1
          ? typo`Les ${nombre} tâches en cours seront interrompues. Vous pourrez les relancer ensuite.`
          : typo`La tâche en cours sera interrompue. Vous pourrez la relancer ensuite.`}
      </p>
      <div class="rangee-btn egale haut-22">
        <button type="button" class="btn secondaire" onClick={surAnnuler}>
          Annuler
        </button>
        <button type="button" class="btn danger" onClick={surConfirmer}>
          {geste}
        </button>
      </div>
    </Dialogue>
  );
}

// `demander` runs the gesture at once when no task runs; otherwise `dialogue`, to be drawn, asks first.
export function useConfirmationInterruption() {
  const nombre = useDepot(nombreTachesEnCours);
  const [demande, setDemande] = useState<{ geste: Geste; faire: () => void } | null>(null);
  const demander = (geste: Geste, faire: () => void) => (nombre > 0 ? setDemande({ geste, faire }) : faire());
  const dialogue = demande && (
    <DialogueInterruption
      geste={demande.geste}
      nombre={Math.max(nombre, 1)}
      surAnnuler={() => setDemande(null)}
      surConfirmer={() => {
        setDemande(null);
        demande.faire();
      }}
    />
  );
  return { demander, dialogue };
}

// Restarting or stopping Qel cuts short the tasks it is running: the user hears so, and how many, before it is done.
import { useState } from 'preact/hooks';
import { BoutonsConfirmation, Dialogue } from '../commun/Dialogue';
import { useOuvertes, type VueOuvertes } from '../conversations/ouvertes';
import { tacheEnCours } from '../conversations/taches';
import { typo } from '../typo';

export const nombreTachesEnCours = (v: VueOuvertes) => Object.values(v.taches).filter(tacheEnCours).length;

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
      <BoutonsConfirmation geste={geste} surAnnuler={surAnnuler} surConfirmer={surConfirmer} />
    </Dialogue>
  );
}

// `demander` runs the gesture at once when no task runs; otherwise `dialogue`, to be drawn, asks first.
export function useConfirmationInterruption() {
  const nombre = useOuvertes(nombreTachesEnCours);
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

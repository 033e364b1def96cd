// The foot of the conversation page: the stopped-gateway banner over a thread, the composer with its send or
// stop button, the spoken notice of an awaited approval and the note on approvals.
import { useEffect, useRef } from 'preact/hooks';
import { annoncer } from '../commun/annonce';
import { RACCOURCI_DEMANDE } from '../commun/raccourcis';
import type { Accord } from './formes';
import { useFocusRetenu } from '../commun/focus';
import { Icone } from '../composants';
import { BandeauArret } from '../serveur/BandeauArret';
import { typo } from '../typo';
import { NoteAccords } from './NoteAccords';

const DUREE_ANNONCE_MS = 30_000;

export interface ProprietesCompositeur {
  champ: { current: HTMLTextAreaElement | null };
  texte: string;
  surTexte: (texte: string) => void;
  pret: boolean;
  occupe: boolean;
  bloque: boolean;
  filVide: boolean;
  attendu: Accord | undefined;
  allerAccord: (id: string) => boolean;
  envoyer: () => void;
  arreter: () => void;
}

// The composer's field when it takes input, for a control elsewhere that hands the focus back to it.
export const champCompositeur = (): HTMLElement | null =>
  document.querySelector<HTMLTextAreaElement>('.compositeur textarea:not(:disabled)');

export function Compositeur(p: ProprietesCompositeur) {
  const { champ, texte, pret, bloque, attendu } = p;
  // The stop button gives way to a disabled "Envoyer" when the task ends: the focus goes back to the field.
  const cadre = useRef<HTMLDivElement>(null);
  useFocusRetenu(cadre, () => champ.current);
  // Said at once, even to a user typing in the composer.
  useEffect(() => {
    if (attendu)
      annoncer(
        typo`Votre accord est attendu : ${attendu.commande || attendu.description}`,
        DUREE_ANNONCE_MS,
        'assertive',
      );
  }, [attendu?.id]);
  return (
    <div class="pied-conversation">
      {!p.filVide && !pret && (
        <div class="arret-compositeur">
          <BandeauArret />
        </div>
      )}
      <div class="compositeur cadre" ref={cadre}>
        <textarea
          ref={champ}
          rows={1}
          aria-label="Votre demande"
          disabled={!pret}
          value={texte}
          placeholder={
            !pret ? 'Qel est à l’arrêt' : bloque ? 'Qel travaille… vous pourrez répondre ensuite' : 'Demandez à Qel…'
          }
          onInput={(e) => p.surTexte(e.currentTarget.value)}
          aria-keyshortcuts={attendu ? `${RACCOURCI_DEMANDE.aria} Escape` : RACCOURCI_DEMANDE.aria}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && attendu && p.allerAccord(attendu.id)) {
              e.preventDefault();
              return;
            }
            if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
              e.preventDefault();
              p.envoyer();
            }
          }}
        />
        {p.occupe ? (
          <button type="button" class="envoyer" aria-label="Arrêter la tâche" onClick={p.arreter}>
            <Icone nom="square" taille={16} />
          </button>
        ) : (
          <button
            type="button"
            class="envoyer"
            aria-label="Envoyer"
            disabled={!texte.trim() || !pret || bloque}
            onClick={p.envoyer}
          >
            <Icone nom="arrow-up" taille={20} />
          </button>
        )}
      </div>
      <NoteAccords />
    </div>
  );
}

// The note under the composer, which says what the approval mode in force does.
import { useEtatQel } from '../session';
import { typo } from '../typo';
import type { ModeAccords } from '../types';

// On a server Qel follows the server's own mode, which this computer cannot read: nothing is said rather than a guess.
export function noteAccords(mode: ModeAccords | null, local: boolean): string | null {
  if (!local) return null;
  switch (mode ?? 'manual') {
    case 'manual':
      return 'Qel vous demande votre accord avant toute action sensible.';
    case 'smart':
      return 'Qel vous demande votre accord pour ce qu’il juge vraiment risqué.';
    case 'off':
      return 'Qel agit sans vous demander votre accord.';
    default:
      return null;
  }
}

export function NoteAccords() {
  const mode = useEtatQel((e) => e.modeAccords);
  const local = useEtatQel((e) => e.connexion.mode === 'local');
  const note = noteAccords(mode, local);
  // Whole on hover too: a short window keeps it to one line.
  return note ? (
    <p class="note-compositeur" title={typo`${note}`}>
      {typo`${note}`}
    </p>
  ) : null;
}

// The speaker of a message or a tool output: read it aloud, or pause, resume, stop and go on while it is the one read.
import { useEffect } from 'preact/hooks';
import { Icone } from '../composants';
import {
  arreterLecture,
  demanderCapacitesVoix,
  lireMaintenant as lire,
  pauseLecture,
  reprendreLecture,
  useLectureDe,
} from './lecture';
import type { GenreLecture } from './texteLecture';

export interface ProprietesBoutonLire {
  id: string;
  texte: string;
  genre: GenreLecture;
}

// A long thread holds thousands of these: each one hears only of its own reading, and reads the settings and the
// voice's capabilities when pressed.
export function BoutonLire({ id, texte, genre }: ProprietesBoutonLire) {
  const lecture = useLectureDe(id);
  useEffect(demanderCapacitesVoix, []);
  if (lecture && lecture.statut !== 'arret') {
    const enPause = lecture.statut === 'pause';
    return (
      <span class="boutons-lecture">
        <button
          type="button"
          class="icone-btn bouton-lire actif"
          aria-label={enPause ? 'Reprendre la lecture' : 'Mettre la lecture en pause'}
          title={enPause ? 'Reprendre' : 'Pause'}
          onClick={enPause ? reprendreLecture : pauseLecture}
        >
          {lecture.statut === 'chargement' ? (
            <span class="anneau tourne" />
          ) : (
            <Icone nom={enPause ? 'play' : 'pause'} taille={15} />
          )}
        </button>
        <button
          type="button"
          class="icone-btn bouton-lire"
          aria-label="Arrêter la lecture"
          title="Arrêter"
          onClick={arreterLecture}
        >
          <Icone nom="square" taille={13} />
        </button>
      </span>
    );
  }
  if (lecture && lecture.suite !== null) {
    const suite = lecture.suite;
    return (
      <button type="button" class="btn texte petit bouton-suite" onClick={() => lire(id, suite, 'suite')}>
        <Icone nom="volume-2" taille={15} /> Lire la suite
      </button>
    );
  }
  return (
    <button
      type="button"
      class="icone-btn bouton-lire"
      title="Lire à voix haute"
      onClick={() => lire(id, texte, genre)}
    >
      <Icone nom="volume-2" taille={15} />
    </button>
  );
}

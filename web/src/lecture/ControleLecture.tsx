// The sidebar's bar of the reading in progress, wherever it was started.
import { Icone } from '../composants';
import type { SourceVoix } from '../types';
import { arreterLecture, pauseLecture, reprendreLecture, useLecture, type EtatLecture } from './lecture';

function libelle(statut: EtatLecture['statut'], source: SourceVoix | null): string {
  if (statut === 'chargement') return 'Préparation de la voix…';
  if (statut === 'pause') return 'Lecture en pause';
  return source === 'qel' ? 'Voix de Qel' : 'Voix de l’ordinateur';
}

export function ControleLecture() {
  const { statut, source } = useLecture();
  if (statut === 'arret') return null;
  const enPause = statut === 'pause';
  return (
    <div class="controle-lecture" role="status">
      <Icone nom="audio-lines" taille={16} />
      <span class="libelle-lecture">{libelle(statut, source)}</span>
      <button
        type="button"
        class="icone-btn"
        aria-label={enPause ? 'Reprendre la lecture' : 'Mettre la lecture en pause'}
        onClick={enPause ? reprendreLecture : pauseLecture}
      >
        <Icone nom={enPause ? 'play' : 'pause'} taille={14} />
      </button>
      <button type="button" class="icone-btn" aria-label="Arrêter la lecture" onClick={arreterLecture}>
        <Icone nom="square" taille={12} />
      </button>
    </div>
  );
}

// The button of the application update's action, the same in the banner and in the settings; the banner's says
// where the update stands and keeps the focus while it works.
import {
  TACHE_EN_COURS,
  libelleProgression,
  mettreAJourApp,
  ouvrirTelechargement,
  redemarrerApp,
  useMaj,
  useTacheEnCours,
  type ActionMajApp,
} from './etatMaj';

export function BoutonMajApp({ action, bandeau = false }: { action: ActionMajApp; bandeau?: boolean }) {
  const enCours = useMaj((e) => e.enCours);
  const installation = useMaj((e) => e.installation);
  const tache = useTacheEnCours();
  const attente = tache ? TACHE_EN_COURS : undefined;
  switch (action) {
    case 'telecharger':
      return (
        <button type="button" class="btn secondaire petit" onClick={() => void ouvrirTelechargement()}>
          Télécharger
        </button>
      );
    case 'redemarrer':
      return (
        <button
          type="button"
          class="btn principal petit"
          disabled={tache}
          title={attente}
          onClick={() => void redemarrerApp()}
        >
          {bandeau ? 'Redémarrer pour terminer' : 'Redémarrer'}
        </button>
      );
    case 'mettreAJour':
      return bandeau ? (
        // Unavailable but still focusable while it works: it keeps the focus the user gave it.
        <button
          type="button"
          class="btn principal petit"
          disabled={!enCours && tache}
          aria-disabled={enCours || undefined}
          title={attente}
          onClick={() => !enCours && void mettreAJourApp(tache)}
        >
          {enCours ? libelleProgression(installation) : 'Mettre à jour'}
        </button>
      ) : (
        <button
          type="button"
          class="btn principal petit"
          disabled={enCours || tache}
          title={attente}
          onClick={() => void mettreAJourApp(tache)}
        >
          {enCours ? 'Mise à jour…' : 'Mettre à jour'}
        </button>
      );
  }
}

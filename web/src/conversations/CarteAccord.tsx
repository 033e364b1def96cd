// One request for approval: the pending card with its choices, or the compact line of an answered one.
import { useRef, useState } from 'preact/hooks';
import { rendreFocusApres } from '../commun/focus';
import { Icone, Logo } from '../composants';
import type { Accord } from './formes';
import type { ChoixAccord } from '../types';
import { heureCourte, typo } from '../typo';
import { champCompositeur } from './Compositeur';
import { controleurDeTache } from './controleur';
import { libelleChoix, phraseRisque } from './taches';

function AccordRepondu({ accord }: { accord: Accord }) {
  const tuile =
    accord.statut === 'refuse'
      ? // The user's decision, not a failure: in the neutral tone.
        { classe: 'tuile petite', icone: 'ban' }
      : accord.statut === 'expire'
        ? { classe: 'tuile petite', icone: 'clock' }
        : { classe: 'tuile petite fait', icone: 'check' };
  const titre = accord.statut === 'expire' ? 'Demande close sans réponse' : libelleChoix(accord.choixFait);
  return (
    <div class="accord resolu compacte" role="group" aria-label="Accord">
      <div class="tete">
        <span class={tuile.classe}>
          <Icone nom={tuile.icone} taille={15} />
        </span>
        <div class="corps">
          {titre && <p class="t-fort">{titre}</p>}
          <p class="t-sub une-ligne">
            {heureCourte(accord.t)} · {accord.commande || accord.description}
          </p>
        </div>
      </div>
    </div>
  );
}

export function CarteAccord({ accord, compacte = false }: { accord: Accord; compacte?: boolean }) {
  const [envoi, setEnvoi] = useState<string | null>(null);
  const [autres, setAutres] = useState(false);
  const carte = useRef<HTMLElement>(null);
  if (accord.statut !== 'attente') return <AccordRepondu accord={accord} />;

  // Answered, the card gives way to its compact line: the user goes back to the composer. An answer that did
  // not go through leaves the card and its choices, the focus on the one that was pressed.
  const repondre = async (choix: ChoixAccord, bouton: HTMLElement) => {
    const avaitFocus = carte.current?.contains(document.activeElement) ?? false;
    setEnvoi(choix);
    await controleurDeTache(accord.runId).repondreAccord(accord, choix);
    setEnvoi(null);
    if (avaitFocus) rendreFocusApres(() => (bouton.isConnected ? bouton : champCompositeur()));
  };
  const offreSession = accord.choix.includes('session');
  const offreToujours = accord.choix.includes('always');
  const occupe = envoi !== null;
  return (
    <section
      ref={carte}
      class="accord"
      role="group"
      aria-label="Votre accord est attendu"
      tabIndex={-1}
      data-accord={accord.id}
    >
      <div class="tete">
        <Logo cle="symbol-waiting" hauteur={19} className="symbole" />
        <p class="t-fort etire">Votre accord est attendu</p>
        <time class="t-sub">{heureCourte(accord.t)}</time>
      </div>
      {accord.commande ? (
        <>
          <p class="haut-10">{typo`Je veux exécuter cette commande :`}</p>
          <pre class="commande">{accord.commande}</pre>
        </>
      ) : (
        <p class="haut-10">{typo`${accord.description}`}</p>
      )}
      {accord.commande && accord.description && !compacte && (
        <p class="t-sub haut-10">
          {typo`Pourquoi je vous demande : ${phraseRisque(accord.description)}. Sans réponse de votre part, je ne l’exécute pas.`}
        </p>
      )}
      <div class="rangee-btn">
        <button
          type="button"
          class="btn secondaire"
          disabled={occupe}
          onClick={(e) => void repondre('deny', e.currentTarget)}
        >
          <Icone nom="x" taille={16} /> Refuser
        </button>
        <button
          type="button"
          class="btn principal"
          disabled={occupe}
          onClick={(e) => void repondre('once', e.currentTarget)}
        >
          <Icone nom="check" taille={16} /> Autoriser une fois
        </button>
        {(offreSession || offreToujours) && (
          <button type="button" class="btn texte" aria-expanded={autres} onClick={() => setAutres(!autres)}>
            {autres ? 'Moins de choix' : 'Autres choix'}
          </button>
        )}
      </div>
      {autres && (
        <div class="rangee-btn">
          {offreSession && (
            <button
              type="button"
              class="btn secondaire"
              disabled={occupe}
              onClick={(e) => void repondre('session', e.currentTarget)}
            >
              Autoriser jusqu’à la fin de cette tâche
            </button>
          )}
          {offreToujours && (
            <button
              type="button"
              class="btn secondaire"
              disabled={occupe}
              onClick={(e) => void repondre('always', e.currentTarget)}
            >
              Toujours autoriser ce type de commande
            </button>
          )}
        </div>
      )}
    </section>
  );
}

import { useEffect, useRef, useState } from 'preact/hooks';
import { Engagement } from '../composants';
import { texteErreur } from '../pont';
import { toast } from '../session';
import { typo } from '../typo';
import { deciderRapportsAutomatiques } from './rapports';

// The onboarding step where the user answers once whether automatic error reports may leave.
export function EtapeRapports({ surSuite }: { surSuite: () => void }) {
  const [choisi, setChoisi] = useState(false);
  const non = useRef<HTMLButtonElement>(null);
  useEffect(() => non.current?.focus(), []);

  const decider = async (automatique: boolean) => {
    setChoisi(true);
    try {
      await deciderRapportsAutomatiques(automatique);
    } catch (erreur) {
      toast(texteErreur(erreur), true);
    }
    surSuite();
  };

  return (
    <div>
      <h1 class="t-titre1">{typo`Envoyer automatiquement les rapports d’erreur pour aider à améliorer Qel ?`}</h1>
      <p class="t-lead haut-10">
        {typo`Si quelque chose échoue (installation, plantage, service de Qel qui s’arrête), un rapport part tout seul : le problème peut être corrigé sans que vous ayez à l’écrire.`}
      </p>
      <div class="engagements">
        <Engagement
          icone="file-text"
          titre="Ce qui est envoyé"
          texte="Votre système, l’étape en cours, le message d’erreur et la fin du journal technique, nettoyée."
        />
        <Engagement
          icone="lock"
          titre="Ce qui ne l’est jamais"
          texte="Vos conversations, vos fichiers, vos clés, vos chemins personnels, vos adresses e-mail."
        />
      </div>
      <p class="t-sub haut-24">{typo`Vous pourrez changer d’avis à tout moment dans Réglages › Aide.`}</p>
      <div class="rangee-btn egale haut-28">
        <button
          type="button"
          ref={non}
          class="btn secondaire grand"
          disabled={choisi}
          onClick={() => void decider(false)}
        >
          Non
        </button>
        <button type="button" class="btn secondaire grand" disabled={choisi} onClick={() => void decider(true)}>
          Oui, les envoyer
        </button>
      </div>
    </div>
  );
}

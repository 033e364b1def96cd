// The conversation page's header: its title, the stop button while a run goes on, the lens and the deletion.
import { infobulleSurvol } from '../commun/infobulle';
import { Icone } from '../composants';
import { GLISSER } from '../glisser';
import { typo } from '../typo';

export interface ProprietesEntete {
  titre: string | null;
  nouvelle: boolean;
  occupe: boolean;
  supprimable: boolean;
  arreter: () => void;
  surLentille: () => void;
  surSupprimer: () => void;
}

// An icon's button, named by its tooltip for assistive technologies and on hover alike (a label beside the
// tooltip would make the same words its description too).
function BoutonIcone({ libelle, icone, surClic }: { libelle: string; icone: string; surClic: () => void }) {
  return (
    <button type="button" class="icone-btn" title={libelle} onClick={surClic}>
      <Icone nom={icone} taille={18} />
    </button>
  );
}

export function EnteteConversation({
  titre,
  nouvelle,
  occupe,
  supprimable,
  arreter,
  surLentille,
  surSupprimer,
}: ProprietesEntete) {
  const affiche = typo`${titre || 'Conversation'}`;
  return (
    <header class="entete" {...GLISSER}>
      {nouvelle ? (
        <h1>Nouvelle conversation</h1>
      ) : (
        // Cut to one line: the whole title shows on hover, in its own direction.
        <h1 dir="auto" {...infobulleSurvol(affiche, true)}>
          {affiche}
        </h1>
      )}
      {occupe && (
        <button type="button" class="btn secondaire petit" onClick={arreter}>
          <Icone nom="square" taille={14} /> Arrêter
        </button>
      )}
      <BoutonIcone libelle="Ouvrir la Lentille" icone="network" surClic={surLentille} />
      {supprimable && <BoutonIcone libelle="Supprimer la conversation" icone="trash-2" surClic={surSupprimer} />}
    </header>
  );
}

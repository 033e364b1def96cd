import { useState } from 'preact/hooks';
import { CarteChoix, Icone } from '../composants';
import { deplacerDansGroupe, tabulationRadio } from '../commun/clavier';
import { texteErreur } from '../pont';
import { rafraichir, toast, useEtatQel } from '../session';
import { typo } from '../typo';
import type { ModeAccords } from '../types';
import { ecrireModeAccords } from './modele';

export const optionsAccords: readonly { id: ModeAccords; titre: string; texte: string }[] = [
  { id: 'manual', titre: 'À chaque action sensible', texte: 'Recommandé. Qel s’arrête et attend votre réponse.' },
  {
    id: 'smart',
    titre: 'Seulement en cas de doute',
    texte: 'Qel évalue le risque et ne vous sollicite que pour ce qui est vraiment risqué.',
  },
  { id: 'off', titre: 'Jamais', texte: 'Qel agit sans vous demander. À réserver à une machine de test.' },
];

export function ChoixModeAccords() {
  const actuel = useEtatQel((e) => e.modeAccords ?? 'manual');
  const [confirmation, setConfirmation] = useState(false);

  const choisir = async (id: ModeAccords) => {
    if (id === 'off' && !confirmation) {
      setConfirmation(true);
      return;
    }
    setConfirmation(false);
    try {
      await ecrireModeAccords(id);
      await rafraichir();
      toast(id === 'off' ? 'Qel n’attendra plus votre accord.' : 'C’est noté.');
    } catch (erreur) {
      toast(texteErreur(erreur), true);
    }
  };

  return (
    <section class="section">
      <div class="tete-section">
        <h2 class="t-titre3">Quand Qel vous demande votre accord</h2>
      </div>
      <div role="radiogroup" aria-label="Quand demander votre accord" onKeyDown={deplacerDansGroupe}>
        {optionsAccords.map((o, i) => (
          <CarteChoix
            key={o.id}
            actif={o.id === actuel}
            tabulable={tabulationRadio(o.id === actuel, i === 0, !optionsAccords.some((x) => x.id === actuel)) === 0}
            surChoix={() => void choisir(o.id)}
            titre={o.titre}
            texte={o.texte}
          />
        ))}
      </div>
      {confirmation && (
        <div class="bandeau vigilance haut-12" role="alert">
          <Icone nom="triangle-alert" />
          <div class="corps">
            <p class="t-fort">{typo`Qel pourra supprimer, envoyer ou installer sans vous demander.`}</p>
            <p class="t-sub">{typo`Je vous le déconseille sur votre ordinateur personnel.`}</p>
          </div>
          <div class="rangee-btn">
            <button type="button" class="btn secondaire petit" onClick={() => setConfirmation(false)}>
              Annuler
            </button>
            <button type="button" class="btn secondaire petit" onClick={() => void choisir('off')}>
              Confirmer
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

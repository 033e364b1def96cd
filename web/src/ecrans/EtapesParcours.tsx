import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { CarteChoix, Engagement, Icone, Logo } from '../composants';
import { useDepot } from '../depot';
import { GLISSER } from '../glisser';
import { equipeInitiale, GrapheLentille, type EntreeNoeud } from '../graphe';
import { texteErreur } from '../pont';
import { animationsReduites, definirEtat, toast, useEtatQel } from '../session';
import { typo } from '../typo';
import { passerelleActive } from '../types';
import { FormulaireServeur } from '../serveur/FormulaireServeur';
import { SousTitreServeur } from '../serveur/SousTitreServeur';
import { deplacerDansGroupe } from '../commun/clavier';
import { garderModeEnAttente } from '../installation/installation';
import { ecrireModeAccords } from '../modele/modele';
import { commandesPasserelle } from '../serveur/serveur';
import type { ModeAccords } from '../types';

interface Image {
  noeuds: readonly EntreeNoeud[];
  phase: string;
}

const [NOYAU, ...AGENTS] = equipeInitiale;
const IMAGE_FINALE: Image = { noeuds: equipeInitiale, phase: 'rest' };
const IMAGE_INITIALE: Image = { noeuds: [NOYAU], phase: 'understanding' };
const MARGES_BIENVENUE = { top: 20, bottom: 250, left: 40, right: 40 };

// The agents light up one by one, the newest thinking, then all rest.
function useImageBienvenue(reduire: boolean): Image {
  const [image, setImage] = useState<Image>(reduire ? IMAGE_FINALE : IMAGE_INITIALE);
  useEffect(() => {
    if (reduire) {
      setImage(IMAGE_FINALE);
      return;
    }
    setImage(IMAGE_INITIALE);
    const minuteurs = [setTimeout(() => setImage((i) => ({ ...i, phase: 'planning' })), 600)];
    AGENTS.forEach((_, rang) => {
      const k = rang + 1;
      minuteurs.push(
        setTimeout(
          () =>
            setImage((i) => ({
              ...i,
              noeuds: [
                NOYAU,
                ...AGENTS.slice(0, k).map(
                  (a, j) => ({ ...a, state: j === k - 1 ? 'thinking' : 'idle' }) as EntreeNoeud,
                ),
              ],
            })),
          900 + (k - 1) * 420,
        ),
      );
    });
    minuteurs.push(setTimeout(() => setImage(IMAGE_FINALE), 900 + 7 * 420 + 600));
    return () => minuteurs.forEach(clearTimeout);
  }, [reduire]);
  return image;
}

export function Bienvenue({ pagination, surSuite }: { pagination: ComponentChildren; surSuite: () => void }) {
  const reduire = useDepot(animationsReduites);
  const image = useImageBienvenue(reduire);
  const bouton = useRef<HTMLButtonElement>(null);
  useEffect(() => bouton.current?.focus(), []);
  return (
    <main class="parcours nuit">
      <div class="bienvenue" {...GLISSER}>
        <GrapheLentille
          noeuds={image.noeuds}
          phase={image.phase}
          variante="hero"
          etiquettes="all"
          className="plein"
          hauteur="100%"
          marge={MARGES_BIENVENUE}
          reduireAnimations={reduire}
          description="Le graphe de Qel s’allume : le noyau et son équipe d’agents."
        />
        <div class="texte-bienvenue">
          <h1 class="t-display">
            Bonjour,
            <br />
            je suis Qel.
          </h1>
          <p class="t-lead">{typo`Je prépare un plan, mon équipe s’en occupe. Vous gardez toujours la main.`}</p>
          <div class="rangee-btn">
            <button type="button" ref={bouton} class="btn lin grand" onClick={surSuite}>
              Faire connaissance
            </button>
          </div>
        </div>
        <div class="pagination-bienvenue">{pagination}</div>
      </div>
    </main>
  );
}

export function EtapeOu({ surChoix }: { surChoix: (serveur: boolean) => void }) {
  const local = useEtatQel((e) => e.connexion.mode === 'local');
  const [choix, setChoix] = useState<'local' | 'serveur'>(local ? 'local' : 'serveur');
  const [connecte, setConnecte] = useState(!local);
  return (
    <div>
      <h1 class="t-titre1">{typo`Où tourne Qel ?`}</h1>
      <p class="t-lead haut-10">
        {typo`Sur cet ordinateur, ou sur un serveur à vous qui reste allumé : vos tâches continuent quand l’ordinateur dort.`}
      </p>
      <div class="section" role="radiogroup" aria-label="Où tourne Qel" onKeyDown={deplacerDansGroupe}>
        <CarteChoix
          actif={choix === 'local'}
          surChoix={() => setChoix('local')}
          titre="Qel sur cet ordinateur"
          texte="Je l’installe ici, dans votre dossier personnel. Le plus simple pour commencer."
        />
        <CarteChoix
          actif={choix === 'serveur'}
          surChoix={() => setChoix('serveur')}
          titre="Qel sur un serveur"
          texte="Votre Qel tourne déjà sur un serveur : je m’y connecte par SSH, sans ouvrir de port."
        />
      </div>
      {choix === 'serveur' && !connecte && (
        <div class="carte carte-controle haut-18">
          <FormulaireServeur surConnecte={() => setConnecte(true)} />
        </div>
      )}
      {choix === 'serveur' && connecte && (
        <div class="bandeau haut-18" role="status">
          <Icone nom="circle-check" />
          <div class="corps">
            <p class="t-fort">{typo`Connecté à Qel sur votre serveur.`}</p>
            <SousTitreServeur />
          </div>
        </div>
      )}
      <div class="rangee-btn haut-28">
        <button
          type="button"
          class="btn principal grand"
          disabled={choix === 'serveur' && !connecte}
          onClick={() => surChoix(choix === 'serveur')}
        >
          Continuer
        </button>
      </div>
    </div>
  );
}

const ENGAGEMENTS = [
  {
    icone: 'eye',
    humain: false,
    titre: 'Je vous montre ce que je fais.',
    texte: 'La Lentille et le journal suivent chaque étape, en direct.',
  },
  {
    icone: 'hand',
    humain: true,
    titre: 'Je vous demande votre accord avant toute action sensible.',
    texte: 'Supprimer, envoyer, installer, exécuter une commande risquée : rien sans vous.',
  },
];

// Where the data lives, and who else reads it: the model provider receives the conversations to answer them. The
// heading promises no more than the text under it keeps: the conversations do leave for the AI service.
export function engagementDonnees(distant: boolean): { icone: string; humain: boolean; titre: string; texte: string } {
  return distant
    ? {
        icone: 'lock',
        humain: false,
        titre: 'Vous savez où vont vos données.',
        texte:
          'Conversations, mémoire et clés y sont stockées. Le service d’IA qu’il utilise reçoit vos conversations pour y répondre.',
      }
    : {
        icone: 'lock',
        humain: false,
        titre: 'Vous savez où vont vos données.',
        texte:
          'Conversations, mémoire et clés sont stockées chez vous. Le service d’IA que vous choisirez reçoit vos conversations pour y répondre, sauf s’il tourne sur cet ordinateur.',
      };
}

export function EtapeControle({ surSuite }: { surSuite: () => void }) {
  const modeAccords = useEtatQel((e) => e.modeAccords);
  const distant = useEtatQel((e) => e.connexion.mode !== 'local');
  const installe = useEtatQel((e) => e.installe);
  const [mode, setMode] = useState<ModeAccords>(modeAccords === 'smart' ? 'smart' : 'manual');
  const [occupe, setOccupe] = useState(false);

  const continuer = async () => {
    if (!distant && installe) {
      setOccupe(true);
      try {
        await ecrireModeAccords(mode);
      } catch (erreur) {
        toast(texteErreur(erreur), true);
      }
      setOccupe(false);
    } else if (!distant) {
      garderModeEnAttente(mode);
    }
    surSuite();
  };

  return (
    <div>
      <h1 class="t-titre1">Vous gardez le contrôle</h1>
      <div class="engagements">
        {[...ENGAGEMENTS, engagementDonnees(distant)].map((e) => (
          <Engagement key={e.icone} icone={e.icone} titre={e.titre} texte={e.texte} humain={e.humain} />
        ))}
      </div>
      {distant ? (
        <p class="t-sub haut-24">
          {typo`Sur votre serveur, Qel applique son propre réglage d’accord (qel config set approvals.mode).`}
        </p>
      ) : (
        <section class="section">
          <p class="t-titre3 bas-12">Quand me demander votre accord ?</p>
          <div role="radiogroup" aria-label="Quand demander votre accord" onKeyDown={deplacerDansGroupe}>
            <CarteChoix
              actif={mode === 'manual'}
              surChoix={() => setMode('manual')}
              titre="À chaque action sensible"
              texte="Recommandé. Je m’arrête et j’attends votre réponse."
            />
            <CarteChoix
              actif={mode === 'smart'}
              surChoix={() => setMode('smart')}
              titre="Seulement en cas de doute"
              texte="J’évalue le risque ; je ne vous sollicite que pour ce qui est vraiment risqué."
            />
          </div>
          <p class="t-sub haut-12">{typo`Vous pourrez changer d’avis dans Réglages › Accords.`}</p>
        </section>
      )}
      <div class="rangee-btn haut-32">
        <button type="button" class="btn principal grand" disabled={occupe} onClick={() => void continuer()}>
          Continuer
        </button>
      </div>
    </div>
  );
}

function LigneResume({
  icone,
  humain,
  titre,
  children,
}: {
  icone: string;
  humain?: boolean;
  titre: string;
  children: ComponentChildren;
}) {
  return (
    <div class="ligne avec-tuile">
      <span class={humain ? 'tuile humain' : 'tuile'}>
        <Icone nom={icone} taille={18} />
      </span>
      <div class="corps">
        <p class="titre">{titre}</p>
        <div class="second">{children}</div>
      </div>
    </div>
  );
}

export function EtapePret({ surSuite }: { surSuite: () => void }) {
  const etat = useEtatQel();
  const [occupe, setOccupe] = useState(false);
  const bouton = useRef<HTMLButtonElement>(null);
  useEffect(() => bouton.current?.focus(), []);
  const local = etat.connexion.mode === 'local';

  const commencer = async () => {
    setOccupe(true);
    if (!passerelleActive(etat.passerelle.statut)) {
      try {
        definirEtat(await commandesPasserelle.demarrer());
      } catch (erreur) {
        toast(texteErreur(erreur), true);
        setOccupe(false);
        return;
      }
    }
    surSuite();
    setOccupe(false);
  };

  return (
    <div>
      <span class="symbole-pret">
        <Logo cle="symbol-done" hauteur={46} />
      </span>
      <h1 class="t-titre1 haut-20">Tout est prêt.</h1>
      <p class="t-lead haut-10">
        {typo`Je démarre en arrière-plan dès que vous ouvrez l’application. Demandez-moi ce que vous voulez : je vous montre le plan avant d’agir.`}
      </p>
      <div class="liste resume haut-24">
        {local ? (
          <LigneResume icone="cpu" titre="Modèle">
            {etat.modele?.modele ?? 'À choisir dans les réglages'}
          </LigneResume>
        ) : (
          <LigneResume icone="server" titre="Qel sur votre serveur">
            <SousTitreServeur />
          </LigneResume>
        )}
        <LigneResume icone="hand" humain titre="Accords">
          {etat.modeAccords === 'smart' ? 'Seulement en cas de doute' : 'À chaque action sensible'}
        </LigneResume>
        <LigneResume icone="folder" titre="Vos données">
          <span class="selectionnable">{etat.qelHome}</span>
        </LigneResume>
      </div>
      <div class="rangee-btn haut-28">
        {/* Unavailable while it starts, but still focusable: the focus stays on it until the window takes over. */}
        <button
          type="button"
          ref={bouton}
          class="btn principal grand"
          aria-disabled={occupe || undefined}
          onClick={() => !occupe && void commencer()}
        >
          {occupe ? 'Je démarre…' : 'Commencer'}
        </button>
      </div>
    </div>
  );
}

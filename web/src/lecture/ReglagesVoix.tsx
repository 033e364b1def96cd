// The settings section "Voix": which voice reads, how fast, whether new answers are read by themselves.
import { useEffect, useState } from 'preact/hooks';
import { Ligne, LigneBascule, Section } from '../commun/Reglage';
import { ChoixBoutons } from '../commun/ChoixBoutons';
import { useDepot } from '../depot';
import { texteErreur } from '../pont';
import { changerReglages, toast, useEtatQel } from '../session';
import { typo } from '../typo';
import type { CapacitesVoix, Reglages } from '../types';
import { attendreVoixFrancaise, syntheseDisponible, useCapacitesVoix, useLire } from './lecture';

export const fournisseursVoix: Readonly<Record<string, string>> = {
  edge: 'Edge (gratuite)',
  elevenlabs: 'ElevenLabs',
  openai: 'OpenAI',
  xai: 'xAI',
  minimax: 'MiniMax',
  mistral: 'Mistral',
  gemini: 'Google Gemini',
  deepinfra: 'DeepInfra',
  neutts: 'NeuTTS (sur la machine)',
  kittentts: 'KittenTTS (sur la machine)',
  piper: 'Piper (sur la machine)',
};

const ESSAI = 'Bonjour, je suis Qel. Voici la voix qui vous lira mes réponses.';

function changer(changements: Partial<Reglages>): void {
  changerReglages(changements).catch((erreur: unknown) => toast(texteErreur(erreur), true));
}

export function ligneVoixQel(capacites: CapacitesVoix | null, distant: boolean): string {
  if (!capacites) return 'Vérification…';
  if (!capacites.qel) return 'Pas avec ce Qel : il faut Qel 0.2.3 ou plus récent.';
  const f = capacites.fournisseur;
  const nom = f === null ? 'la voix réglée dans Qel' : Object.hasOwn(fournisseursVoix, f) ? fournisseursVoix[f] : f;
  if (!capacites.disponible) return `${nom} n’est pas prête : la voix de l’ordinateur la remplace.`;
  return `${nom}${distant ? ', sur votre serveur' : ''}.`;
}

// undefined while the voice list is being looked for.
function useLigneVoixSysteme(): string {
  const [voix, setVoix] = useState<SpeechSynthesisVoice | null | undefined>(undefined);
  useEffect(() => {
    let actuelle = true;
    void attendreVoixFrancaise().then((v) => {
      if (actuelle) setVoix(v);
    });
    return () => {
      actuelle = false;
    };
  }, []);
  if (!syntheseDisponible()) return 'aucune voix sur cet ordinateur.';
  if (voix === undefined) return 'recherche…';
  if (voix === null) return 'pas de voix française ; la voix par défaut lit en français.';
  return `${voix.name} (${voix.lang}).`;
}

const SOURCES_VOIX: readonly { id: Reglages['voixSource']; libelle: string }[] = [
  { id: 'qel', libelle: 'Qel' },
  { id: 'systeme', libelle: 'Ordinateur' },
];

export function ReglagesVoix() {
  const { voixSource, voixVitesse, voixAuto } = useDepot((e) => e.reglages);
  const distant = useEtatQel((e) => e.connexion.mode !== 'local');
  const capacites = useCapacitesVoix();
  const systeme = useLigneVoixSysteme();
  const lire = useLire();
  const avecQel = voixSource === 'qel' && !!capacites?.qel && capacites.disponible;
  return (
    <Section titre="Voix">
      <Ligne
        icone="volume-2"
        titre={avecQel ? 'Lecture avec la voix de Qel' : typo`Lecture avec la voix de l’ordinateur`}
        second={
          <>
            <span class="bloc">{typo`Voix de Qel : ${ligneVoixQel(capacites, distant)}`}</span>
            <span class="bloc">{typo`Voix de l’ordinateur : ${systeme}`}</span>
          </>
        }
      >
        <ChoixBoutons
          nom="Voix utilisée"
          options={SOURCES_VOIX}
          valeur={voixSource}
          surChoix={(id) => changer({ voixSource: id })}
        />
      </Ligne>
      <Ligne titre="Vitesse de lecture" second={`${voixVitesse.toFixed(1).replace('.', ',')} ×`}>
        <input
          type="range"
          class="curseur"
          min={0.7}
          max={1.6}
          step={0.1}
          value={voixVitesse}
          aria-label="Vitesse de lecture"
          onInput={(e) => changer({ voixVitesse: Math.round(Number(e.currentTarget.value) * 10) / 10 })}
        />
      </Ligne>
      <LigneBascule
        titre="Lire les nouvelles réponses à voix haute"
        second={typo`Dès que Qel a fini de répondre. Le haut-parleur de chaque réponse et de chaque sortie du terminal marche toujours.`}
        actif={voixAuto}
        surChange={(voixAuto) => changer({ voixAuto })}
      />
      <Ligne
        icone="circle-help"
        titre="Choisir la voix de Qel (ElevenLabs…)"
        second={
          <>
            {typo`Là où tourne Qel : `}
            <code class="t-mono">qel config set tts.provider elevenlabs</code>
            {typo`, puis ELEVENLABS_API_KEY dans le fichier .env de Qel. L’application ne demande ni ne garde cette clé.`}
          </>
        }
      >
        <button type="button" class="btn secondaire petit" onClick={() => lire('essai-voix', ESSAI, 'reponse')}>
          Essayer
        </button>
      </Ligne>
    </Section>
  );
}

// The page of a conversation not yet begun: the lens at rest, a greeting, and requests to start from.
import { useEffect, useState } from 'preact/hooks';
import { useDepot } from '../depot';
import { equipeInitiale, GrapheLentille } from '../graphe/GrapheLentille';
import { BandeauArret } from '../serveur/BandeauArret';
import { animationsReduites, pageSombre, useEtatQel } from '../session';
import { typo } from '../typo';

export const suggestionsAccueil: readonly string[] = [
  'Range mon dossier Téléchargements par type de fichier',
  'Résume les fichiers PDF de mon bureau',
  'Prépare un plan pour mon déménagement',
  'Vérifie l’espace disque de cet ordinateur',
];

export async function chargerSuggestions(): Promise<readonly string[]> {
  return suggestionsAccueil;
}

export function useSuggestions(): readonly string[] {
  const mode = useEtatQel((e) => e.connexion.mode);
  const libelle = useEtatQel((e) => e.connexion.libelle);
  const [suggestions, setSuggestions] = useState<readonly string[]>(suggestionsAccueil);
  useEffect(() => {
    let actif = true;
    chargerSuggestions().then(
      (s) => {
        if (actif && s.length > 0) setSuggestions(s);
      },
      () => {},
    );
    return () => {
      actif = false;
    };
  }, [mode, libelle]);
  return suggestions;
}

export function PageVide({
  pret,
  statut,
  suggestions,
  surSuggestion,
}: {
  pret: boolean;
  statut: string;
  suggestions: readonly string[];
  surSuggestion: (texte: string) => void;
}) {
  const reduire = useDepot(animationsReduites);
  const sombre = useDepot(pageSombre);
  const etat = pret ? 'prêt' : statut === 'demarrage' ? 'je démarre' : 'à l’arrêt';
  return (
    <div class="fil defile">
      <div class="vide">
        <GrapheLentille
          noeuds={equipeInitiale}
          phase="rest"
          variante="hero"
          hauteur={320}
          marge={{ top: 0, bottom: 110, left: 0, right: 0 }}
          reduireAnimations={reduire}
          sombre={sombre}
          statut={
            <>
              <span class={pret ? 'vif-lueur' : 'vif-lueur repos'} /> {etat}
            </>
          }
          dessus={
            <>
              <p class="t-lead">{typo`Bonjour,`}</p>
              <p class="t-titre2">{typo`Que puis-je faire pour vous ?`}</p>
            </>
          }
        />
        <div class="puces haut-20">
          {suggestions.map((s) => (
            <button key={s} type="button" class="puce" disabled={!pret} onClick={() => surSuggestion(s)}>
              {typo`${s}`}
            </button>
          ))}
        </div>
        {!pret && <BandeauArret />}
      </div>
    </div>
  );
}

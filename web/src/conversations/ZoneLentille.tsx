// The lens above a thread whose run is known: a bar that unfolds into the full graph.
import { Icone } from '../composants';
import { useDepot } from '../depot';
import type { NoeudGraphe, Tache } from './formes';
import { GrapheLentille, noeudNoyau } from '../graphe/GrapheLentille';
import { animationsReduites, pageSombre } from '../session';
import { typo } from '../typo';
import { detailFin, finirPhrase, resumeTache, tacheEnCours } from './taches';

export function ZoneLentille({
  tache,
  deplie,
  surDeplier,
}: {
  tache: Tache;
  deplie: boolean;
  surDeplier: (d: boolean) => void;
}) {
  const reduire = useDepot(animationsReduites);
  const sombre = useDepot(pageSombre);
  const noeuds: readonly NoeudGraphe[] = tache.noeuds.length > 0 ? tache.noeuds : [noeudNoyau as NoeudGraphe];
  const phase = tache.phase ?? 'rest';
  const resume = resumeTache(tache);
  const lueur =
    tache.statut === 'attente'
      ? ' attente'
      : tache.statut === 'terminee'
        ? ' fait'
        : tacheEnCours(tache)
          ? ''
          : ' repos';
  return (
    <div class="zone-lentille">
      {deplie ? (
        <GrapheLentille
          noeuds={noeuds}
          phase={phase}
          variante="hero"
          hauteur={300}
          reduireAnimations={reduire}
          sombre={sombre}
          statut={
            <>
              <span class={`vif-lueur${lueur}`} /> {resume}
            </>
          }
          actions={
            <button type="button" class="icone-btn" title="Replier la Lentille" onClick={() => surDeplier(false)}>
              <Icone nom="chevron-up" taille={18} />
            </button>
          }
          description={typo`La Lentille : ${resume}`}
        />
      ) : (
        <GrapheLentille
          noeuds={noeuds}
          phase={phase}
          variante="bar"
          reduireAnimations={reduire}
          sombre={sombre}
          texteStatut={resume}
          texteDetail={detailFin(tache)}
          description={`${finirPhrase(resume)} Déplier la Lentille`}
          surClic={() => surDeplier(true)}
        />
      )}
    </div>
  );
}

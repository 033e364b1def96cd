// The lens page: the last task as a live graph or as a list of its agents, with its recent activity.
import './taches.css';
import { useState } from 'preact/hooks';
import { CadrePage } from '../commun/CadrePage';
import type { PageNav } from '../commun/navigation';
import { ChoixBoutons } from '../commun/ChoixBoutons';
import { Icone } from '../composants';
import { useDepot } from '../depot';
import type { NoeudGraphe } from '../conversations/formes';
import { useOuvertes } from '../conversations/ouvertes';
import { Entree } from '../ecrans/PageJournal';
import { GrapheLentille, noeudNoyau } from '../graphe/GrapheLentille';
import { animationsReduites, pageSombre } from '../session';
import { typo } from '../typo';
import { etatAgent, etatNoeud, finirPhrase, resumeTache, tacheEnCours } from '../conversations/taches';

const ENTREES_RECENTES = 8;

function Pilule({ etat }: { etat: string | undefined }) {
  const { texte, style } = etatAgent(etat);
  const marque =
    style === 'qel' ? (
      <span class="anneau tourne" />
    ) : style === 'attente' ? (
      <span class="anneau" />
    ) : style === 'ok' ? (
      <Icone nom="check" taille={14} />
    ) : style === 'erreur' ? (
      <Icone nom="x" taille={14} />
    ) : (
      <span class="point" />
    );
  return (
    <span class={`pastille ${style}`}>
      {marque}
      {texte}
    </span>
  );
}

const TUILES: Readonly<Record<string, string>> = { done: ' fait', error: ' erreur', waiting: ' humain' };

export function LigneAgent({
  n,
  icone,
  etat,
  legende,
}: {
  n: NoeudGraphe;
  icone: string;
  etat: string;
  legende: string;
}) {
  return (
    <div class="ligne avec-tuile">
      <span class={`tuile${TUILES[etat] ?? ''}`}>
        <Icone nom={icone} taille={18} />
      </span>
      <div class="corps">
        <p class="titre">{n.label || n.id}</p>
        {legende && <p class="second">{typo`${legende}`}</p>}
      </div>
      <Pilule etat={etat} />
    </div>
  );
}

type VueLentille = 'graphe' | 'liste';

const VUES: readonly { id: VueLentille; libelle: string }[] = [
  { id: 'graphe', libelle: 'Graphe' },
  { id: 'liste', libelle: 'Liste' },
];

export function PageLentille({ surPage }: { surPage: (page: PageNav) => void }) {
  const tache = useOuvertes((v) => (v.dernierRunId === null ? undefined : v.taches[v.dernierRunId]));
  const journal = useDepot((e) => e.journal);
  const reduire = useDepot(animationsReduites);
  const sombre = useDepot(pageSombre);
  const [vue, setVue] = useState<VueLentille>('graphe');
  const noeuds = tache ? tache.noeuds : [noeudNoyau as NoeudGraphe];
  const agents = noeuds.filter((n) => n.kind === 'agent');
  const enCours = tacheEnCours(tache);
  const recentes = (tache ? journal.filter((j) => j.runId === tache.runId) : journal)
    .slice(-ENTREES_RECENTES)
    .reverse();
  const lueur =
    tache?.statut === 'attente' ? ' attente' : tache?.statut === 'terminee' ? ' fait' : enCours ? '' : ' repos';
  const resume = resumeTache(tache);
  return (
    <CadrePage titre="Lentille">
      <ChoixBoutons nom="Affichage" options={VUES} valeur={vue} surChoix={setVue} />
      {vue === 'graphe' ? (
        <GrapheLentille
          className="lentille section"
          noeuds={noeuds}
          phase={tache ? tache.phase : 'rest'}
          variante="hero"
          hauteur={460}
          reduireAnimations={reduire}
          sombre={sombre}
          etiquettes={enCours ? 'all' : 'auto'}
          statut={
            <>
              <span class={`vif-lueur${lueur}`} /> {tache ? resume : 'prêt'}
            </>
          }
          description={
            tache
              ? typo`La Lentille : ${finirPhrase(resume)} ${agents.length} agents.`
              : typo`La Lentille : Qel est prêt.`
          }
        />
      ) : (
        <div class="liste avec-tuile section">
          <LigneAgent
            n={{ id: 'qel', kind: 'core', label: 'Qel' }}
            icone="network"
            etat={enCours ? 'acting' : tache?.statut === 'terminee' ? 'done' : 'idle'}
            legende={tache ? resume : 'Comprend, planifie, coordonne, rend compte.'}
          />
          {agents.map((n) => (
            <LigneAgent
              key={n.id}
              n={n}
              icone={n.icon || 'wrench'}
              etat={etatNoeud(n) || 'idle'}
              legende={n.caption || ''}
            />
          ))}
          {agents.length === 0 && (
            <p class="t-sub ligne">
              {typo`Aucun agent mobilisé pour l’instant. Ils apparaissent ici dès que Qel s’en sert.`}
            </p>
          )}
        </div>
      )}
      {tache?.statut === 'attente' && (
        <div class="bandeau vigilance section" role="status">
          <Icone nom="hand" />
          <div class="corps">
            <p class="t-fort">Votre accord est attendu.</p>
            <p class="t-sub">{typo`Qel attend votre réponse pour continuer.`}</p>
          </div>
          <button type="button" class="btn principal petit" onClick={() => surPage('accords')}>
            Répondre
          </button>
        </div>
      )}
      <section aria-label={tache ? 'Dernière tâche' : 'Activité récente'}>
        <div class="tete-section alignee">
          <h2 class="t-titre3 etire">{tache ? 'Dernière tâche' : 'Activité récente'}</h2>
          <button type="button" class="btn texte" onClick={() => surPage('journal')}>
            Tout le journal
          </button>
        </div>
        {recentes.length === 0 ? (
          <p class="t-sub">{typo`Rien pour l’instant. Demandez quelque chose à Qel : la Lentille s’animera.`}</p>
        ) : (
          recentes.map((e, i) => <Entree key={`${e.t}-${i}`} e={e} />)
        )}
      </section>
    </CadrePage>
  );
}

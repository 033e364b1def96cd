import { useState } from 'preact/hooks';
import { CadrePage } from '../commun/CadrePage';
import { ChoixBoutons } from '../commun/ChoixBoutons';
import { Icone } from '../composants';
import { useDepot } from '../depot';
import { useOuvertes } from '../conversations/ouvertes';
import { heureCourte, libelleJour, typo } from '../typo';
import type { EntreeJournal, EtatJournal, TypeJournal } from '../types';
import './ecrans.css';

export type FiltreJournal = 'tout' | TypeJournal;

export const filtresJournal: readonly { id: FiltreJournal; libelle: string }[] = [
  { id: 'tout', libelle: 'Tout' },
  { id: 'tache', libelle: 'Tâches' },
  { id: 'outil', libelle: 'Actions' },
  { id: 'assistant', libelle: 'Assistants' },
  { id: 'accord', libelle: 'Accords' },
  { id: 'erreur', libelle: 'Échecs' },
];

export const iconesJournal: Readonly<Record<TypeJournal, string>> = {
  tache: 'message-circle',
  outil: 'wrench',
  assistant: 'users',
  accord: 'hand',
  erreur: 'circle-alert',
  systeme: 'power',
};

const AFFICHEES = 600;

export interface JourJournal {
  jour: string;
  entrees: EntreeJournal[];
}

// Newest first, in runs of entries that share a day label.
export function groupesJournal(
  entrees: readonly EntreeJournal[],
  filtre: FiltreJournal,
  maintenant: Date = new Date(),
): JourJournal[] {
  const gardees = entrees
    .filter((e) => typeof e === 'object' && e !== null && Number.isFinite(e.t))
    .filter((e) => filtre === 'tout' || e.type === filtre)
    .slice(-AFFICHEES)
    .reverse();
  const groupes: JourJournal[] = [];
  for (const e of gardees) {
    const jour = libelleJour(e.t, maintenant);
    const dernier = groupes[groupes.length - 1];
    if (dernier && dernier.jour === jour) dernier.entrees.push(e);
    else groupes.push({ jour, entrees: [e] });
  }
  return groupes;
}

const CLASSES_TUILE: Readonly<Partial<Record<EtatJournal | 'close', string>>> = {
  erreur: ' erreur',
  attente: ' humain',
  ok: ' fait',
};

export function Entree({ e }: { e: EntreeJournal }) {
  const mono = e.type === 'outil' || e.type === 'accord';
  const date = new Date(e.t);
  // A request for approval keeps the waiting colour only while it is still awaited on this page.
  const attendue = useOuvertes(
    (d) => e.etat === 'attente' && d.accords.some((a) => a.statut === 'attente' && a.runId === e.runId && a.t === e.t),
  );
  const etat = e.etat === 'attente' && !attendue ? 'close' : e.etat;
  return (
    <div class="entree">
      <time dateTime={Number.isNaN(date.getTime()) ? undefined : date.toISOString()}>{heureCourte(date)}</time>
      <span class={`${`tuile petite${CLASSES_TUILE[etat] ?? ''} haut-2`}`}>
        <Icone nom={iconesJournal[e.type] ?? 'info'} taille={15} />
      </span>
      <div class="corps">
        <p class={etat === 'attente' ? 'c-humain' : undefined}>{typo`${typeof e.titre === 'string' ? e.titre : ''}`}</p>
        {typeof e.detail === 'string' && e.detail ? (
          <p class={mono ? 'detail selectionnable mono' : 'detail selectionnable'}>{e.detail}</p>
        ) : null}
      </div>
    </div>
  );
}

export function PageJournal() {
  const journal = useDepot((e) => e.journal);
  const [filtre, setFiltre] = useState<FiltreJournal>('tout');
  const groupes = groupesJournal(journal, filtre);

  return (
    <CadrePage titre="Journal">
      <ChoixBoutons
        nom="Filtrer le journal"
        options={filtresJournal}
        valeur={filtre}
        surChoix={setFiltre}
        classe="puces haut-4"
        classeOption="puce"
      />
      {groupes.length === 0 ? (
        <p class="t-sub section">
          {typo`Rien à afficher pour l’instant : chaque action de Qel et chacune de vos décisions s’inscriront ici.`}
        </p>
      ) : (
        <div class="journal section">
          {groupes.map((g, i) => (
            <section key={`${g.jour}-${i}`} class="journal-jour" aria-label={g.jour}>
              <h2 class="t-titre3 bas-6">{g.jour}</h2>
              {g.entrees.map((e, j) => (
                <Entree key={`${e.t}-${j}`} e={e} />
              ))}
            </section>
          ))}
        </div>
      )}
    </CadrePage>
  );
}

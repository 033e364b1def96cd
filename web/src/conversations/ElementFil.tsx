// One element of a conversation's thread, its activity blocks and their rows. Elements are memoised by
// identity: the run-event fold copies only what an event changed, so a delta renders one element again.
import { memo } from 'preact/compat';
import { useRef, useState } from 'preact/hooks';
import { Icone, Logo } from '../composants';
import type { Accord, ElementFil as Element, ItemActivite } from './formes';
import { useOuvertes } from './ouvertes';
import { heureCourte, pluriel, texteDuree, typo } from '../typo';
import { BoutonLire } from '../lecture/BoutonLire';
import { useBarreOutils } from '../commun/barreOutils';
import { BoutonCopier } from '../commun/BoutonCopier';
import { CarteAccord } from './CarteAccord';
import { familleOutil } from './outils';
import { tacheEnCours } from './taches';
import { BarriereTexte, TexteRiche, type SurLien } from './TexteRiche';

function tempsActivite(a: ItemActivite): string {
  if (a.fin !== undefined && a.debut && a.fin - a.debut >= 1000) return texteDuree((a.fin - a.debut) / 1000);
  return heureCourte(a.debut);
}

// `arretee`: the task ended with the item still open; it is drawn stopped, not running.
export function LigneActivite({ a, arretee = false }: { a: ItemActivite; arretee?: boolean }) {
  const fini = a.fin !== undefined;
  const icone = a.genre === 'assistant' ? 'users' : familleOutil(a.outil).icone;
  return (
    <div class="activite">
      <span class={a.erreur ? 'tuile petite erreur' : 'tuile petite'}>
        <Icone nom={icone} taille={15} />
      </span>
      <div class="corps une-ligne etire compressible" title={a.resume || a.apercu || undefined}>
        <strong class="nom-outil">{a.nom}</strong>
        {a.apercu && (
          <>
            {' '}
            <span class="apercu" dir="auto">
              {a.apercu}
            </span>
          </>
        )}
      </div>
      {!fini && !arretee ? (
        <span class="anneau tourne c-qel" role="img" aria-label="en cours" />
      ) : (
        <time>{tempsActivite(a)}</time>
      )}
      {fini && a.sortie && <BoutonLire id={`sortie-${a.id}`} texte={a.sortie} genre="sortie" />}
      {fini && !a.erreur && <Icone nom="check" taille={16} className="c-fait" />}
      {fini && a.erreur && <Icone nom="x" taille={16} className="c-erreur" />}
    </div>
  );
}

export function resumeActivites(items: readonly ItemActivite[], arretee = false): string {
  const enCours = arretee ? [] : items.filter((i) => i.fin === undefined);
  if (enCours.length > 0) {
    const dernier = enCours[enCours.length - 1];
    return dernier.apercu ? `${dernier.nom} · ${dernier.apercu}` : dernier.nom;
  }
  const echecs = items.filter((i) => i.erreur).length;
  return pluriel(items.length, 'action', 'actions') + (echecs > 0 ? ` dont ${echecs} en échec` : '');
}

export function BlocActivites({ items, runId = '' }: { items: readonly ItemActivite[]; runId?: string }) {
  const [deplie, setDeplie] = useState(false);
  const tacheFinie = useOuvertes((v) => {
    const t = runId ? v.taches[runId] : undefined;
    return t !== undefined && !tacheEnCours(t);
  });
  if (items.length === 0) return null;
  const enCours = !tacheFinie && items.some((i) => i.fin === undefined);
  const resume = resumeActivites(items, tacheFinie);
  const lignes = items.map((a) => <LigneActivite key={a.id} a={a} arretee={tacheFinie} />);
  if (enCours) {
    return (
      <div class="activites retrait">
        <button type="button" class="activites-entete" aria-expanded="true">
          <span class="anneau tourne c-qel" />
          <span class="une-ligne">{typo`${resume}`}</span>
        </button>
        {lignes}
      </div>
    );
  }
  return (
    <div class="activites retrait">
      <button type="button" class="activites-entete" aria-expanded={deplie} onClick={() => setDeplie(!deplie)}>
        <Icone nom={items.some((i) => i.erreur) ? 'triangle-alert' : 'list-checks'} taille={16} />
        <span class="une-ligne">{typo`Qel a effectué ${resume}`}</span>
        <Icone nom={deplie ? 'chevron-up' : 'chevron-down'} taille={16} />
      </button>
      {deplie && lignes}
    </div>
  );
}

// An answer's actions: one stop of the keyboard, whatever the thread's length.
function ActionsReponse({ id, texte }: { id: string; texte: string }) {
  const barre = useRef<HTMLDivElement>(null);
  useBarreOutils(barre);
  return (
    <div class="actions-msg" role="toolbar" aria-label="Actions de la réponse" ref={barre}>
      <BoutonLire id={id} texte={texte} genre="reponse" />
      <BoutonCopier texte={texte} icone />
    </div>
  );
}

export type SurReessayer = (id: string, relance: string) => void;

interface ProprietesElementFil {
  el: Element;
  accords: readonly Accord[];
  surLien: SurLien;
  // Null while a new attempt cannot be sent (Qel busy or stopped): the button stays, disabled.
  surReessayer?: SurReessayer | null;
}

function VueElementFil({ el, accords, surLien, surReessayer = null }: ProprietesElementFil) {
  switch (el.type) {
    case 'moi':
      return (
        <div class="msg-moi selectionnable" dir="auto">
          {el.texte}
        </div>
      );
    case 'qel':
      if (el.enCours && el.texte.trim() === '') return null;
      return (
        <div class="msg-qel">
          <span class="avatar-qel" aria-hidden="true">
            <Logo cle="symbol-small" hauteur={14} />
          </span>
          {/* Each block of the answer takes its own direction: one in Hebrew does not turn the French ones. */}
          <div class="contenu">
            <BarriereTexte texte={el.texte}>
              <TexteRiche texte={el.texte} surLien={surLien} enCours={el.enCours} />
            </BarriereTexte>
            {!el.enCours && <ActionsReponse id={el.id} texte={el.texte} />}
          </div>
        </div>
      );
    case 'activites':
      return <BlocActivites items={el.items} runId={el.runId} />;
    case 'accord': {
      const accord = accords.find((a) => a.id === el.accordId);
      return accord ? (
        <div class="retrait">
          <CarteAccord accord={accord} />
        </div>
      ) : null;
    }
    case 'erreur': {
      const relance = el.relance;
      return (
        // The text in a paragraph of its own: beside the button, in a bare span, the engine left it out of the
        // alert that assistive technologies read.
        <div class="erreur-carte retrait" role="alert">
          <Icone nom="circle-alert" taille={18} />
          <p class="selectionnable">{typo`${el.texte}`}</p>
          {relance !== undefined && (
            <button
              type="button"
              class="btn secondaire petit"
              disabled={surReessayer === null}
              onClick={() => surReessayer?.(el.id, relance)}
            >
              Réessayer
            </button>
          )}
        </div>
      );
    }
    case 'info':
      return <p class="t-sub retrait">{typo`${el.texte}`}</p>;
    default:
      return null;
  }
}

// An "accord" element renders again when the approvals change; the others only when they change themselves.
export const ElementFil = memo(
  VueElementFil,
  (a, b) =>
    a.el === b.el &&
    a.surLien === b.surLien &&
    (a.el.type !== 'accord' || a.accords === b.accords) &&
    (a.el.type !== 'erreur' || a.surReessayer === b.surReessayer),
);

// The main page: the thread of the conversation on screen, the lens of its last task, the composer and the
// stop button. It reads the store the run-event fold keeps and never talks to the gateway itself.
import { Fragment, type ComponentChildren } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { PageNav } from '../commun/navigation';
import { Icone, Indicateur, useHauteurAuto } from '../composants';
import { depot, useDepot, type EtatDepot, type NoeudGraphe, type Tache } from '../depot';
import { GLISSER } from '../glisser';
import { equipeInitiale, GrapheLentille, noeudNoyau } from '../graphe/GrapheLentille';
import { texteErreur, type Pont } from '../pont';
import { animationsReduites, pageSombre, toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import { passerelleActive } from '../types';
import { ajouterErreurFil, ajouterMessageMoi, chargerFil, commencerTache } from './appliquerEvenement';
import { BandeauArret } from '../serveur/BandeauArret';
import { pendantEnvoi, useEnvoiEnCours } from './envois';
import { ListeFil } from './ListeFil';
import { NoteAccords } from './NoteAccords';
import { finirPhrase, resumeTache, tacheEnCours } from './taches';
import { preparerTexteRiche } from './TexteRiche';
import { useDepotParImage } from './useDepotParImage';

export interface ProprietesPageConversation {
  surPage: (page: PageNav) => void;
  titre: string | null;
  surSuppression: (sessionId: string) => void | Promise<void>;
  /** The window's toasts, shown between the thread and the composer. */
  toasts?: ComponentChildren;
}

export const suggestionsAccueil: readonly string[] = [
  'Range mon dossier Téléchargements par type de fichier',
  'Résume les fichiers PDF de mon bureau',
  'Prépare un plan pour mon déménagement',
  'Vérifie l’espace disque de cet ordinateur',
];

export async function chargerSuggestions(_p: Pont): Promise<readonly string[]> {
  return suggestionsAccueil;
}

const SUIVI_PX = 240;
const DELAI_ACCORD_MS = 60;
const temporaire = (cle: string) => cle.startsWith('nouvelle-');

// The last task started in this conversation, in the store's insertion order.
function tacheDe(e: EtatDepot): Tache | undefined {
  let trouvee: Tache | undefined;
  for (const t of Object.values(e.taches)) if (t.cle === e.courant) trouvee = t;
  return trouvee;
}

// Threads being read, so that a thread is read once even when readiness flips meanwhile.
const lectures = new Set<string>();

function useChargementFil(p: Pont, courant: string, pret: boolean, absent: boolean): void {
  useEffect(() => {
    if (!pret || !absent || temporaire(courant) || lectures.has(courant)) return;
    if (depot.lire().fils[courant] !== undefined) return;
    lectures.add(courant);
    p.messages(courant)
      .then(
        (messages) => chargerFil(courant, Array.isArray(messages) ? messages : []),
        (erreur: unknown) => toast(texteErreur(erreur), true),
      )
      .finally(() => lectures.delete(courant));
  }, [p, courant, pret, absent]);
}

function useSuggestions(p: Pont): readonly string[] {
  const mode = useEtatQel((e) => e.connexion.mode);
  const libelle = useEtatQel((e) => e.connexion.libelle);
  const [suggestions, setSuggestions] = useState<readonly string[]>(suggestionsAccueil);
  useEffect(() => {
    let actif = true;
    chargerSuggestions(p).then(
      (s) => {
        if (actif && s.length > 0) setSuggestions(s);
      },
      () => {},
    );
    return () => {
      actif = false;
    };
  }, [p, mode, libelle]);
  return suggestions;
}

function PageVide({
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
        <div class="puces" style={{ marginTop: '20px' }}>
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

function ZoneLentille({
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
            <button
              type="button"
              class="icone-btn"
              aria-label="Replier la Lentille"
              title="Replier la Lentille"
              onClick={() => surDeplier(false)}
            >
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
          description={`${finirPhrase(resume)} Déplier la Lentille`}
          surClic={() => surDeplier(true)}
        />
      )}
    </div>
  );
}

// The thread follows its bottom whenever its column grows (a new element, or an answer drawn over several
// frames) and the reader was near the bottom before that growth; a reader who scrolled up stays where they are.
// Growth is seen once laid out, at most once a frame, and followed at once: a smooth scroll towards a bottom
// that moves every frame never reaches it.
type Ref<T> = { readonly current: T | null };

function useSuiviDuBas(
  defile: Ref<HTMLElement>,
  colonne: Ref<HTMLElement>,
  fin: Ref<HTMLElement>,
  filVide: boolean,
): void {
  useLayoutEffect(() => {
    const boite = defile.current;
    const interieur = colonne.current;
    if (!boite || !interieur || typeof ResizeObserver !== 'function') return;
    // From nothing: a thread that appears (opened, or the first message) shows its end.
    let hauteur = 0;
    // The view itself gets shorter when a toast takes its room above the composer: a reader at the bottom stays.
    let vue = boite.clientHeight;
    // Where the reader was last seen and whether that was near the bottom. Growth is followed only when nothing
    // moved the view since: older messages drawn above keep the reader's place by moving it, and Home takes the
    // reader to the top, in the same frame as the growth they cause.
    let haut = 0;
    let pres = true;
    const noter = () => {
      haut = boite.scrollTop;
      pres = boite.scrollHeight - boite.scrollTop - boite.clientHeight < SUIVI_PX;
    };
    const observateur = new ResizeObserver(() => {
      const nouvelle = interieur.offsetHeight;
      const grandit = nouvelle > hauteur || boite.clientHeight < vue;
      hauteur = nouvelle;
      vue = boite.clientHeight;
      if (grandit && pres && boite.scrollTop === haut) {
        fin.current?.scrollIntoView({ block: 'end', behavior: 'instant' });
      }
      noter();
    });
    // The event of a scroll made here can come after the column grew again: read then, it would find the reader
    // far from the new bottom and stop following for good. Only a move from where the view was left counts.
    const defilement = () => {
      if (boite.scrollTop !== haut) noter();
    };
    observateur.observe(interieur);
    observateur.observe(boite);
    boite.addEventListener('scroll', defilement, { passive: true });
    return () => {
      observateur.disconnect();
      boite.removeEventListener('scroll', defilement);
    };
  }, [filVide]);
}

export function PageConversation({ surPage, titre, surSuppression, toasts }: ProprietesPageConversation) {
  const p = usePont();
  const statut = useEtatQel((e) => e.passerelle.statut);
  const pret = passerelleActive(statut);
  const reduire = useDepot(animationsReduites);
  const courant = useDepot((e) => e.courant);
  const fil = useDepotParImage((e) => e.fils[e.courant]);
  const tache = useDepotParImage(tacheDe);
  const accords = useDepot((e) => e.accords);
  const envoiEnVol = useEnvoiEnCours(courant);
  const [texte, setTexte] = useState('');
  const [deplie, setDeplie] = useState(false);
  const suggestions = useSuggestions(p);
  const champ = useHauteurAuto(texte);
  const defile = useRef<HTMLDivElement>(null);
  const fin = useRef<HTMLDivElement>(null);
  const colonne = useRef<HTMLDivElement>(null);

  const filVide = !fil || fil.length === 0;
  const occupe = tacheEnCours(tache);
  const bloque = occupe || envoiEnVol;
  useChargementFil(p, courant, pret, fil === undefined);

  const surLien = useCallback(
    (adresse: string) => {
      p.ouvrir('lien', adresse).catch((erreur: unknown) => toast(texteErreur(erreur), true));
    },
    [p],
  );

  const descendre = useCallback(() => {
    fin.current?.scrollIntoView({ block: 'end', behavior: reduire ? 'instant' : 'smooth' });
  }, [reduire]);

  useSuiviDuBas(defile, colonne, fin, filVide);
  useEffect(preparerTexteRiche, []);

  // The composer has the focus when the page opens; later (Qel now ready, a new conversation) only when the
  // focus is nowhere, so that a user moving through the sidebar keeps their place.
  const ouverture = useRef(true);
  useEffect(() => {
    const premiere = ouverture.current;
    ouverture.current = false;
    const actif = document.activeElement;
    if (pret && (premiere || actif === null || actif === document.body)) champ.current?.focus();
  }, [pret, courant]);

  // A request for approval is said aloud as it comes. It takes the focus when the user is not typing (the
  // composer empty, or the focus nowhere); otherwise Escape in the composer goes to it.
  const attendu = accords.find((a) => a.statut === 'attente' && a.cle === courant);
  const allerAccord = (id: string): boolean => {
    const carte = defile.current?.querySelector<HTMLElement>(`[data-accord="${id}"]`);
    carte?.focus({ preventScroll: true });
    return !!carte;
  };
  // The thread is drawn at the next frame: the card is looked for again until it is there.
  const accordVu = useRef<string | null>(null);
  useEffect(() => {
    if (!attendu || accordVu.current === attendu.id) return;
    const actif = document.activeElement;
    const libre = actif === null || actif === document.body || (actif === champ.current && champ.current.value === '');
    if (!libre || allerAccord(attendu.id)) accordVu.current = attendu.id;
  }, [attendu?.id, fil]);

  const statutTache = tache?.statut;
  useEffect(() => {
    if (statutTache !== 'attente') return;
    setDeplie(false);
    const minuteur = setTimeout(descendre, DELAI_ACCORD_MS);
    return () => clearTimeout(minuteur);
  }, [statutTache, tache?.runId]);

  const envoyer = async () => {
    const propre = texte.trim();
    if (!propre || bloque || !pret) return;
    setTexte('');
    // Sent with the button, which turns into the stop button: the user goes on typing where they were.
    champ.current?.focus();
    const cle = ajouterMessageMoi(propre);
    try {
      const lancee = await pendantEnvoi(cle, () => p.envoyer(temporaire(cle) ? null : cle, propre));
      commencerTache(cle, lancee.runId, lancee.sessionId);
    } catch (erreur) {
      ajouterErreurFil(cle, typo`Je n’ai pas pu transmettre votre demande : ${texteErreur(erreur)}`);
    }
  };

  const arreter = () => {
    if (!tache) return;
    p.arreterTache(tache.runId).catch((erreur: unknown) => toast(texteErreur(erreur), true));
  };

  const travail =
    occupe && tache?.statut === 'en-cours' && !fil?.some((el) => el.type === 'qel' && el.enCours && el.texte !== '');

  return (
    <div class="colonne-page conversation">
      <header class="entete" {...GLISSER}>
        <h1>{filVide ? 'Nouvelle conversation' : typo`${titre || 'Conversation'}`}</h1>
        {occupe && (
          <button type="button" class="btn secondaire petit" onClick={arreter}>
            <Icone nom="square" taille={14} /> Arrêter
          </button>
        )}
        <button
          type="button"
          class="icone-btn"
          title="Ouvrir la Lentille"
          aria-label="Ouvrir la Lentille"
          onClick={() => surPage('lentille')}
        >
          <Icone nom="network" taille={18} />
        </button>
        {!filVide && !bloque && !temporaire(courant) && (
          <button
            type="button"
            class="icone-btn"
            title="Supprimer la conversation"
            aria-label="Supprimer la conversation"
            onClick={() => void surSuppression(courant)}
          >
            <Icone nom="trash-2" taille={18} />
          </button>
        )}
      </header>
      {/* Keyed: the thread that replaces the empty page must not take over the composer's element below it
          (a new composer loses the focus of a user who just sent the first message). */}
      {!filVide && tache && <ZoneLentille key="lentille" tache={tache} deplie={deplie} surDeplier={setDeplie} />}
      {filVide ? (
        <PageVide key="vide" pret={pret} statut={statut} suggestions={suggestions} surSuggestion={setTexte} />
      ) : (
        <div key="fil" class="fil defile" ref={defile}>
          <div class="fil-interieur" ref={colonne}>
            <ListeFil fil={fil} accords={accords} surLien={surLien} zone={defile} />
            {travail && (
              <div class="msg-qel">
                <span style={{ width: '32px', flexShrink: 0 }} />
                <Indicateur texte={resumeTache(tache)} />
              </div>
            )}
            <div ref={fin} class="fin-fil" />
          </div>
        </div>
      )}
      <Fragment key="toasts">{toasts}</Fragment>
      <div key="pied" class="pied-conversation">
        {!filVide && !pret && (
          <div style={{ maxWidth: '780px', margin: '0 auto 10px' }}>
            <BandeauArret />
          </div>
        )}
        <div class="compositeur cadre">
          <textarea
            ref={champ}
            rows={1}
            aria-label="Votre demande"
            disabled={!pret}
            value={texte}
            placeholder={
              !pret ? 'Qel est à l’arrêt' : bloque ? 'Qel travaille… vous pourrez répondre ensuite' : 'Demandez à Qel…'
            }
            onInput={(e) => setTexte(e.currentTarget.value)}
            aria-keyshortcuts={attendu ? 'Escape' : undefined}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && attendu && allerAccord(attendu.id)) {
                e.preventDefault();
                return;
              }
              if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
                e.preventDefault();
                void envoyer();
              }
            }}
          />
          {occupe ? (
            <button type="button" class="envoyer" aria-label="Arrêter la tâche" onClick={arreter}>
              <Icone nom="square" taille={16} />
            </button>
          ) : (
            <button
              type="button"
              class="envoyer"
              aria-label="Envoyer"
              disabled={!texte.trim() || !pret || bloque}
              onClick={() => void envoyer()}
            >
              <Icone nom="arrow-up" taille={20} />
            </button>
          )}
        </div>
        <p class="sr-only" aria-live="assertive">
          {attendu ? typo`Votre accord est attendu : ${attendu.commande || attendu.description}` : ''}
        </p>
        <NoteAccords />
      </div>
    </div>
  );
}

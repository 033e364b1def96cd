// The main page: the thread of the conversation on screen, the lens of its last task, the composer and the
// stop button. It reads the store the run-event fold keeps; what it sends goes through the conversations module.
import { Fragment, type ComponentChildren } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { PageNav } from '../commun/navigation';
import { Icone, Indicateur, useHauteurAuto } from '../composants';
import { useDepot, type Accord, type EtatDepot, type Tache } from '../depot';
import { GLISSER } from '../glisser';
import { animationsReduites, useEtatQel } from '../session';
import { typo } from '../typo';
import { passerelleActive } from '../types';
import { Compositeur } from './Compositeur';
import { arreterTache, envoyerDemande, lireFil, ouvrirLien, relancerDemande, temporaire } from './conversations';
import { useEnvoiEnCours } from './envois';
import { FilNonLu } from './FilNonLu';
import { ListeFil } from './ListeFil';
import { PageVide, useSuggestions } from './PageVide';
import { resumeTache, tacheEnCours } from './taches';
import { preparerTexteRiche } from './TexteRiche';
import { useDepotParImage } from './useDepotParImage';
import { useSuiviDuBas } from './useSuiviDuBas';
import { ZoneLentille } from './ZoneLentille';

export { chargerSuggestions, suggestionsAccueil } from './PageVide';

export interface ProprietesPageConversation {
  surPage: (page: PageNav) => void;
  titre: string | null;
  surSuppression: (sessionId: string) => void | Promise<void>;
  /** The window's toasts, shown between the thread and the composer. */
  toasts?: ComponentChildren;
}

const DELAI_ACCORD_MS = 60;

// The last task started in this conversation, in the store's insertion order.
function tacheDe(e: EtatDepot): Tache | undefined {
  let trouvee: Tache | undefined;
  for (const t of Object.values(e.taches)) if (t.cle === e.courant) trouvee = t;
  return trouvee;
}

// The composer has the focus when the page opens; later (Qel now ready, a new conversation) only when the
// focus is nowhere, so that a user moving through the sidebar keeps their place.
function useFocusCompositeur(champ: { current: HTMLTextAreaElement | null }, pret: boolean, courant: string) {
  const ouverture = useRef(true);
  useEffect(() => {
    const premiere = ouverture.current;
    ouverture.current = false;
    const actif = document.activeElement;
    if (pret && (premiere || actif === null || actif === document.body)) champ.current?.focus();
  }, [pret, courant]);
}

// A request for approval is said aloud as it comes. It takes the focus when the user is not typing (the
// composer empty, or the focus nowhere); otherwise Escape in the composer goes to it.
function useAccordAttendu(
  defile: { current: HTMLElement | null },
  champ: { current: HTMLTextAreaElement | null },
  fil: unknown,
): { attendu: Accord | undefined; allerAccord: (id: string) => boolean } {
  const courant = useDepot((e) => e.courant);
  const accords = useDepot((e) => e.accords);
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
  return { attendu, allerAccord };
}

export function PageConversation({ surPage, titre, surSuppression, toasts }: ProprietesPageConversation) {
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
  const suggestions = useSuggestions();
  const champ = useHauteurAuto(texte, pret, tacheEnCours(tache));
  const defile = useRef<HTMLDivElement>(null);
  const fin = useRef<HTMLDivElement>(null);
  const colonne = useRef<HTMLDivElement>(null);

  const filVide = !fil || fil.length === 0;
  // A stored conversation whose messages are not read yet is not a new one: it keeps its title.
  const nonLu = fil === undefined && !temporaire(courant);
  const occupe = tacheEnCours(tache);
  const bloque = occupe || envoiEnVol;
  const [echecLecture, setEchecLecture] = useState<string | null>(null);
  const lire = () => {
    const cle = courant;
    void lireFil(cle)?.then((lu) => setEchecLecture(lu ? null : cle));
  };
  // Asked for as soon as the page is drawn, not after the frame that shows the wait.
  useLayoutEffect(() => {
    if (pret && fil === undefined && echecLecture !== courant) lire();
  }, [courant, pret, fil === undefined]);

  // What the user typed goes back to the composer when the gateway refused it, unless they moved on meanwhile.
  const courantVu = useRef(courant);
  courantVu.current = courant;
  const texteVu = useRef(texte);
  texteVu.current = texte;
  const rendreSiRefusee = (envoi: Promise<boolean>, cle: string, demande: string) => {
    void envoi.then((transmise) => {
      if (!transmise && courantVu.current === cle && texteVu.current.trim() === '') setTexte(demande);
    });
  };
  const reessayer = useCallback((id: string, demande: string) => {
    if (texteVu.current.trim() === demande) setTexte('');
    const cle = courantVu.current;
    rendreSiRefusee(relancerDemande(cle, id, demande), cle, demande);
  }, []);

  const descendre = useCallback(() => {
    fin.current?.scrollIntoView({ block: 'end', behavior: reduire ? 'instant' : 'smooth' });
  }, [reduire]);

  useSuiviDuBas(defile, colonne, fin, filVide);
  useEffect(preparerTexteRiche, []);
  useFocusCompositeur(champ, pret, courant);
  const { attendu, allerAccord } = useAccordAttendu(defile, champ, fil);

  const statutTache = tache?.statut;
  useEffect(() => {
    if (statutTache !== 'attente') return;
    setDeplie(false);
    const minuteur = setTimeout(descendre, DELAI_ACCORD_MS);
    return () => clearTimeout(minuteur);
  }, [statutTache, tache?.runId]);

  const envoyer = () => {
    const propre = texte.trim();
    if (!propre || bloque || !pret) return;
    setTexte('');
    // Sent with the button, which turns into the stop button: the user goes on typing where they were.
    champ.current?.focus();
    rendreSiRefusee(envoyerDemande(propre), courant, propre);
  };

  const arreter = () => {
    if (tache) arreterTache(tache.runId);
  };

  const travail =
    occupe && tache?.statut === 'en-cours' && !fil?.some((el) => el.type === 'qel' && el.enCours && el.texte !== '');

  return (
    <div class="colonne-page conversation">
      <header class="entete" {...GLISSER}>
        {filVide && !nonLu ? (
          <h1>Nouvelle conversation</h1>
        ) : (
          // Cut to one line: the whole title shows on hover, in its own direction.
          <h1 dir="auto" title={typo`${titre || 'Conversation'}`}>
            {typo`${titre || 'Conversation'}`}
          </h1>
        )}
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
      {nonLu ? (
        <FilNonLu key="non-lu" pret={pret} echec={echecLecture === courant} surRelire={lire} />
      ) : filVide ? (
        <PageVide key="vide" pret={pret} statut={statut} suggestions={suggestions} surSuggestion={setTexte} />
      ) : (
        <div key="fil" class="fil defile" ref={defile}>
          <div class="fil-interieur" ref={colonne}>
            <ListeFil
              fil={fil}
              accords={accords}
              surLien={ouvrirLien}
              surReessayer={pret && !bloque ? reessayer : null}
              zone={defile}
            />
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
      <Compositeur
        key="pied"
        champ={champ}
        texte={texte}
        surTexte={setTexte}
        pret={pret}
        occupe={occupe}
        bloque={bloque}
        filVide={filVide}
        attendu={attendu}
        allerAccord={allerAccord}
        envoyer={envoyer}
        arreter={arreter}
      />
    </div>
  );
}

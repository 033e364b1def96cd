// The main page: the thread of the conversation on screen, the lens of its last task, the composer and the
// stop button. It selects from the conversation on screen's own object (ouvertes.ts), which the run-event fold
// changes; what it does for the conversation goes through that object (controleur.ts).
import './conversation.css';
import { Fragment, type ComponentChildren, type RefObject } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { PageNav } from '../commun/navigation';
import { Indicateur, useHauteurAuto } from '../composants';
import { useDepot } from '../depot';
import type { Accord, ElementFil as ElementFilDepot } from './formes';
import { animationsReduites, useEtatQel } from '../session';
import { passerelleActive } from '../types';
import { Compositeur } from './Compositeur';
import { controleurCourant, temporaire } from './controleur';
import type { SurReessayer } from './ElementFil';
import { EnteteConversation } from './EnteteConversation';
import { useDescenteAccord, useEnvoi, useLectureFil, useStatutAffiche } from './useConversationAffichee';
import { nouvelleConversation, ouvrirLien } from './conversations';
import { FilNonLu } from './FilNonLu';
import { ListeFil } from './ListeFil';
import { PageVide, useSuggestions } from './PageVide';
import { resumeTache } from './taches';
import { preparerTexteRiche } from './TexteRiche';
import { conversationCourante, useConversationCourante, type EtatConversation } from './ouvertes';
import { useParImage } from './useParImage';
import { useSuiviDuBas } from './useSuiviDuBas';
import { ZoneLentille } from './ZoneLentille';

export { chargerSuggestions, suggestionsAccueil } from './PageVide';

const filAffiche = (e: EtatConversation) => e.fil;

export interface ProprietesPageConversation {
  surPage: (page: PageNav) => void;
  titre: string | null;
  surSuppression: (sessionId: string) => void | Promise<void>;
  /** The conversation on screen is gone from the gateway: its row goes too, and a new one is offered. */
  surDisparue?: (sessionId: string) => void;
  surNouvelle?: () => void;
  /** The window's toasts, shown between the thread and the composer. */
  toasts?: ComponentChildren;
}

// The composer has the focus when the page opens; later (Qel now ready, a new conversation) only when the
// focus is nowhere, so that a user moving through the sidebar keeps their place. Given before the page is first
// painted: the focus of the screen the page replaces ("Commencer") never rests on the page's body between them.
function useFocusCompositeur(champ: { current: HTMLTextAreaElement | null }, pret: boolean, courant: string) {
  const ouverture = useRef(true);
  useLayoutEffect(() => {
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
  const accords = useConversationCourante((e) => e.accords);
  const attendu = accords.find((a) => a.statut === 'attente');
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

// The thread's scrolling area: its elements, the run's working indicator until its first words (`travail`, what
// it says), and the mark of its end that the view follows.
function ZoneFil(props: {
  fil: readonly ElementFilDepot[];
  cle: string;
  zones: {
    defile: RefObject<HTMLDivElement | null>;
    colonne: RefObject<HTMLDivElement | null>;
    fin: RefObject<HTMLDivElement | null>;
  };
  surReessayer: SurReessayer | null;
  travail: string | null;
}) {
  const { fil, cle, zones, surReessayer, travail } = props;
  const accords = useConversationCourante((e) => e.accords);
  return (
    <div class="fil defile" ref={zones.defile}>
      <div class="fil-interieur" ref={zones.colonne}>
        <ListeFil
          fil={fil}
          accords={accords}
          surLien={ouvrirLien}
          surReessayer={surReessayer}
          zone={zones.defile}
          cle={cle}
        />
        {travail !== null && (
          <div class="msg-qel">
            <span class="cale-avatar" />
            <Indicateur texte={travail} />
          </div>
        )}
        <div ref={zones.fin} class="fin-fil" />
      </div>
    </div>
  );
}

export function PageConversation(props: ProprietesPageConversation) {
  const { surPage, titre, surSuppression, surDisparue, surNouvelle, toasts } = props;
  const statut = useEtatQel((e) => e.passerelle.statut);
  const pret = passerelleActive(statut);
  const reduire = useDepot(animationsReduites);
  const courant = useDepot((e) => e.courant);
  const fil = useParImage(conversationCourante, filAffiche);
  const { tache, statut: statutFil } = useStatutAffiche();
  const occupe = statutFil === 'en-cours' || statutFil === 'attente';
  const bloque = statutFil !== 'pret';
  const { texte, setTexte, reessayer, envoyer: envoyerTexte } = useEnvoi(courant);
  const [deplie, setDeplie] = useState(false);
  const suggestions = useSuggestions();
  const champ = useHauteurAuto(texte, pret, occupe);
  const defile = useRef<HTMLDivElement>(null);
  const fin = useRef<HTMLDivElement>(null);
  const colonne = useRef<HTMLDivElement>(null);

  const filVide = !fil || fil.length === 0;
  // A stored conversation whose messages are not read yet is not a new one: it keeps its title.
  const nonLu = fil === undefined && !temporaire(courant);
  const { lecture, lire } = useLectureFil(courant, pret, fil === undefined, surDisparue);

  const descendre = useCallback(() => {
    fin.current?.scrollIntoView({ block: 'end', behavior: reduire ? 'instant' : 'smooth' });
  }, [reduire]);

  useSuiviDuBas(defile, colonne, fin, filVide, courant);
  useEffect(preparerTexteRiche, []);
  useFocusCompositeur(champ, pret, courant);
  const { attendu, allerAccord } = useAccordAttendu(defile, champ, fil);
  useDescenteAccord(tache, setDeplie, descendre);

  const envoyer = () => {
    const propre = texte.trim();
    if (!propre || bloque || !pret) return;
    // Sent with the button, which turns into the stop button: the user goes on typing where they were.
    champ.current?.focus();
    // Typed under a conversation the gateway no longer has: the request starts a new one.
    if (lecture?.issue === 'disparue') nouvelleConversation();
    envoyerTexte(propre);
  };
  const arreter = () => {
    if (tache) controleurCourant().arreter(tache.runId);
  };
  const travail =
    occupe && tache?.statut === 'en-cours' && !fil?.some((el) => el.type === 'qel' && el.enCours && el.texte !== '');

  return (
    <div class="colonne-page conversation">
      <EnteteConversation
        titre={titre}
        nouvelle={filVide && !nonLu}
        occupe={occupe}
        supprimable={!filVide && !bloque && !temporaire(courant)}
        arreter={arreter}
        surLentille={() => surPage('lentille')}
        surSupprimer={() => void surSuppression(courant)}
      />
      {/* Keyed: the thread that replaces the empty page must not take over the composer's element below it
          (a new composer loses the focus of a user who just sent the first message). */}
      {!filVide && tache && <ZoneLentille key="lentille" tache={tache} deplie={deplie} surDeplier={setDeplie} />}
      {nonLu ? (
        <FilNonLu key="non-lu" pret={pret} lecture={lecture} surRelire={lire} surNouvelle={surNouvelle} />
      ) : filVide ? (
        <PageVide key="vide" pret={pret} statut={statut} suggestions={suggestions} surSuggestion={setTexte} />
      ) : (
        <ZoneFil
          key="fil"
          fil={fil}
          cle={courant}
          zones={{ defile, colonne, fin }}
          surReessayer={pret && !bloque ? reessayer : null}
          travail={travail ? resumeTache(tache) : null}
        />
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

import './fenetre.css';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { EtatRail, ID_ETAT_RAIL, Laterale } from './Laterale';
import { editable, suivreSaisies } from '../commun/annulation';
import { BoutonsConfirmation, Dialogue } from '../commun/Dialogue';
import { DialogueRaccourcis } from '../commun/DialogueRaccourcis';
import { focusTombe, rendreFocusApres } from '../commun/focus';
import { PileToasts } from '../commun/PileToasts';
import type { PageNav } from '../commun/navigation';
import { depot, useDepot } from '../depot';
import { useParImage } from '../conversations/useParImage';
import { useSuivi } from '../magasin';
import { useOuvertes, vueOuvertes, type VueOuvertes } from '../conversations/ouvertes';
import { PageJournal } from '../ecrans/PageJournal';
import { PageReglages } from '../ecrans/PageReglages';
import { texteErreur } from '../pont';
import { annulerDernier, fermerToast, lireEtatQel, offreAnnulation, toast, useEtatQel } from '../session';
import { PageAccords } from '../taches/PageAccords';
import { PageLentille } from '../taches/PageLentille';
import { delaiPage } from '../coquille/delais';
import { debut, typo } from '../typo';
import { passerelleActive, type Conversation } from '../types';
import { BandeauMaj } from '../majs/BandeauMaj';
import {
  listerConversations,
  nouvelleConversation,
  ouvrirConversation,
  supprimerConversation,
  titreConversation,
} from '../conversations/conversations';
import { AnnoncesFil } from '../conversations/AnnoncesFil';
import { PageConversation } from '../conversations/PageConversation';
import { champCompositeur } from '../conversations/Compositeur';
import { BarreRecherche } from '../recherche/BarreRecherche';
import { focaliserApresLigne } from '../conversations/useListeConversations';
import { useLectureAuto } from '../conversations/useLectureAuto';
import { useVerificationMajAuto } from '../majs/useVerificationMajAuto';
import { demarrerPasserelle } from '../serveur/serveur';
import { definirSurMontrerAccord, definirSurMontrerConversation } from './actionsNotification';
import { Icone } from '../composants';

function DialogueSuppression({
  conversation,
  surAnnuler,
  surConfirmer,
}: {
  conversation: Conversation;
  surAnnuler: () => void;
  surConfirmer: () => void;
}) {
  const titre = titreConversation(conversation);
  return (
    // Its description says which conversation goes, and what that means.
    <Dialogue
      nom="Supprimer la conversation"
      fermer={surAnnuler}
      alerte
      decritPar="titre-suppression texte-suppression"
    >
      <h2 id="titre-suppression" class="t-titre2">{typo`Supprimer « ${titre} » ?`}</h2>
      <p id="texte-suppression" class="t-sub haut-8">
        {typo`Les messages seront effacés de la mémoire de Qel. Ce qu’il a déjà fait (fichiers, envois) n’est pas annulé. Vous pourrez annuler pendant quelques secondes.`}
      </p>
      <BoutonsConfirmation geste="Supprimer" surAnnuler={surAnnuler} surConfirmer={surConfirmer} />
    </Dialogue>
  );
}

// A conversation the gateway has just given its id to shows in the sidebar at once, before any listing names
// it: titled by the first words of its question until the gateway's own title comes.
let nouvellesVues: readonly Conversation[] = [];

function nouvellesConversations(v: VueOuvertes): readonly Conversation[] {
  const lignes: Conversation[] = [];
  for (const id of Object.values(v.alias)) {
    const question = v.objets
      .find((o) => o.cleFil === id)
      ?.etat()
      .fil?.find((el) => el.type === 'moi');
    lignes.push({
      ...conversationInconnue(id),
      apercu: question?.type === 'moi' ? debut(question.texte.replace(/\s+/g, ' ').trim(), 60) : null,
      derniere: question?.type === 'moi' ? question.t / 1000 : null,
    });
  }
  // The same rows keep the same list, so that a streaming answer does not redraw the sidebar.
  const memes =
    lignes.length === nouvellesVues.length &&
    lignes.every((l, i) => l.id === nouvellesVues[i].id && l.apercu === nouvellesVues[i].apercu);
  if (!memes) nouvellesVues = lignes;
  return nouvellesVues;
}

// The conversations of the sidebar, of the gateway in use only: read again when Qel becomes ready, when another
// gateway or another start of it comes into use (the list of before is not its own), when a new conversation
// gets its id and each time a task ends.
function useConversations(prete: boolean) {
  const [lues, setLues] = useState<{ generation: number | null; convs: readonly Conversation[] }>({
    generation: null,
    convs: [],
  });
  const generation = useDepot((e) => e.generation);
  const nouvelles = useParImage(vueOuvertes, nouvellesConversations);
  const preteRef = useRef(prete);
  preteRef.current = prete;
  const recharger = useCallback(async () => {
    if (!preteRef.current) return;
    const demandee = depot.lire().generation;
    try {
      const convs = await listerConversations();
      // An answer of the gateway before is not this one's list.
      if (depot.lire().generation === demandee) setLues({ generation: demandee, convs });
    } catch {
      // The list on screen stays as it was.
    }
  }, []);

  useEffect(() => {
    if (prete) void recharger();
  }, [prete, generation, nouvelles.length, recharger]);

  // Followed without drawing: the whole window would be drawn again at each end of a task.
  useSuivi(
    vueOuvertes,
    (v) => Object.values(v.taches).filter((t) => t.statut !== 'en-cours' && t.statut !== 'attente').length,
    (terminees) => {
      if (terminees > 0) void recharger();
    },
  );
  const listees = lues.generation === generation ? lues.convs : [];
  const convs = useMemo(() => {
    const manquantes = nouvelles.filter((n) => !listees.some((c) => c.id === n.id));
    return manquantes.length === 0 ? listees : [...manquantes, ...listees];
  }, [listees, nouvelles]);
  return { convs, recharger };
}

// A stopped local gateway is started once, when the window first shows.
function useDemarrageAuto(): void {
  useEffect(() => {
    if (lireEtatQel().passerelle.statut === 'arretee') void demarrerPasserelle();
  }, []);
}

interface Raccourcis {
  surNouvelle: () => void;
  surPage: (page: PageNav) => void;
  surChercher: () => void;
  surAide: () => void;
  surDemande: () => void;
  surZone: () => void;
  // Escape outside a dialog, a menu or a text field: true when it took the user back.
  surRetour: () => boolean;
}

// A field that takes text keeps Escape for itself (a search field empties).
const champTexte = (cible: EventTarget | null) =>
  editable(cible) && !(cible instanceof HTMLInputElement && /^(checkbox|radio|range|button|submit)$/.test(cible.type));

function useRaccourcis({
  surNouvelle,
  surPage,
  surChercher,
  surAide,
  surDemande,
  surZone,
  surRetour,
}: Raccourcis): void {
  useEffect(() => {
    const saisies = suivreSaisies(offreAnnulation);
    const surTouche = (e: KeyboardEvent) => {
      if (e.key === 'F1' && !e.ctrlKey && !e.altKey && !e.shiftKey) {
        e.preventDefault();
        surAide();
        return;
      }
      if (e.key === 'F6' && !e.ctrlKey && !e.altKey && !e.metaKey) {
        e.preventDefault();
        surZone();
        return;
      }
      if (e.key === 'Escape' && !e.defaultPrevented && !e.ctrlKey && !e.altKey && !e.shiftKey) {
        if (!champTexte(e.target) && surRetour()) e.preventDefault();
        return;
      }
      if (!e.ctrlKey && !e.metaKey) return;
      // Ctrl+Z undoes the typing of the field the user is in, else the last deletion or archiving while its toast
      // still offers it; Ctrl+Maj+Z and Ctrl+Y redo the typing.
      if (e.key === 'z' && !e.shiftKey && !e.altKey) {
        if (saisies.annulerSaisie(e.target) || annulerDernier()) e.preventDefault();
      } else if (((e.key === 'Z' && e.shiftKey) || (e.key === 'y' && !e.shiftKey)) && !e.altKey) {
        if (saisies.retablirSaisie(e.target)) e.preventDefault();
      } else if (e.key === 'n') {
        e.preventDefault();
        surNouvelle();
      } else if (e.key === ',') {
        e.preventDefault();
        surPage('reglages');
      } else if (e.key === '/' && !e.altKey) {
        e.preventDefault();
        surAide();
      } else if (e.key === 'f' && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        surChercher();
      } else if (e.key === 'l' && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        surDemande();
      }
    };
    window.addEventListener('keydown', surTouche);
    return () => {
      window.removeEventListener('keydown', surTouche);
      saisies.arreter();
    };
  }, []);
}

// The pages that Escape leaves, back to the one the user came from.
const retourPossible = (page: PageNav) => page === 'reglages' || page === 'journal';

// The page's title, which takes the focus where nothing else of the page should.
function titrePage(): HTMLElement | null {
  const h1 = document.querySelector<HTMLElement>('main h1');
  if (h1) h1.tabIndex = -1;
  return h1;
}

// A page opened from the keyboard (a shortcut, a navigation button that the new page replaces) takes the focus on
// its title when the page left took it away; or on its composer, when the user asked for it (Ctrl+L) or came back
// to the conversation (Escape): `versDemande` holds that wish until the page is drawn.
function useFocusPage(page: PageNav, versDemande: { current: boolean }): void {
  const premiere = useRef(true);
  // In the same task as the change of page when its title is drawn already: the focus never rests on the body.
  useLayoutEffect(() => {
    if (premiere.current) {
      premiere.current = false;
      return;
    }
    const demande = versDemande.current;
    versDemande.current = false;
    const cible = () => (demande ? (champCompositeur() ?? titrePage()) : titrePage());
    const maintenant = demande || focusTombe() ? cible() : null;
    if (maintenant) maintenant.focus();
    else rendreFocusApres(cible);
  }, [page]);
}

// The find bar: Ctrl+F on a conversation opens it, or takes the user back to its field; closed, the focus goes back
// where it was when it opened, else to the composer. Another page closes it. Its text is kept for its next opening.
// On another page, Ctrl+F says where find works and offers to go there.
function useRecherche(page: PageNav, surPage: (page: PageNav) => void) {
  const [ouverte, setOuverte] = useState(false);
  const avant = useRef<HTMLElement | null>(null);
  const texte = useRef('');
  const pageRef = useRef(page);
  pageRef.current = page;
  // Asked from another page: opened once the conversation's page is drawn, whose own focus (its composer) then
  // gives way to the bar's field.
  const ouvrirApres = useRef(false);
  useEffect(() => {
    if (page !== 'conversation') setOuverte(false);
    else if (ouvrirApres.current) setOuverte(true);
    ouvrirApres.current = false;
  }, [page]);
  const ouvrir = useCallback(() => {
    if (pageRef.current !== 'conversation') {
      toast(typo`La recherche (Ctrl+F) cherche dans la conversation ouverte.`, false, {
        action: {
          libelle: 'Aller à la conversation',
          faire: () => {
            if (pageRef.current === 'conversation') return setOuverte(true);
            ouvrirApres.current = true;
            surPage('conversation');
          },
        },
      });
      return;
    }
    const champ = document.querySelector<HTMLInputElement>('.barre-recherche input');
    if (champ) {
      champ.focus();
      champ.select();
      return;
    }
    avant.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setOuverte(true);
  }, []);
  const fermer = useCallback(() => {
    setOuverte(false);
    const retour = avant.current;
    avant.current = null;
    // The engine's find, ended, left the focus on its match: it goes back where it was whatever it is on now.
    requestAnimationFrame(() => (retour?.isConnected ? retour : champCompositeur())?.focus());
  }, []);
  const surTexte = useCallback((t: string) => {
    texte.current = t;
  }, []);
  return { ouverte, ouvrir, fermer, texte: texte.current, surTexte };
}

const conversationInconnue = (id: string): Conversation => ({
  id,
  titre: null,
  apercu: null,
  debut: null,
  derniere: null,
  messages: null,
  source: null,
  epinglee: false,
  archivee: false,
});

interface Suppression {
  convs: readonly Conversation[];
  affichee: string;
  recharger: () => Promise<void>;
  surAfficheeSupprimee: () => void;
}

// A deleted conversation hides at once and is deleted only after the delay, unless its toast's "Annuler" is
// pressed first.
function useSuppressions({ convs, affichee, recharger, surAfficheeSupprimee }: Suppression) {
  const [aConfirmer, setAConfirmerEtat] = useState<Conversation | null>(null);
  // What had the focus when the confirmation was asked for: a row's actions button, or the page's header.
  const ouvreur = useRef<Element | null>(null);
  const setAConfirmer = (c: Conversation | null) => {
    if (c) ouvreur.current = document.activeElement;
    setAConfirmerEtat(c);
  };
  const [masquees, setMasquees] = useState<readonly string[]>([]);
  const [revision, setRevision] = useState(0);
  const minuteurs = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  // A page reload drops the pending deletions: nothing was sent for them yet.
  useEffect(() => {
    const enCours = minuteurs.current;
    return () => {
      for (const m of enCours.values()) clearTimeout(m);
      enCours.clear();
    };
  }, []);

  const reafficher = (id: string) => setMasquees((m) => m.filter((x) => x !== id));

  const supprimerPlusTard = (id: string, delai: number, avis: () => number) => {
    const enCours = minuteurs.current;
    // The id is the gateway's that listed it: once another gateway or another start of it is in use, the same id
    // may name another conversation, which must not be deleted in its place.
    const generation = depot.lire().generation;
    enCours.set(
      id,
      setTimeout(async () => {
        enCours.delete(id);
        // Its toast goes with it, whichever timer fires first: its "Annuler" could no longer undo anything.
        fermerToast(avis());
        if (depot.lire().generation !== generation) {
          reafficher(id);
          toast(typo`Conversation non supprimée : Qel a changé entre-temps.`, true);
          return;
        }
        try {
          await supprimerConversation(id);
          await recharger();
        } catch (erreur) {
          toast(texteErreur(erreur), true);
        } finally {
          reafficher(id);
          setRevision((r) => r + 1);
        }
      }, delai),
    );
  };

  const annuler = (id: string) => {
    const enCours = minuteurs.current;
    const minuteur = enCours.get(id);
    if (minuteur === undefined) return;
    clearTimeout(minuteur);
    enCours.delete(id);
    reafficher(id);
  };

  const confirmer = () => {
    const conversation = aConfirmer;
    if (!conversation) return;
    // Asked from its row: the focus goes to the row that takes its place, before the row goes.
    focaliserApresLigne(ouvreur.current);
    setAConfirmer(null);
    const id = conversation.id;
    setMasquees((m) => [...m, id]);
    if (id === affichee) surAfficheeSupprimee();
    const delai = delaiPage('page_annulation');
    let avis = 0;
    supprimerPlusTard(id, delai, () => avis);
    // Its time is the deletion's: the toast does not wait under the pointer, the deletion would not.
    avis = toast(typo`Conversation « ${titreConversation(conversation)} » supprimée.`, false, {
      duree: delai,
      echeance: true,
      action: { libelle: 'Annuler', faire: () => annuler(id), annulation: true },
    });
  };

  const demander = (sessionId: string) =>
    setAConfirmer(convs.find((c) => c.id === sessionId) ?? conversationInconnue(sessionId));

  return { aConfirmer, setAConfirmer, masquees, revision, confirmer, demander };
}

const LARGEUR_ETROITE = '(max-width: 600px)';

// In a narrow room (a small window, or the page zoomed) the sidebar folds into a rail with one button, so that the
// page keeps its width and its thread its height; the button opens it over the page. It folds again on the next
// page or conversation, on Escape, or by a click beside it; the focus then goes back to the button.
const requeteEtroite = () => (typeof window.matchMedia === 'function' ? window.matchMedia(LARGEUR_ETROITE) : null);

function useLateraleRepliee(page: PageNav, affichee: string) {
  const [etroite, setEtroite] = useState(() => requeteEtroite()?.matches ?? false);
  const [ouverte, setOuverte] = useState(false);
  const bouton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const requete = requeteEtroite();
    if (!requete) return;
    const suivre = () => setEtroite(requete.matches);
    requete.addEventListener('change', suivre);
    return () => requete.removeEventListener('change', suivre);
  }, []);
  const ouverteRef = useRef(ouverte);
  ouverteRef.current = ouverte;
  useEffect(() => {
    if (!ouverteRef.current) return;
    setOuverte(false);
    // A conversation chosen in it: the focus, left in the folded sidebar, goes to its composer (a new page takes it
    // on its title).
    rendreFocusApres(() => champCompositeur() ?? bouton.current);
  }, [page, affichee, etroite]);
  useEffect(() => {
    if (ouverte) document.querySelector<HTMLElement>('#laterale .nav-item')?.focus();
  }, [ouverte]);
  const fermer = () => {
    setOuverte(false);
    bouton.current?.focus();
  };
  return { etroite, ouverte, basculer: () => (ouverte ? fermer() : setOuverte(true)), fermer, bouton };
}

// The rail of a folded sidebar: its one button, and the veil over the page while it is open.
function RailLaterale({ repli }: { repli: ReturnType<typeof useLateraleRepliee> }) {
  return (
    <>
      <div class="rail">
        <button
          ref={repli.bouton}
          type="button"
          class="icone-btn"
          aria-label="Navigation et conversations"
          title="Navigation et conversations"
          aria-expanded={repli.ouverte}
          aria-controls="laterale"
          aria-describedby={ID_ETAT_RAIL}
          onClick={repli.basculer}
        >
          <Icone nom="panel-left" taille={18} />
        </button>
        <EtatRail />
      </div>
      {repli.ouverte && <div class="voile-laterale" onClick={repli.fermer} />}
    </>
  );
}

// An approval shown from its desktop notification: its conversation opens, and its card takes the focus. A task's
// end clicked on the desktop: its conversation, the composer ready for the reply.
function useMontrerAccord(surPage: (page: PageNav) => void): void {
  useEffect(() => {
    definirSurMontrerAccord((accord) => {
      surPage('conversation');
      ouvrirConversation(accord.cleFil);
      // Once the conversation is drawn (its thread may still be read back: a second at most).
      const montrer = (reste: number) => {
        const carte = document.querySelector<HTMLElement>(`[data-accord="${CSS.escape(accord.id)}"]`);
        if (carte) carte.focus();
        else if (reste > 0) requestAnimationFrame(() => montrer(reste - 1));
      };
      requestAnimationFrame(() => montrer(60));
    });
    definirSurMontrerConversation((cle) => {
      surPage('conversation');
      ouvrirConversation(cle);
      const montrer = (reste: number) => {
        const champ = champCompositeur();
        if (champ && !champ.matches(':disabled')) champ.focus();
        else if (reste > 0) requestAnimationFrame(() => montrer(reste - 1));
      };
      requestAnimationFrame(() => montrer(60));
    });
    return () => {
      definirSurMontrerAccord(null);
      definirSurMontrerConversation(null);
    };
  }, []);
}

// The keys that move between the window's places: the composer (Ctrl+L), the sidebar and the page (F6), and back
// from the settings and the journal (Escape).
function useNavigationClavier(page: PageNav, setPage: (page: PageNav) => void) {
  // The last page of the work itself (not the settings nor the journal) shown before, where Escape goes back from
  // the settings and the journal.
  const avant = useRef<PageNav>('conversation');
  const pageRef = useRef(page);
  if (pageRef.current !== page) {
    if (!retourPossible(pageRef.current)) avant.current = pageRef.current;
    pageRef.current = page;
  }
  const versDemande = useRef(false);
  // The folded sidebar, as last drawn.
  const repliRef = useRef<ReturnType<typeof useLateraleRepliee> | null>(null);
  const surDemande = () => {
    // Not from under a modal dialog, which keeps the focus.
    if (document.querySelector('[aria-modal="true"]')) return;
    if (pageRef.current === 'conversation') (champCompositeur() ?? titrePage())?.focus();
    else {
      versDemande.current = true;
      setPage('conversation');
    }
  };
  // F6: from the page to the sidebar's conversations (their one stop), and back to the page's composer or title;
  // in a narrow window, to the button that unfolds the sidebar.
  const surZone = () => {
    if (document.querySelector('[aria-modal="true"]')) return;
    if (document.activeElement?.closest('#laterale, .rail')) {
      (pageRef.current === 'conversation' ? (champCompositeur() ?? titrePage()) : titrePage())?.focus();
      return;
    }
    // Its one stop, or its search field while it shows no row.
    const liste =
      document.querySelector<HTMLElement>('#laterale .lignes-conv:not([hidden]) [tabindex="0"]') ??
      document.querySelector<HTMLElement>('#laterale .recherche-conv input');
    const r = repliRef.current;
    const cible = r && r.etroite && !r.ouverte ? r.bouton.current : liste;
    cible?.focus();
  };
  const surRetour = () => {
    if (!retourPossible(pageRef.current)) return false;
    versDemande.current = avant.current === 'conversation';
    setPage(avant.current);
    return true;
  };
  return { versDemande, repliRef, surDemande, surZone, surRetour };
}

export function Fenetre() {
  const [page, setPage] = useState<PageNav>('conversation');
  const courant = useDepot((e) => e.courant);
  const alias = useOuvertes((v) => v.alias[courant]);
  const prete = useEtatQel((e) => passerelleActive(e.passerelle.statut));
  const affichee = alias ?? courant;
  const nouvelle = () => {
    nouvelleConversation();
    setPage('conversation');
  };

  useLectureAuto();
  useVerificationMajAuto();
  const { convs, recharger } = useConversations(prete);
  useDemarrageAuto();
  const recherche = useRecherche(page, setPage);
  const [aide, setAide] = useState(false);
  const navigation = useNavigationClavier(page, setPage);
  useRaccourcis({
    surNouvelle: nouvelle,
    surPage: setPage,
    surChercher: recherche.ouvrir,
    surAide: () => setAide(true),
    surDemande: navigation.surDemande,
    surZone: navigation.surZone,
    surRetour: navigation.surRetour,
  });
  useFocusPage(page, navigation.versDemande);
  useMontrerAccord(setPage);
  const suppressions = useSuppressions({ convs, affichee, recharger, surAfficheeSupprimee: nouvelle });

  // The header names the conversation as its row in the sidebar does.
  const ligneAffichee = convs.find((c) => c.id === affichee);
  const titreAffiche = ligneAffichee ? titreConversation(ligneAffichee) : null;
  const repli = useLateraleRepliee(page, affichee);
  navigation.repliRef.current = repli;
  const classes = `fenetre${repli.etroite ? ' etroite' : ''}${repli.etroite && repli.ouverte ? ' laterale-ouverte' : ''}`;
  return (
    <div class={classes}>
      {repli.etroite && <RailLaterale repli={repli} />}
      <Laterale
        surEchap={repli.etroite && repli.ouverte ? repli.fermer : undefined}
        page={page}
        surPage={setPage}
        surNouvelle={nouvelle}
        convs={convs}
        affichee={affichee}
        masquees={suppressions.masquees}
        revision={suppressions.revision}
        surChanger={recharger}
        surSupprimer={suppressions.setAConfirmer}
      />
      <main class="principal">
        <BandeauMaj />
        <AnnoncesFil />
        {recherche.ouverte && page === 'conversation' && (
          <BarreRecherche surFermer={recherche.fermer} texteInitial={recherche.texte} surTexte={recherche.surTexte} />
        )}
        {page === 'conversation' && (
          <PageConversation
            surPage={setPage}
            titre={titreAffiche}
            surSuppression={suppressions.demander}
            surDisparue={() => void recharger()}
            surNouvelle={nouvelle}
            toasts={<PileToasts enPlace />}
          />
        )}
        {page === 'lentille' && <PageLentille surPage={setPage} />}
        {page === 'accords' && <PageAccords surPage={setPage} />}
        {page === 'journal' && <PageJournal />}
        {page === 'reglages' && <PageReglages />}
        {page !== 'conversation' && <PileToasts enPlace />}
        {aide && <DialogueRaccourcis fermer={() => setAide(false)} />}
        {suppressions.aConfirmer && (
          <DialogueSuppression
            conversation={suppressions.aConfirmer}
            surAnnuler={() => suppressions.setAConfirmer(null)}
            surConfirmer={suppressions.confirmer}
          />
        )}
      </main>
    </div>
  );
}

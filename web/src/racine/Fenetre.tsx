import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { pagesNav, type PageNav } from '../commun/navigation';
import { Icone, Logo } from '../composants';
import { useDepot } from '../depot';
import { PageJournal } from '../ecrans/PageJournal';
import { PageReglages } from '../ecrans/PageReglages';
import { GLISSER } from '../glisser';
import { texteErreur } from '../pont';
import { definirEtat, toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import { passerelleActive, type Conversation, type EtatQel } from '../types';
import { BandeauMaj } from '../voisins/BandeauMaj';
import { ControleLecture } from '../voisins/ControleLecture';
import { nouvelleConversation, ouvrirConversation, titreConversation } from '../voisins/conversations';
import { ListeConversations } from '../voisins/ListeConversations';
import { PageAccords } from '../voisins/PageAccords';
import { PageConversation } from '../voisins/PageConversation';
import { PageLentille } from '../voisins/PageLentille';
import { useLectureAuto } from '../voisins/useLectureAuto';
import { useVerificationMajAuto } from '../voisins/useVerificationMajAuto';

const DELAI_ANNULATION = 8000;

export function pastille(etat: EtatQel, attente: number, auTravail: boolean): { classe: string; texte: string } {
  const statut = etat.passerelle.statut;
  if (passerelleActive(statut)) {
    if (attente > 0) return { classe: 'attente', texte: 'Votre accord est attendu' };
    if (auTravail) return { classe: 'qel', texte: 'Au travail' };
    return { classe: 'ok', texte: 'Prêt' };
  }
  const texte = statut === 'demarrage' ? 'Je démarre…' : statut === 'erreur' ? 'Hors service' : 'À l’arrêt';
  return { classe: statut === 'erreur' ? 'erreur' : 'neutre', texte };
}

function Pastille({ classe, texte }: { classe: string; texte: string }) {
  const marque =
    classe === 'attente' ? <span class="anneau" /> : classe === 'qel' ? <span class="anneau tourne" /> : <span class="point" />;
  return (
    <span class={`pastille ${classe}`} title="État de Qel">
      {marque}
      {texte}
    </span>
  );
}

export interface ProprietesElementNav {
  page: PageNav;
  actuelle: PageNav;
  surClic: (page: PageNav) => void;
  icone: string;
  texte: string;
  compte?: number;
}

export function ElementNav({ page, actuelle, surClic, icone, texte, compte = 0 }: ProprietesElementNav) {
  return (
    <button
      type="button"
      class="nav-item"
      aria-current={page === actuelle ? 'page' : undefined}
      onClick={() => surClic(page)}
    >
      <Icone nom={icone} taille={18} /> {texte}
      {compte > 0 && (
        <span class="compte" aria-label={`${compte} en attente`}>
          {compte}
        </span>
      )}
    </button>
  );
}

function Pied({ etat, surClic }: { etat: EtatQel; surClic: () => void }) {
  const local = etat.connexion.mode === 'local';
  const nom = local
    ? (etat.modele?.modele ?? 'Aucun modèle')
    : etat.connexion.nom || etat.connexion.libelle || 'Serveur';
  const version = (local ? etat.versionQel : etat.connexion.versionServeur) || '—';
  return (
    <button type="button" class="pied" onClick={surClic}>
      <span class="tuile petite">
        <Icone nom={local ? 'cpu' : 'server'} taille={16} />
      </span>
      <span class="pied-texte">
        <span class="pied-nom">{nom}</span>
        <span class="t-sub">{`Qel ${version}${local ? '' : ' · serveur'}`}</span>
      </span>
    </button>
  );
}

function DialogueSuppression({
  conversation,
  surAnnuler,
  surConfirmer,
}: {
  conversation: Conversation;
  surAnnuler: () => void;
  surConfirmer: () => void;
}) {
  const annuler = useRef<HTMLButtonElement>(null);
  useEffect(() => annuler.current?.focus(), []);
  const titre = titreConversation(conversation);
  return (
    <div
      class="voile"
      onClick={(e) => e.target === e.currentTarget && surAnnuler()}
      onKeyDown={(e) => e.key === 'Escape' && surAnnuler()}
    >
      <div class="dialogue" role="alertdialog" aria-modal="true" aria-label="Supprimer la conversation">
        <h2 class="t-titre2">{typo`Supprimer « ${titre} » ?`}</h2>
        <p class="t-sub" style={{ marginTop: '8px' }}>
          {typo`Les messages seront effacés de la mémoire de Qel. Ce qu’il a déjà fait (fichiers, envois) n’est pas annulé. Vous pourrez annuler pendant quelques secondes.`}
        </p>
        <div class="rangee-btn egale" style={{ marginTop: '22px' }}>
          <button type="button" class="btn secondaire" ref={annuler} onClick={surAnnuler}>
            Annuler
          </button>
          <button type="button" class="btn danger" onClick={surConfirmer}>
            Supprimer
          </button>
        </div>
      </div>
    </div>
  );
}

export function Fenetre() {
  const p = usePont();
  const etat = useEtatQel();
  const [page, setPage] = useState<PageNav>('conversation');
  const [convs, setConvs] = useState<readonly Conversation[]>([]);
  const [aConfirmer, setAConfirmer] = useState<Conversation | null>(null);
  const [masquees, setMasquees] = useState<readonly string[]>([]);
  const [revision, setRevision] = useState(0);
  const minuteurs = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const courant = useDepot((e) => e.courant);
  const alias = useDepot((e) => e.alias[e.courant]);
  const attente = useDepot((e) => e.accords.filter((a) => a.statut === 'attente').length);
  const auTravail = useDepot((e) => Object.values(e.taches).some((t) => t.statut === 'en-cours'));
  const terminees = useDepot(
    (e) => Object.values(e.taches).filter((t) => t.statut !== 'en-cours' && t.statut !== 'attente').length,
  );
  const prete = passerelleActive(etat.passerelle.statut);
  const affichee = alias ?? courant;

  useLectureAuto();
  useVerificationMajAuto();

  const preteRef = useRef(prete);
  preteRef.current = prete;
  const recharger = useCallback(async () => {
    if (!preteRef.current) return;
    try {
      setConvs(await p.conversations());
    } catch {
      // The list on screen stays as it was.
    }
  }, [p]);

  useEffect(() => {
    if (prete) void recharger();
  }, [prete, recharger]);

  const termineesAvant = useRef(terminees);
  useEffect(() => {
    if (terminees !== termineesAvant.current && terminees > 0) void recharger();
    termineesAvant.current = terminees;
  }, [terminees, recharger]);

  // A stopped local gateway is started once, when the window first shows.
  useEffect(() => {
    if (etat.passerelle.statut !== 'arretee') return;
    p.demarrerPasserelle().then(definirEtat, (erreur: unknown) => toast(texteErreur(erreur), true));
  }, []);

  useEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      if (e.key === 'n') {
        e.preventDefault();
        nouvelleConversation();
        setPage('conversation');
      } else if (e.key === ',') {
        e.preventDefault();
        setPage('reglages');
      }
    };
    window.addEventListener('keydown', surTouche);
    return () => window.removeEventListener('keydown', surTouche);
  }, []);

  // A page reload drops the pending deletions: nothing was sent for them yet.
  useEffect(() => {
    const enCours = minuteurs.current;
    return () => {
      for (const m of enCours.values()) clearTimeout(m);
      enCours.clear();
    };
  }, []);

  const reafficher = (id: string) => setMasquees((m) => m.filter((x) => x !== id));

  const confirmerSuppression = () => {
    const conversation = aConfirmer;
    if (!conversation) return;
    setAConfirmer(null);
    const id = conversation.id;
    setMasquees((m) => [...m, id]);
    if (id === affichee) {
      nouvelleConversation();
      setPage('conversation');
    }
    const enCours = minuteurs.current;
    enCours.set(
      id,
      setTimeout(async () => {
        enCours.delete(id);
        try {
          await p.supprimerConversation(id);
          await recharger();
        } catch (erreur) {
          toast(texteErreur(erreur), true);
        } finally {
          reafficher(id);
          setRevision((r) => r + 1);
        }
      }, DELAI_ANNULATION),
    );
    toast(typo`Conversation « ${titreConversation(conversation)} » supprimée.`, false, {
      duree: DELAI_ANNULATION,
      action: {
        libelle: 'Annuler',
        faire: () => {
          const minuteur = enCours.get(id);
          if (minuteur === undefined) return;
          clearTimeout(minuteur);
          enCours.delete(id);
          reafficher(id);
        },
      },
    });
  };

  const demanderSuppression = (sessionId: string) => {
    setAConfirmer(
      convs.find((c) => c.id === sessionId) ?? {
        id: sessionId,
        titre: null,
        apercu: null,
        debut: null,
        derniere: null,
        messages: null,
        source: null,
      },
    );
  };

  const nouvelle = () => {
    nouvelleConversation();
    setPage('conversation');
  };

  const titreAffiche = convs.find((c) => c.id === affichee)?.titre ?? null;
  const { classe, texte } = pastille(etat, attente, auTravail);

  return (
    <div class="fenetre">
      <aside class="laterale" aria-label="Navigation">
        <div class="marque" {...GLISSER}>
          <Logo cle="wordmark" hauteur={22} className="mot" />
        </div>
        <div class="etat-qel" role="status">
          <Pastille classe={classe} texte={texte} />
        </div>
        <ControleLecture />
        <nav class="nav">
          <button type="button" class="nav-item" onClick={nouvelle}>
            <Icone nom="plus" taille={18} /> Nouvelle conversation
          </button>
          {pagesNav.map((n) => (
            <ElementNav
              key={n.page}
              page={n.page}
              actuelle={page}
              surClic={setPage}
              icone={n.icone}
              texte={n.texte}
              compte={n.page === 'accords' ? attente : 0}
            />
          ))}
        </nav>
        <ListeConversations
          convs={convs}
          actuelle={page === 'conversation' ? affichee : null}
          masquees={masquees}
          revision={revision}
          surOuvrir={(id) => {
            ouvrirConversation(id);
            setPage('conversation');
          }}
          surChanger={recharger}
          surSupprimer={setAConfirmer}
        />
        <Pied etat={etat} surClic={() => setPage('reglages')} />
      </aside>
      <main class="principal">
        <BandeauMaj />
        {page === 'conversation' && (
          <PageConversation surPage={setPage} titre={titreAffiche} surSuppression={demanderSuppression} />
        )}
        {page === 'lentille' && <PageLentille surPage={setPage} />}
        {page === 'accords' && <PageAccords surPage={setPage} />}
        {page === 'journal' && <PageJournal />}
        {page === 'reglages' && <PageReglages />}
        {aConfirmer && (
          <DialogueSuppression
            conversation={aConfirmer}
            surAnnuler={() => setAConfirmer(null)}
            surConfirmer={confirmerSuppression}
          />
        )}
      </main>
    </div>
  );
}

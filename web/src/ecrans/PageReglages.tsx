import { useState } from 'preact/hooks';
import { CadrePage } from '../commun/CadrePage';
import { Dialogue } from '../commun/Dialogue';
import { Ligne, LigneBascule, Section } from '../commun/Reglage';
import { ChoixBoutons } from '../commun/ChoixBoutons';
import { Icone } from '../composants';
import { useDepot } from '../depot';
import { texteErreur } from '../pont';
import {
  changerReglages,
  definirEtat,
  ouvrirSurLeBureau,
  rafraichir,
  toast,
  toastPasserelle,
  useEtatQel,
} from '../session';
import { HOTE_SITE } from '../site';
import { typo } from '../typo';
import { passerelleActive, type EtatQel, type QuoiOuvrir, type Reglages, type Theme } from '../types';
import { texteEchecPasserelle } from '../serveur/BandeauArret';
import { BoutonRapport } from '../rapports/BoutonRapport';
import { deciderRapportsAutomatiques } from '../rapports/rapports';
import { FormulaireServeur } from '../serveur/FormulaireServeur';
import { commandesPasserelle, revenirAuLocal } from '../serveur/serveur';
import { ReglagesVoix } from '../lecture/ReglagesVoix';
import { SectionMajs } from '../majs/SectionMajs';
import { SousTitreServeur } from '../serveur/SousTitreServeur';
import { ChoixModeAccords } from '../modele/ChoixModeAccords';
import { ChoixModele } from '../modele/ChoixModele';
import { useConfirmationInterruption } from './ConfirmationInterruption';
import { nomFournisseur } from '../modele/fournisseurs';
import './ecrans.css';

// The site's host, also read from here by the screens that link to it.
export { HOTE_SITE };

const TITRES_PASSERELLE: Readonly<Record<string, string>> = {
  prete: 'En marche',
  externe: 'En marche (lancé hors de l’application)',
  demarrage: 'Démarrage…',
  erreur: 'Hors service',
};

const THEMES: readonly { id: Theme; libelle: string }[] = [
  { id: 'systeme', libelle: 'Système' },
  { id: 'clair', libelle: 'Clair' },
  { id: 'sombre', libelle: 'Sombre' },
];

type QuelDialogue = 'modele' | 'serveur' | null;

const signalerEchec = (erreur: unknown) => toast(texteErreur(erreur), true);

function changer(changements: Partial<Reglages>): void {
  changerReglages(changements).catch(signalerEchec);
}

function useOuvrir(): (quoi: QuoiOuvrir) => void {
  return (quoi) => {
    ouvrirSurLeBureau(quoi).catch(signalerEchec);
  };
}

interface ActionEtat {
  occupe: boolean;
  agir(appel: () => Promise<EtatQel>, succes: string): Promise<void>;
  mener(travail: () => Promise<void>): Promise<void>;
}

// One gateway or server action at a time: its answer is the new snapshot, and a toast tells how it went.
function useActionEtat(): ActionEtat {
  const [occupe, setOccupe] = useState(false);
  const mener = async (travail: () => Promise<void>) => {
    setOccupe(true);
    try {
      await travail();
    } catch (erreur) {
      signalerEchec(erreur);
    } finally {
      setOccupe(false);
    }
  };
  const agir = (appel: () => Promise<EtatQel>, succes: string) =>
    mener(async () => {
      definirEtat(await appel());
      toastPasserelle(succes);
    });
  return { occupe, agir, mener };
}

export function PageReglages() {
  const local = useEtatQel((e) => e.connexion.mode === 'local');
  const [dialogue, setDialogue] = useState<QuelDialogue>(null);
  const action = useActionEtat();
  const fermer = () => setDialogue(null);
  return (
    <CadrePage titre="Réglages">
      <Section titre="Qel">
        {local ? <LigneLocal ouvrir={setDialogue} /> : <LignesServeur action={action} ouvrir={setDialogue} />}
      </Section>
      {local && (
        <>
          <SectionModele ouvrir={setDialogue} />
          <ChoixModeAccords />
          <SectionPasserelle action={action} />
        </>
      )}
      <SectionMajs />
      <SectionApparence />
      <ReglagesVoix />
      <SectionDonnees />
      <SectionAide />
      <PiedReglages />
      {dialogue === 'modele' && <DialogueModele fermer={fermer} />}
      {dialogue === 'serveur' && <DialogueServeur fermer={fermer} />}
    </CadrePage>
  );
}

function LigneLocal({ ouvrir }: { ouvrir: (dialogue: QuelDialogue) => void }) {
  return (
    <Ligne
      icone="laptop"
      titre="Qel sur cet ordinateur"
      second={typo`Votre Qel tourne sur un serveur ? L’application peut s’y connecter par SSH, sans ouvrir de port.`}
    >
      <button type="button" class="btn secondaire petit" onClick={() => ouvrir('serveur')}>
        Se connecter à un serveur
      </button>
    </Ligne>
  );
}

function LignesServeur({ action, ouvrir }: { action: ActionEtat; ouvrir: (dialogue: QuelDialogue) => void }) {
  const { statut, message } = useEtatQel((e) => e.passerelle);
  const { occupe, agir, mener } = action;
  return (
    <>
      <div class="reglage">
        <span class={`tuile${statut === 'erreur' ? ' erreur' : statut === 'prete' ? ' fait' : ''}`}>
          <Icone nom="server" taille={18} />
        </span>
        <div class="corps">
          <p class="t-fort">
            {statut === 'prete'
              ? 'Qel sur votre serveur'
              : statut === 'erreur'
                ? 'Le serveur ne répond pas'
                : 'Connexion au serveur…'}
          </p>
          <SousTitreServeur />
          {statut === 'erreur' && message && <p class="t-sub selectionnable">{message}</p>}
        </div>
        <div class="rangee-btn">
          <button
            type="button"
            class="btn secondaire petit"
            disabled={occupe}
            onClick={() => void agir(commandesPasserelle.reconnecter, 'Serveur reconnecté.')}
          >
            Se reconnecter
          </button>
          <button type="button" class="btn secondaire petit" onClick={() => ouvrir('serveur')}>
            Changer
          </button>
        </div>
      </div>
      <Ligne
        icone="laptop"
        titre="Revenir à Qel sur cet ordinateur"
        second={typo`Le serveur et sa clé sont oubliés ; vos conversations restent sur le serveur.`}
      >
        <button type="button" class="btn secondaire petit" disabled={occupe} onClick={() => void mener(revenirAuLocal)}>
          Revenir
        </button>
      </Ligne>
    </>
  );
}

function SectionModele({ ouvrir }: { ouvrir: (dialogue: QuelDialogue) => void }) {
  const modele = useEtatQel((e) => e.modele);
  return (
    <Section titre="Modèle">
      <Ligne
        icone="cpu"
        titre={modele?.modele ?? 'Aucun modèle'}
        second={
          modele
            ? `${nomFournisseur(modele.fournisseur, modele.baseUrl)}${modele.cleRenseignee ? ' · clé enregistrée' : ''}`
            : typo`Choisissez un service d’IA pour commencer.`
        }
      >
        <button
          type="button"
          class="btn secondaire petit"
          aria-label="Changer de modèle"
          onClick={() => ouvrir('modele')}
        >
          Changer
        </button>
      </Ligne>
    </Section>
  );
}

function SectionPasserelle({ action }: { action: ActionEtat }) {
  const { statut, message, port, gereeParApp } = useEtatQel((e) => e.passerelle);
  const garderActif = useDepot((e) => e.reglages.garderActif);
  const { occupe, agir } = action;
  const { demander, dialogue } = useConfirmationInterruption();
  const bouton = (libelle: string, appel: () => Promise<EtatQel>, succes: string, classe = 'secondaire') => (
    <button type="button" class={`btn ${classe} petit`} disabled={occupe} onClick={() => void agir(appel, succes)}>
      {libelle}
    </button>
  );
  const interrompant = (geste: 'Redémarrer' | 'Arrêter', appel: () => Promise<EtatQel>, succes: string) => (
    <button
      type="button"
      class="btn secondaire petit"
      disabled={occupe}
      onClick={() => demander(geste, () => void agir(appel, succes))}
    >
      {geste}
    </button>
  );
  const classePasserelle = statut === 'erreur' ? 'erreur' : passerelleActive(statut) ? 'fait' : undefined;
  return (
    <Section titre="Qel en arrière-plan">
      <Ligne
        icone="power"
        classeTuile={classePasserelle}
        titre={TITRES_PASSERELLE[statut] ?? 'À l’arrêt'}
        second={message || typo`Service local de Qel sur le port ${port}, accessible depuis cet ordinateur uniquement.`}
        selectionnable
      >
        {statut === 'erreur' && <BoutonRapport etape="passerelle" message={texteEchecPasserelle(message)} />}
        {(statut === 'arretee' || statut === 'erreur') &&
          bouton('Démarrer', commandesPasserelle.demarrer, 'Qel est démarré.', 'principal')}
        {statut === 'prete' && gereeParApp && (
          <>
            {interrompant('Redémarrer', commandesPasserelle.redemarrer, 'Qel a redémarré.')}
            {interrompant('Arrêter', commandesPasserelle.arreter, 'Qel est arrêté.')}
          </>
        )}
      </Ligne>
      {dialogue}
      <LigneBascule
        titre="Garder Qel actif après la fermeture"
        second={typo`Vos tâches et vos messageries continuent quand la fenêtre est fermée.`}
        actif={garderActif}
        surChange={(garderActif) => changer({ garderActif })}
      />
    </Section>
  );
}

function SectionApparence() {
  const { theme, reduireAnimations, notifications } = useDepot((e) => e.reglages);
  return (
    <Section titre="Apparence">
      <Ligne titre="Thème">
        <ChoixBoutons nom="Thème" options={THEMES} valeur={theme} surChoix={(id) => changer({ theme: id })} />
      </Ligne>
      <LigneBascule
        titre="Réduire les animations"
        second={typo`La Lentille reste immobile ; les changements se font en fondu.`}
        actif={reduireAnimations}
        surChange={(reduireAnimations) => changer({ reduireAnimations })}
      />
      <LigneBascule
        titre="Notifications"
        second={typo`Quand la fenêtre est en arrière-plan, vous prévenir qu’une tâche s’est terminée, a échoué ou a été arrêtée par Qel, et quand votre accord est attendu.`}
        actif={notifications}
        surChange={(notifications) => changer({ notifications })}
      />
    </Section>
  );
}

function SectionDonnees() {
  const qelHome = useEtatQel((e) => e.qelHome);
  const ouvrir = useOuvrir();
  return (
    <Section titre="Vos données">
      <Ligne icone="folder" titre="Dossier de Qel" second={qelHome} selectionnable>
        <button
          type="button"
          class="btn secondaire petit"
          aria-label="Ouvrir le dossier de Qel"
          onClick={() => ouvrir('donnees')}
        >
          Ouvrir
        </button>
      </Ligne>
      <Ligne icone="scroll-text" titre="Journaux techniques" second={typo`Utiles si quelque chose ne marche pas.`}>
        <button
          type="button"
          class="btn secondaire petit"
          aria-label="Ouvrir les journaux techniques"
          onClick={() => ouvrir('journaux')}
        >
          Ouvrir
        </button>
      </Ligne>
    </Section>
  );
}

function SectionAide() {
  const automatiques = useEtatQel((e) => e.rapportsAutomatiques === true);
  const decider = async (automatique: boolean) => {
    try {
      await deciderRapportsAutomatiques(automatique);
      toast(
        automatique
          ? typo`Les rapports d’erreur partiront automatiquement.`
          : typo`Plus aucun rapport ne partira automatiquement.`,
      );
    } catch (erreur) {
      signalerEchec(erreur);
    }
  };
  return (
    <Section titre="Aide">
      <LigneBascule
        icone="shield-check"
        titre={typo`Rapports d’erreur automatiques`}
        second={typo`En cas d’erreur seulement : système, étape, message et journal nettoyé. Jamais vos conversations ni vos fichiers.`}
        actif={automatiques}
        libelle="Envoyer automatiquement les rapports d’erreur"
        surChange={(automatique) => void decider(automatique)}
      />
      <Ligne
        icone="circle-help"
        titre="Signaler un problème"
        second={typo`Un rapport que vous relisez, envoyé quand vous cliquez.`}
      >
        <BoutonRapport etape="autre" message="" libelle="Signaler un problème" className="btn secondaire petit" />
      </Ligne>
    </Section>
  );
}

function PiedReglages() {
  const versionApp = useEtatQel((e) => e.versionApp);
  const versionQel = useEtatQel((e) => e.versionQel);
  const ouvrir = useOuvrir();
  return (
    <section class="section">
      <p class="t-sub">
        {typo`Qel Doveroz ${versionApp} · Qel ${versionQel ?? '—'} · `}
        <a
          href={`https://${HOTE_SITE}`}
          onClick={(e) => {
            e.preventDefault();
            ouvrir('site');
          }}
        >
          {HOTE_SITE}
        </a>
      </p>
    </section>
  );
}

function DialogueModele({ fermer }: { fermer: () => void }) {
  return (
    <Dialogue nom="Changer de modèle" fermer={fermer}>
      <ChoixModele
        enregistrer="Enregistrer"
        surSuite={() => {
          fermer();
          rafraichir().catch(signalerEchec);
          toast('Modèle enregistré. Qel redémarre pour l’utiliser.');
        }}
      />
      <button type="button" class="btn texte haut-12" onClick={fermer}>
        Annuler
      </button>
    </Dialogue>
  );
}

function DialogueServeur({ fermer }: { fermer: () => void }) {
  return (
    <Dialogue nom="Qel sur un serveur" fermer={fermer}>
      <h2 class="t-titre2">Qel sur un serveur</h2>
      <p class="t-sub haut-8 bas-18">
        {typo`L’application se connecte à votre serveur par SSH et parle à Qel par ce canal chiffré. Aucun port n’est ouvert sur le serveur.`}
      </p>
      <FormulaireServeur
        surConnecte={(nouvel) => {
          fermer();
          definirEtat(nouvel);
          toastPasserelle(typo`Connecté à Qel sur votre serveur.`);
        }}
        surAnnuler={fermer}
      />
    </Dialogue>
  );
}

import type { ComponentChildren } from 'preact';
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { CadrePage } from '../commun/CadrePage';
import { Icone } from '../composants';
import { useDepot } from '../depot';
import { texteErreur } from '../pont';
import { changerReglages, definirEtat, rafraichir, toast, useEtatQel, usePont } from '../session';
import { typo } from '../typo';
import { passerelleActive, type EtatQel, type Reglages } from '../types';
import { texteEchecPasserelle } from '../voisins/BandeauArret';
import { BoutonRapport } from '../voisins/BoutonRapport';
import { FormulaireServeur } from '../voisins/FormulaireServeur';
import { ReglagesVoix } from '../voisins/ReglagesVoix';
import { SectionMajs } from '../voisins/SectionMajs';
import { SousTitreServeur } from '../voisins/SousTitreServeur';
import { ChoixModeAccords } from './ChoixModeAccords';
import { ChoixModele } from './ChoixModele';
import { nomFournisseur } from './fournisseurs';
import './ecrans.css';

// The project site that "site" opens; the native side holds the same host.
export const HOTE_SITE = 'qel.mervale.fr';

function Section({ titre, children }: { titre: string; children: ComponentChildren }) {
  const id = useId();
  return (
    <section aria-labelledby={id}>
      <div class="tete-section">
        <h2 class="t-titre3" id={id}>
          {titre}
        </h2>
      </div>
      <div class="liste">{children}</div>
    </section>
  );
}

interface ProprietesLigne {
  icone?: string;
  classeTuile?: string;
  titre: ComponentChildren;
  second?: ComponentChildren;
  selectionnable?: boolean;
  children?: ComponentChildren;
}

function Ligne({ icone, classeTuile, titre, second, selectionnable, children }: ProprietesLigne) {
  return (
    <div class="reglage">
      {icone && (
        <span class={classeTuile ? `tuile ${classeTuile}` : 'tuile'}>
          <Icone nom={icone} taille={18} />
        </span>
      )}
      <div class="corps">
        <p class="t-fort">{titre}</p>
        {second !== undefined && second !== null && second !== false && (
          <div class={selectionnable ? 't-sub selectionnable' : 't-sub'}>{second}</div>
        )}
      </div>
      {children && <div class="rangee-btn">{children}</div>}
    </div>
  );
}

interface ProprietesBascule {
  icone?: string;
  titre: string;
  second: string;
  actif: boolean;
  surChange: (actif: boolean) => void;
  libelle?: string;
}

// The whole row toggles the switch; its title names it, its second line describes it.
function LigneBascule({ icone, titre, second, actif, surChange, libelle }: ProprietesBascule) {
  const id = useId();
  return (
    <label class="reglage bascule">
      {icone && (
        <span class="tuile">
          <Icone nom={icone} taille={18} />
        </span>
      )}
      <span class="corps">
        <span class="t-fort" style={{ display: 'block' }} id={`${id}-t`}>
          {titre}
        </span>
        <span class="t-sub" style={{ display: 'block' }} id={`${id}-s`}>
          {second}
        </span>
      </span>
      <input
        type="checkbox"
        role="switch"
        class="interrupteur"
        checked={actif}
        aria-label={libelle}
        aria-labelledby={libelle ? undefined : `${id}-t`}
        aria-describedby={`${id}-s`}
        onChange={(e) => {
          const voulu = e.currentTarget.checked;
          // The switch keeps showing the recorded value until the change comes back, so a refused change
          // cannot leave it showing what was not recorded.
          e.currentTarget.checked = actif;
          surChange(voulu);
        }}
      />
    </label>
  );
}

const FOCALISABLES = 'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href]';

// Tab and Shift+Tab go round inside a modal dialog.
function garderFocus(e: KeyboardEvent, boite: HTMLElement | null) {
  const elements = boite ? [...boite.querySelectorAll<HTMLElement>(FOCALISABLES)] : [];
  if (elements.length === 0) return;
  const premier = elements[0];
  const dernier = elements[elements.length - 1];
  if (e.shiftKey && document.activeElement === premier) {
    e.preventDefault();
    dernier.focus();
  } else if (!e.shiftKey && document.activeElement === dernier) {
    e.preventDefault();
    premier.focus();
  }
}

function Dialogue({ nom, fermer, children }: { nom: string; fermer: () => void; children: ComponentChildren }) {
  const boite = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const avant = document.activeElement as HTMLElement | null;
    boite.current?.querySelector<HTMLElement>(FOCALISABLES)?.focus();
    return () => {
      if (avant?.isConnected) avant.focus();
    };
  }, []);
  return (
    <div
      class="voile"
      onClick={(e) => e.target === e.currentTarget && fermer()}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          fermer();
        } else if (e.key === 'Tab') {
          garderFocus(e, boite.current);
        }
      }}
    >
      <div class="dialogue" role="dialog" aria-modal="true" aria-label={nom} ref={boite}>
        {children}
      </div>
    </div>
  );
}

const TITRES_PASSERELLE: Readonly<Record<string, string>> = {
  prete: 'En marche',
  externe: 'En marche (lancé hors de l’application)',
  demarrage: 'Démarrage…',
  erreur: 'Hors service',
};

const THEMES: readonly { id: string; libelle: string }[] = [
  { id: 'systeme', libelle: 'Système' },
  { id: 'clair', libelle: 'Clair' },
  { id: 'sombre', libelle: 'Sombre' },
];

export function PageReglages() {
  const p = usePont();
  const etat = useEtatQel();
  const reglages = useDepot((e) => e.reglages);
  const [dialogue, setDialogue] = useState<'modele' | 'serveur' | null>(null);
  const [occupe, setOccupe] = useState(false);

  const local = etat.connexion.mode === 'local';
  const { statut, message, port, gereeParApp } = etat.passerelle;

  const agir = async (appel: () => Promise<EtatQel>, succes: string) => {
    setOccupe(true);
    try {
      definirEtat(await appel());
      toast(succes);
    } catch (erreur) {
      toast(texteErreur(erreur), true);
    } finally {
      setOccupe(false);
    }
  };

  const changer = (changements: Partial<Reglages>) => {
    changerReglages(changements).catch((erreur: unknown) => toast(texteErreur(erreur), true));
  };

  const ouvrir = (quoi: string) => {
    p.ouvrir(quoi).catch((erreur: unknown) => toast(texteErreur(erreur), true));
  };

  const deciderRapports = async (automatique: boolean) => {
    try {
      await p.deciderRapportsAutomatiques(automatique);
      await rafraichir();
      toast(
        automatique
          ? typo`Les rapports d’erreur partiront automatiquement.`
          : typo`Plus aucun rapport ne partira automatiquement.`,
      );
    } catch (erreur) {
      toast(texteErreur(erreur), true);
    }
  };

  const modele = etat.modele;
  const classePasserelle = statut === 'erreur' ? 'erreur' : passerelleActive(statut) ? 'fait' : undefined;

  return (
    <CadrePage titre="Réglages">
      <Section titre="Qel">
        {local ? (
          <Ligne
            icone="laptop"
            titre="Qel sur cet ordinateur"
            second={typo`Votre Qel tourne sur un serveur ? L’application peut s’y connecter par SSH, sans ouvrir de port.`}
          >
            <button type="button" class="btn secondaire petit" onClick={() => setDialogue('serveur')}>
              Se connecter à un serveur
            </button>
          </Ligne>
        ) : (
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
                  onClick={() => void agir(() => p.reconnecterServeur(), 'Serveur reconnecté.')}
                >
                  Se reconnecter
                </button>
                <button type="button" class="btn secondaire petit" onClick={() => setDialogue('serveur')}>
                  Changer
                </button>
              </div>
            </div>
            <Ligne
              icone="laptop"
              titre="Revenir à Qel sur cet ordinateur"
              second={typo`Le serveur et sa clé sont oubliés ; vos conversations restent sur le serveur.`}
            >
              <button
                type="button"
                class="btn secondaire petit"
                disabled={occupe}
                onClick={() => void agir(() => p.utiliserQelLocal(), 'Qel tourne de nouveau sur cet ordinateur.')}
              >
                Revenir
              </button>
            </Ligne>
          </>
        )}
      </Section>

      {local && (
        <>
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
                onClick={() => setDialogue('modele')}
              >
                Changer
              </button>
            </Ligne>
          </Section>
          <ChoixModeAccords />
          <Section titre="Qel en arrière-plan">
            <Ligne
              icone="power"
              classeTuile={classePasserelle}
              titre={TITRES_PASSERELLE[statut] ?? 'À l’arrêt'}
              second={message || typo`Service local de Qel sur le port ${port}, accessible depuis cet ordinateur uniquement.`}
              selectionnable
            >
              {statut === 'erreur' && (
                <BoutonRapport etape="passerelle" message={texteEchecPasserelle(message)} />
              )}
              {(statut === 'arretee' || statut === 'erreur') && (
                <button
                  type="button"
                  class="btn principal petit"
                  disabled={occupe}
                  onClick={() => void agir(() => p.demarrerPasserelle(), 'Qel est démarré.')}
                >
                  Démarrer
                </button>
              )}
              {statut === 'prete' && gereeParApp && (
                <>
                  <button
                    type="button"
                    class="btn secondaire petit"
                    disabled={occupe}
                    onClick={() => void agir(() => p.redemarrerPasserelle(), 'Qel a redémarré.')}
                  >
                    Redémarrer
                  </button>
                  <button
                    type="button"
                    class="btn secondaire petit"
                    disabled={occupe}
                    onClick={() => void agir(() => p.arreterPasserelle(), 'Qel est arrêté.')}
                  >
                    Arrêter
                  </button>
                </>
              )}
            </Ligne>
            <LigneBascule
              titre="Garder Qel actif après la fermeture"
              second={typo`Vos tâches et vos messageries continuent quand la fenêtre est fermée.`}
              actif={reglages.garderActif}
              surChange={(garderActif) => changer({ garderActif })}
            />
          </Section>
        </>
      )}

      <SectionMajs />

      <Section titre="Apparence">
        <Ligne titre="Thème">
          <div class="segmente" role="group" aria-label="Thème">
            {THEMES.map((t) => (
              <button
                key={t.id}
                type="button"
                aria-pressed={reglages.theme === t.id}
                onClick={() => changer({ theme: t.id })}
              >
                {t.libelle}
              </button>
            ))}
          </div>
        </Ligne>
        <LigneBascule
          titre="Réduire les animations"
          second={typo`La Lentille reste immobile ; les changements se font en fondu.`}
          actif={reglages.reduireAnimations}
          surChange={(reduireAnimations) => changer({ reduireAnimations })}
        />
        <LigneBascule
          titre="Notifications"
          second={typo`Vous prévenir quand votre accord est attendu et que la fenêtre est en arrière-plan.`}
          actif={reglages.notifications}
          surChange={(notifications) => changer({ notifications })}
        />
      </Section>

      <ReglagesVoix />

      <Section titre="Vos données">
        <Ligne icone="folder" titre="Dossier de Qel" second={etat.qelHome} selectionnable>
          <button
            type="button"
            class="btn secondaire petit"
            aria-label="Ouvrir le dossier de Qel"
            onClick={() => ouvrir('donnees')}
          >
            Ouvrir
          </button>
        </Ligne>
        <Ligne
          icone="scroll-text"
          titre="Journaux techniques"
          second={typo`Utiles si quelque chose ne marche pas.`}
        >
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

      <Section titre="Aide">
        <LigneBascule
          icone="shield-check"
          titre={typo`Rapports d’erreur automatiques`}
          second={typo`En cas d’erreur seulement : système, étape, message et journal nettoyé. Jamais vos conversations ni vos fichiers.`}
          actif={etat.rapportsAutomatiques === true}
          libelle="Envoyer automatiquement les rapports d’erreur"
          surChange={(automatique) => void deciderRapports(automatique)}
        />
        <Ligne icone="circle-help" titre="Signaler un problème" second={typo`Un rapport que vous relisez, envoyé quand vous cliquez.`}>
          <BoutonRapport etape="autre" message="" libelle="Signaler un problème" className="btn secondaire petit" />
        </Ligne>
      </Section>

      <section class="section">
        <p class="t-sub">
          {typo`Qel Doveroz ${etat.versionApp} · Qel ${etat.versionQel ?? '—'} · `}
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

      {dialogue === 'modele' && (
        <Dialogue nom="Changer de modèle" fermer={() => setDialogue(null)}>
          <ChoixModele
            surSuite={() => {
              setDialogue(null);
              rafraichir().catch((erreur: unknown) => toast(texteErreur(erreur), true));
              toast('Modèle enregistré. Qel redémarre pour l’utiliser.');
            }}
          />
          <button type="button" class="btn texte" style={{ marginTop: '12px' }} onClick={() => setDialogue(null)}>
            Annuler
          </button>
        </Dialogue>
      )}
      {dialogue === 'serveur' && (
        <Dialogue nom="Qel sur un serveur" fermer={() => setDialogue(null)}>
          <h2 class="t-titre2">Qel sur un serveur</h2>
          <p class="t-sub" style={{ marginTop: '8px', marginBottom: '18px' }}>
            {typo`L’application se connecte à votre serveur par SSH et parle à Qel par ce canal chiffré. Aucun port n’est ouvert sur le serveur.`}
          </p>
          <FormulaireServeur
            surConnecte={(nouvel) => {
              setDialogue(null);
              definirEtat(nouvel);
              toast(typo`Connecté à Qel sur votre serveur.`);
            }}
          />
          <button type="button" class="btn texte" onClick={() => setDialogue(null)}>
            Annuler
          </button>
        </Dialogue>
      )}
    </CadrePage>
  );
}

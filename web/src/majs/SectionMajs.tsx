import { useEffect } from 'preact/hooks';
import { LigneBascule, Section } from '../commun/Reglage';
import { Icone } from '../composants';
import { useDepot } from '../depot';
import { texteErreur } from '../pont';
import { changerReglages, toast, useEtatQel } from '../session';
import { citerApresDeuxPoints, typo } from '../typo';
import { BoutonMajApp } from './BoutonMajApp';
import { BoutonMajQel } from './BoutonMajQel';
import {
  actionMajApp,
  etatMaj,
  libelleProgression,
  pourcentage,
  useMaj,
  useTacheEnCours,
  verifierMajsMaintenant,
  type EtatMaj,
} from './etatMaj';

const DERNIERE = 'C’est la dernière version.';

// The settings' section "Mises à jour": the application, the assistant, and the automatic check.
export function SectionMajs() {
  const majAuto = useDepot((e) => e.reglages.majAuto);
  useEffect(() => {
    const { app, qel } = etatMaj.lire();
    if (!app && !qel && majAuto) void verifierMajsMaintenant();
    // Only when the section first shows.
  }, []);
  return (
    <Section titre="Mises à jour">
      <LigneApp />
      <LigneQel />
      <LigneBascule
        titre="Vérifier les mises à jour automatiquement"
        second={typo`Au lancement, puis une fois par jour. Rien n’est installé sans votre accord.`}
        actif={majAuto}
        surChange={(majAuto) => changerReglages({ majAuto }).catch((e) => toast(texteErreur(e), true))}
      />
    </Section>
  );
}

function statutApp(e: EtatMaj): string {
  const { app, installation } = e;
  if (e.verification && !app) return 'Vérification…';
  if (app?.disponible && installation?.etape === 'installee')
    return typo`La version ${app.disponible} est installée : redémarrez l’application pour terminer.`;
  if (e.enCours) {
    const pct = pourcentage(installation);
    return installation?.etape === 'installation' || pct === null
      ? libelleProgression(installation)
      : `Téléchargement… ${pct} %`;
  }
  if (app?.disponible)
    return app.mode === 'lien'
      ? typo`La version ${app.disponible} est disponible sur la page de téléchargement.`
      : typo`La version ${app.disponible} est disponible.`;
  if (app?.message) return citerApresDeuxPoints(app.message);
  return app ? DERNIERE : typo`L’application se met à jour séparément de Qel.`;
}

function LigneApp() {
  const versionApp = useEtatQel((e) => e.versionApp);
  const statut = useMaj(statutApp);
  const action = useMaj(actionMajApp);
  const enCours = useMaj((e) => e.enCours);
  const verification = useMaj((e) => e.verification);
  const installee = action === 'redemarrer';
  const bouton = action ? (
    <BoutonMajApp action={action} />
  ) : (
    <button
      type="button"
      class="btn secondaire petit"
      disabled={verification || enCours}
      onClick={() => void verifierMajsMaintenant()}
    >
      Vérifier
    </button>
  );
  return (
    <div class="reglage">
      <span class={installee ? 'tuile fait' : 'tuile'}>
        <Icone nom="laptop" taille={18} />
      </span>
      <div class="corps">
        <p class="t-fort">{`Qel Doveroz ${versionApp}`}</p>
        <p class="t-sub selectionnable">{statut}</p>
      </div>
      <div class="rangee-btn">{bouton}</div>
    </div>
  );
}

function statutQel(e: EtatMaj, distant: boolean): string | null {
  const { qel } = e;
  if (e.verification && !qel) return 'Vérification…';
  if (!qel) return distant ? typo`Qel se met à jour sur le serveur.` : null;
  if (qel.bloquee)
    return qel.message !== null
      ? citerApresDeuxPoints(qel.message)
      : typo`Mises à jour de Qel désactivées sur cet ordinateur (QEL_NO_UPDATE).`;
  if (qel.aJour) return DERNIERE;
  if (qel.disponible)
    return distant
      ? typo`La version ${qel.disponible} est disponible : mettez Qel à jour sur le serveur.`
      : typo`La version ${qel.disponible} est disponible.`;
  return qel.message === null ? null : citerApresDeuxPoints(qel.message);
}

function LigneQel() {
  const distant = useEtatQel((e) => e.connexion.mode !== 'local');
  const versionServeur = useEtatQel((e) => e.connexion.versionServeur);
  const versionQel = useEtatQel((e) => e.versionQel);
  const qel = useMaj((e) => e.qel);
  const statut = useMaj((e) => statutQel(e, distant));
  const verification = useMaj((e) => e.verification);
  const tache = useTacheEnCours();
  const version = (distant ? (versionServeur ?? qel?.installee) : versionQel) ?? '—';
  const offre = !distant && qel?.disponible && !qel.aJour && !qel.bloquee;
  return (
    <div class="reglage">
      <span class="tuile">
        <Icone nom={distant ? 'server' : 'refresh-cw'} taille={18} />
      </span>
      <div class="corps">
        <p class="t-fort">{distant ? `Qel ${version} sur votre serveur` : `Qel ${version}`}</p>
        {statut && <p class="t-sub selectionnable">{statut}</p>}
      </div>
      <div class="rangee-btn">
        {offre ? (
          <BoutonMajQel tache={tache} />
        ) : (
          <button
            type="button"
            class="btn secondaire petit"
            disabled={verification}
            onClick={() => void verifierMajsMaintenant()}
          >
            Vérifier
          </button>
        )}
      </div>
    </div>
  );
}

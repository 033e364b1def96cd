import { useEffect, useRef, useState } from 'preact/hooks';
import { Dialogue } from '../commun/Dialogue';
import { Icone } from '../composants';
import { texteErreur } from '../pont';
import { usePont } from '../session';
import { typo } from '../typo';
import { libelleEtapeRapport, rapportAEnvoyer, rapportEnvoyable, type Rapport } from './rapports';

export interface ProprietesDialogueRapport {
  etape: string;
  message: string;
  installeur?: boolean;
  surFermer: () => void;
}

type EtatEnvoi = 'pret' | 'encours' | 'envoye';

// Shows exactly what a report will hold, lets the user edit the description and add a contact, and sends it.
export function DialogueRapport({ etape, message, installeur = false, surFermer }: ProprietesDialogueRapport) {
  const p = usePont();
  const [rapportRecu, setRapportRecu] = useState<Rapport | null>(null);
  const [texteSaisi, setTexteSaisi] = useState(message);
  const [contactSaisi, setContactSaisi] = useState('');
  const [voirContenu, setVoirContenu] = useState(false);
  const [etatEnvoi, setEtatEnvoi] = useState<EtatEnvoi>('pret');
  const [erreurRapport, setErreurRapport] = useState<string | null>(null);
  const [avisNettoyage, setAvisNettoyage] = useState<string | null>(null);
  const [referenceRecue, setReferenceRecue] = useState<string | null>(null);
  // The description as it is now, for the cleanings that come back after the user typed.
  const saisi = useRef(texteSaisi);
  saisi.current = texteSaisi;
  // A cleaning on blur that changed the description while the user may not have seen it. Pressing the send
  // button moves the focus, so its blur's cleaning can land between the press and the release: a click whose
  // press began before the cleaned text was on screen shows the notice first. A cleaning already shown when
  // the press began was seen, and that click sends.
  const changeSansAvis = useRef(false);
  const appui = () => {
    changeSansAvis.current = false;
  };

  useEffect(() => {
    let actif = true;
    setRapportRecu(null);
    setErreurRapport(null);
    const preparer = async (): Promise<Rapport> => {
      if (installeur) {
        const r = await p.rapportInstalleur();
        if (r) return r as Rapport;
      }
      return (await p.preparerRapport(etape, message)) as Rapport;
    };
    preparer().then(
      (r) => {
        if (!actif) return;
        setRapportRecu(r);
        setTexteSaisi(r.message);
      },
      (e: unknown) => actif && setErreurRapport(texteErreur(e)),
    );
    return () => {
      actif = false;
    };
  }, [p, etape, message, installeur]);

  const nettoyerDescription = async (t: string): Promise<string> => {
    const propre = await p.nettoyerTexte(t);
    if (saisi.current === t) {
      setTexteSaisi(propre);
      if (propre !== t) changeSansAvis.current = true;
    }
    return propre;
  };

  const envoyer = async () => {
    if (!rapportRecu) return;
    setEtatEnvoi('encours');
    setErreurRapport(null);
    setAvisNettoyage(null);
    try {
      const t = texteSaisi;
      const propre = await nettoyerDescription(t);
      if (propre !== t || changeSansAvis.current) {
        changeSansAvis.current = false;
        setAvisNettoyage(
          typo`Des informations personnelles ont été retirées de la description. Relisez-la, puis envoyez.`,
        );
        setEtatEnvoi('pret');
        return;
      }
      const reponse = (await p.envoyerRapport(rapportAEnvoyer(rapportRecu, propre, contactSaisi))) as { id: string };
      setReferenceRecue(reponse.id);
      setEtatEnvoi('envoye');
    } catch (e) {
      setErreurRapport(texteErreur(e));
      setEtatEnvoi('pret');
    }
  };

  const fermer = () => {
    if (etatEnvoi !== 'encours') surFermer();
  };

  if (etatEnvoi === 'envoye') {
    return (
      <Dialogue nom="Envoyer un rapport" fermer={fermer} classe="dialogue-rapport">
        <div class="tuile fait">
          <Icone nom="circle-check" />
        </div>
        <h2 class="t-titre2" style={{ marginTop: '16px' }}>
          Merci, le rapport est envoyé.
        </h2>
        <p class="t-sub" style={{ marginTop: '8px' }}>
          {typo`Nous le lirons pour corriger le problème. Gardez cette référence si vous nous écrivez :`}
        </p>
        <p class="t-mono selectionnable reference-rapport">{referenceRecue}</p>
        <div class="rangee-btn" style={{ marginTop: '20px' }}>
          <BoutonFocalise libelle="Fermer" surClic={surFermer} />
        </div>
      </Dialogue>
    );
  }

  const encours = etatEnvoi === 'encours';
  const aEnvoyer = rapportRecu ? rapportAEnvoyer(rapportRecu, texteSaisi, contactSaisi) : null;
  return (
    <Dialogue nom="Envoyer un rapport" fermer={fermer} classe="dialogue-rapport">
      <h2 class="t-titre2">Envoyer un rapport</h2>
      <p class="t-sub" style={{ marginTop: '8px' }}>
        {typo`Ce rapport aide à corriger le problème. Rien n’est envoyé sans votre clic : voici exactement ce qui partira.`}
      </p>
      <div class="champ" style={{ marginTop: '18px' }}>
        <label for="rapport-description">Ce qui s’est passé</label>
        <textarea
          id="rapport-description"
          class="saisie zone-rapport"
          rows={4}
          maxLength={4000}
          value={texteSaisi}
          placeholder={typo`Décrivez en quelques mots ce que vous faisiez et ce qui s’est passé.`}
          onInput={(e) => setTexteSaisi(e.currentTarget.value)}
          onBlur={() => void nettoyerDescription(texteSaisi).catch(() => {})}
        />
        <span class="aide">{typo`Chemins personnels, clés et adresses e-mail en sont retirés.`}</span>
      </div>
      <div class="champ" style={{ marginTop: '14px' }}>
        <label for="rapport-contact">Contact (facultatif)</label>
        <input
          id="rapport-contact"
          class="saisie"
          type="text"
          maxLength={200}
          autoComplete="email"
          placeholder="adresse e-mail ou numéro"
          value={contactSaisi}
          onInput={(e) => setContactSaisi(e.currentTarget.value)}
        />
        <span class="aide">{typo`Seulement si vous acceptez qu’on vous réponde.`}</span>
      </div>
      <div class="carte rembourree contenu-rapport" style={{ marginTop: '18px' }}>
        <h3 class="t-fort">Ce qui sera envoyé</h3>
        {rapportRecu === null && erreurRapport === null && <p class="t-sub">Préparation…</p>}
        {rapportRecu && aEnvoyer && (
          <ApercuRapport
            rapport={rapportRecu}
            etape={etape}
            aEnvoyer={aEnvoyer}
            voirContenu={voirContenu}
            basculer={() => setVoirContenu(!voirContenu)}
          />
        )}
      </div>
      {avisNettoyage && (
        <div class="bandeau" role="status" style={{ marginTop: '14px' }}>
          <Icone nom="info" />
          <div class="corps">{avisNettoyage}</div>
        </div>
      )}
      {erreurRapport && (
        <div class="bandeau erreur" role="alert" style={{ marginTop: '14px' }}>
          <Icone nom="circle-alert" />
          <div class="corps selectionnable">{erreurRapport}</div>
        </div>
      )}
      <div class="rangee-btn egale" style={{ marginTop: '20px' }}>
        <button type="button" class="btn secondaire" disabled={encours} onClick={surFermer}>
          Annuler
        </button>
        <button
          type="button"
          class="btn principal"
          disabled={!rapportRecu || encours || !rapportEnvoyable(rapportRecu, texteSaisi)}
          onMouseDown={appui}
          onKeyDown={appui}
          onClick={() => void envoyer()}
        >
          {encours ? 'Envoi…' : 'Envoyer le rapport'}
        </button>
      </div>
    </Dialogue>
  );
}

function BoutonFocalise({ libelle, surClic }: { libelle: string; surClic: () => void }) {
  const bouton = useRef<HTMLButtonElement>(null);
  useEffect(() => bouton.current?.focus(), []);
  return (
    <button type="button" class="btn principal" ref={bouton} onClick={surClic}>
      {libelle}
    </button>
  );
}

interface ProprietesApercu {
  rapport: Rapport;
  etape: string;
  aEnvoyer: Rapport;
  voirContenu: boolean;
  basculer: () => void;
}

function ApercuRapport({ rapport, etape, aEnvoyer, voirContenu, basculer }: ProprietesApercu) {
  const installeur = rapport.source === 'install.sh';
  return (
    <>
      <dl class="lignes-rapport">
        <dt>Étape</dt>
        <dd>{libelleEtapeRapport(etape)}</dd>
        <dt>{installeur ? 'Installeur' : 'Application'}</dt>
        <dd>
          {installeur ? `install.sh · Qel ${rapport.version} · ${rapport.systeme.detail}` : rapport.systeme.detail}
        </dd>
        <dt>Système</dt>
        <dd>
          {rapport.systeme.version} ({rapport.systeme.arch})
        </dd>
      </dl>
      {rapport.journal.trim() !== '' ? (
        <>
          <p class="t-sub">
            {typo`Fin du journal technique. Chemins personnels, clés et adresses e-mail en sont retirés.`}
          </p>
          <pre class="console selectionnable journal-rapport">{rapport.journal}</pre>
        </>
      ) : (
        <p class="t-sub">Aucun journal technique joint.</p>
      )}
      <button type="button" class="btn texte petit" aria-expanded={voirContenu} onClick={basculer}>
        {voirContenu ? 'Masquer le contenu exact' : 'Voir le contenu exact'}
      </button>
      {voirContenu && <pre class="console selectionnable contenu-exact">{JSON.stringify(aEnvoyer, null, 2)}</pre>}
    </>
  );
}

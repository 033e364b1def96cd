import { useEffect, useRef, useState } from 'preact/hooks';
import { Dialogue } from '../commun/Dialogue';
import { Icone } from '../composants';
import { typo } from '../typo';
import { ApercuRapport } from './ApercuRapport';
import { rapportAEnvoyer, rapportEnvoyable, RETIRES, type EtapeRapport } from './rapports';
import { useDialogueRapport } from './useDialogueRapport';

export interface ProprietesDialogueRapport {
  etape: EtapeRapport;
  message: string;
  installeur?: boolean;
  surFermer: () => void;
}

// Shows exactly what a report will hold, lets the user edit the description and add a contact, and sends it.
export function DialogueRapport({ etape, message, installeur = false, surFermer }: ProprietesDialogueRapport) {
  const r = useDialogueRapport(etape, message, installeur);
  const [voirContenu, setVoirContenu] = useState(false);
  const encours = r.etatEnvoi === 'encours';
  const fermer = () => {
    if (!encours) surFermer();
  };
  // The send button, disabled while it sends, lets the focus fall to the page: when the send comes back without
  // leaving, the focus goes to what to do next, the send again after a failure, the description to read again
  // after cleaning.
  const boutonEnvoi = useRef<HTMLButtonElement>(null);
  const description = useRef<HTMLTextAreaElement>(null);
  const etatAvant = useRef(r.etatEnvoi);
  useEffect(() => {
    if (etatAvant.current === 'encours' && r.etatEnvoi === 'pret') {
      if (r.erreurRapport) boutonEnvoi.current?.focus();
      else if (r.avisNettoyage) description.current?.focus();
    }
    etatAvant.current = r.etatEnvoi;
  }, [r.etatEnvoi]);
  const echecEnvoi = r.erreurRapport !== null && r.rapportRecu !== null;

  // One dialog throughout: the focus it took when it opened goes back where it was only when it closes.
  if (r.etatEnvoi === 'envoye')
    return (
      <Dialogue nom="Envoyer un rapport" fermer={fermer} classe="dialogue-rapport">
        <RapportEnvoye reference={r.referenceRecue} surFermer={surFermer} />
      </Dialogue>
    );

  const aEnvoyer = r.rapportRecu ? rapportAEnvoyer(r.rapportRecu, r.texteSaisi, r.contactSaisi) : null;
  return (
    <Dialogue nom="Envoyer un rapport" fermer={fermer} classe="dialogue-rapport">
      <h2 class="t-titre2">Envoyer un rapport</h2>
      <p class="t-sub haut-8">
        {typo`Ce rapport aide à corriger le problème. Rien n’est envoyé sans votre clic : voici exactement ce qui partira.`}
      </p>
      <ChampsRapport
        refTexte={description}
        texte={r.texteSaisi}
        contact={r.contactSaisi}
        surTexte={r.setTexteSaisi}
        surContact={r.setContactSaisi}
        surQuitterTexte={() => void r.nettoyerDescription(r.texteSaisi).catch(() => {})}
      />
      <div class="carte rembourree contenu-rapport haut-18">
        <h3 class="t-fort">Ce qui sera envoyé</h3>
        {r.rapportRecu === null && r.erreurRapport === null && <p class="t-sub">Préparation…</p>}
        {r.rapportRecu && aEnvoyer && (
          <ApercuRapport
            rapport={r.rapportRecu}
            etape={etape}
            aEnvoyer={aEnvoyer}
            voirContenu={voirContenu}
            basculer={() => setVoirContenu(!voirContenu)}
          />
        )}
      </div>
      {r.avisNettoyage && (
        <div class="bandeau haut-14" role="status">
          <Icone nom="info" />
          <div class="corps">{r.avisNettoyage}</div>
        </div>
      )}
      {r.erreurRapport && (
        <div class="bandeau erreur haut-14" role="alert">
          <Icone nom="circle-alert" />
          <div class="corps selectionnable">{r.erreurRapport}</div>
        </div>
      )}
      <div class="rangee-btn egale haut-20">
        <button type="button" class="btn secondaire" disabled={encours} onClick={surFermer}>
          Annuler
        </button>
        <button
          type="button"
          class="btn principal"
          ref={boutonEnvoi}
          disabled={!r.rapportRecu || encours || !rapportEnvoyable(r.rapportRecu, r.texteSaisi)}
          onMouseDown={r.appui}
          onKeyDown={r.appui}
          onClick={() => void r.envoyer()}
        >
          {encours ? 'Envoi…' : echecEnvoi ? 'Réessayer' : 'Envoyer le rapport'}
        </button>
      </div>
    </Dialogue>
  );
}

interface ProprietesChamps {
  refTexte: { current: HTMLTextAreaElement | null };
  texte: string;
  contact: string;
  surTexte: (texte: string) => void;
  surContact: (contact: string) => void;
  surQuitterTexte: () => void;
}

function ChampsRapport({ refTexte, texte, contact, surTexte, surContact, surQuitterTexte }: ProprietesChamps) {
  return (
    <>
      <div class="champ haut-18">
        <label for="rapport-description">Ce qui s’est passé</label>
        <textarea
          ref={refTexte}
          id="rapport-description"
          class="saisie zone-rapport"
          rows={4}
          maxLength={4000}
          value={texte}
          placeholder={typo`Décrivez en quelques mots ce que vous faisiez et ce qui s’est passé.`}
          onInput={(e) => surTexte(e.currentTarget.value)}
          onBlur={surQuitterTexte}
        />
        <span class="aide">{typo`${RETIRES} en sont retirés.`}</span>
      </div>
      <div class="champ haut-14">
        <label for="rapport-contact">Contact (facultatif)</label>
        <input
          id="rapport-contact"
          class="saisie"
          type="text"
          maxLength={200}
          autoComplete="email"
          placeholder="adresse e-mail ou numéro"
          value={contact}
          onInput={(e) => surContact(e.currentTarget.value)}
        />
        <span class="aide">{typo`Seulement si vous acceptez qu’on vous réponde.`}</span>
      </div>
    </>
  );
}

function RapportEnvoye({ reference, surFermer }: { reference: string | null; surFermer: () => void }) {
  return (
    <>
      <div class="tuile fait">
        <Icone nom="circle-check" />
      </div>
      <h2 class="t-titre2 haut-16">Merci, le rapport est envoyé.</h2>
      <p class="t-sub haut-8">
        {typo`Nous le lirons pour corriger le problème. Gardez cette référence si vous nous écrivez :`}
      </p>
      <p class="t-mono selectionnable reference-rapport">{reference}</p>
      <div class="rangee-btn haut-20">
        <BoutonFocalise libelle="Fermer" surClic={surFermer} />
      </div>
    </>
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

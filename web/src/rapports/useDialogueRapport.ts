// The report dialog's state: the report prepared for this step, the description and contact typed, the
// cleaning of the description and the sending, through the reports module.
import { useEffect, useRef, useState } from 'preact/hooks';
import { texteErreur } from '../pont';
import { typo } from '../typo';
import {
  envoyerRapport,
  nettoyerTexte,
  preparerRapport,
  rapportAEnvoyer,
  type EtapeRapport,
  type Rapport,
} from './rapports';

export type EtatEnvoi = 'pret' | 'encours' | 'envoye';

export function useDialogueRapport(etape: EtapeRapport, message: string, installeur: boolean) {
  const [rapportRecu, setRapportRecu] = useState<Rapport | null>(null);
  const [texteSaisi, setTexteSaisi] = useState(message);
  const [contactSaisi, setContactSaisi] = useState('');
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
    preparerRapport(etape, message, installeur).then(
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
  }, [etape, message, installeur]);

  const nettoyerDescription = async (t: string): Promise<string> => {
    const propre = await nettoyerTexte(t);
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
      setReferenceRecue(await envoyerRapport(rapportAEnvoyer(rapportRecu, propre, contactSaisi)));
      setEtatEnvoi('envoye');
    } catch (e) {
      setErreurRapport(texteErreur(e));
      setEtatEnvoi('pret');
    }
  };

  return {
    rapportRecu,
    texteSaisi,
    setTexteSaisi,
    contactSaisi,
    setContactSaisi,
    etatEnvoi,
    erreurRapport,
    avisNettoyage,
    referenceRecue,
    appui,
    nettoyerDescription,
    envoyer,
  };
}

// The assistant update dialog's state, folded from the installer's events: its output, its outcome, and the
// disk space it found short.
import { useEffect, useState } from 'preact/hooks';
import { bilanInconnu, type BilanEspace } from '../installation/installation';
import { installerQel, suivreEvenementsInstallation, verifierEspace } from '../installation/suivi';
import { texteErreur } from '../pont';
import { toast } from '../session';
import { typo } from '../typo';

export type EtapeMajQel = 'pret' | 'encours' | 'fini' | 'echec' | 'annulee';

const LIGNES_GARDEES = 201;

export function useMajQel(cible: string | null) {
  const [lignes, setLignes] = useState<readonly string[]>([]);
  const [etape, setEtape] = useState<EtapeMajQel>('pret');
  const [message, setMessage] = useState<string | null>(null);
  const [espace, setEspace] = useState<BilanEspace | null>(null);
  const [verification, setVerification] = useState(false);
  const [modeRapport, setModeRapport] = useState<string | null>(null);
  const [siteInjoignable, setSiteInjoignable] = useState(false);

  useEffect(() => {
    let fin: (() => void) | null = null;
    let parti = false;
    void suivreEvenementsInstallation((e) => {
      if (e.ligne !== null) setLignes((l) => [...l, e.ligne!].slice(-LIGNES_GARDEES));
      if (!e.fini) return;
      setEtape(e.reussi ? 'fini' : e.annulee ? 'annulee' : 'echec');
      setMessage(e.message);
      setModeRapport(e.rapportInstalleur);
      setSiteInjoignable(e.siteInjoignable);
      if (e.reussi) toast(typo`Qel est à jour.`);
      else if (e.espaceInsuffisant)
        verifierEspace().then(
          (b) => setEspace(b),
          () => setEspace(bilanInconnu()),
        );
    }).then((f) => (parti ? f() : (fin = f)));
    return () => {
      parti = true;
      fin?.();
    };
  }, []);

  const demarrer = async () => {
    setVerification(true);
    setModeRapport(null);
    const bilan = await verifierEspace().then(
      (b) => b,
      () => null,
    );
    setVerification(false);
    if (bilan && !bilan.suffisant) {
      setEspace(bilan);
      return;
    }
    setEspace(null);
    setEtape('encours');
    try {
      await installerQel(cible);
    } catch (erreur) {
      setEtape('echec');
      setMessage(texteErreur(erreur));
    }
  };

  return { lignes, etape, message, espace, verification, modeRapport, siteInjoignable, demarrer };
}

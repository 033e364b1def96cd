// The server form's state: what the user typed, what the server asks for next, and the two ways to connect,
// through the connection module.
import { useState } from 'preact/hooks';
import { texteErreur } from '../pont';
import { lireEtatQel } from '../session';
import type { EtatQel } from '../types';
import { connecterDirectement, connecterParSsh, type IssueConnexion, type Obstacle } from './serveur';

export function useConnexionServeur(surConnecte: (etat: EtatQel) => void) {
  const [depart] = useState(() => lireEtatQel().connexion);
  const [adresse, setAdresse] = useState(depart.mode === 'ssh' ? (depart.libelle ?? '') : '');
  const [code, setCode] = useState('');
  const [sansCode, setSansCode] = useState(false);
  const [obstacle, setObstacle] = useState<Obstacle | null>(null);
  const [motDePasse, setMotDePasse] = useState('');
  const [phrase, setPhrase] = useState('');
  const [empreinte, setEmpreinte] = useState<string | null>(null);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const [url, setUrl] = useState(depart.mode === 'direct' ? (depart.libelle ?? '') : '');
  const [cleDirecte, setCleDirecte] = useState('');

  const tenter = async (connexion: () => Promise<IssueConnexion>, surObstacle: (o: Obstacle) => void) => {
    setOccupe(true);
    setErreur(null);
    try {
      const issue = await connexion();
      if (issue.etape === 'connecte') surConnecte(issue.etat);
      else surObstacle(issue.obstacle);
    } catch (e) {
      setErreur(texteErreur(e));
    } finally {
      setOccupe(false);
    }
  };

  const connecterSsh = (confirmee = empreinte) =>
    tenter(async () => {
      const issue = await connecterParSsh({
        adresse,
        code: sansCode ? null : code,
        motDePasse: motDePasse || null,
        phrase: phrase || null,
        clePhrase: obstacle?.type === 'phrase-de-passe' ? obstacle.cle : null,
        empreinteConfirmee: confirmee,
      });
      if (issue.etape === 'connecte') setObstacle(null);
      return issue;
    }, setObstacle);

  const confirmer = (f: string) => {
    setEmpreinte(f);
    setObstacle(null);
    void connecterSsh(f);
  };

  // An obstacle met on the direct way is not one the form can answer: it stays as it is.
  const connecterDirect = () =>
    tenter(
      () => connecterDirectement(url, cleDirecte),
      () => {},
    );

  return {
    adresse,
    setAdresse,
    code,
    setCode,
    sansCode,
    setSansCode,
    obstacle,
    setObstacle,
    motDePasse,
    setMotDePasse,
    phrase,
    setPhrase,
    occupe,
    erreur,
    url,
    setUrl,
    cleDirecte,
    setCleDirecte,
    connecterSsh,
    confirmer,
    connecterDirect,
    sshPret: adresse.trim().includes('@') && (sansCode || code.trim() !== '') && !occupe,
    directPret: url.trim() !== '' && cleDirecte.length >= 16 && !occupe,
  };
}

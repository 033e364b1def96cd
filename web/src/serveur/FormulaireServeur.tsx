import { useEffect, useRef, useState } from 'preact/hooks';
import { Icone } from '../composants';
import { texteErreur } from '../pont';
import { lireEtatQel, usePont } from '../session';
import type { EtatQel } from '../types';
import { typo } from '../typo';

type Obstacle =
  | { type: 'empreinte-a-confirmer'; empreinte: string }
  | { type: 'mot-de-passe'; refuse: boolean }
  | { type: 'phrase-de-passe'; cle: string; refusee: boolean };

type Issue = { etape: 'connecte'; etat: EtatQel } | { etape: 'obstacle'; obstacle: Obstacle };

// Connects to a server over SSH (then whatever the server asks for), or directly by address and key.
export function FormulaireServeur({ surConnecte }: { surConnecte: (etat: EtatQel) => void }) {
  const p = usePont();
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

  const connecterSsh = async (confirmee = empreinte) => {
    setOccupe(true);
    setErreur(null);
    try {
      const issue = (await p.connecterServeur({
        adresse,
        code: sansCode ? null : code,
        motDePasse: motDePasse || null,
        phrase: phrase || null,
        clePhrase: obstacle?.type === 'phrase-de-passe' ? obstacle.cle : null,
        empreinteConfirmee: confirmee,
      })) as Issue;
      if (issue.etape === 'connecte') {
        setObstacle(null);
        surConnecte(issue.etat);
      } else {
        setObstacle(issue.obstacle);
      }
    } catch (e) {
      setErreur(texteErreur(e));
    } finally {
      setOccupe(false);
    }
  };

  const confirmer = (f: string) => {
    setEmpreinte(f);
    setObstacle(null);
    void connecterSsh(f);
  };

  const connecterDirect = async () => {
    setOccupe(true);
    setErreur(null);
    try {
      const issue = (await p.connecterServeurDirect(url, cleDirecte)) as Issue;
      if (issue.etape === 'connecte') surConnecte(issue.etat);
    } catch (e) {
      setErreur(texteErreur(e));
    } finally {
      setOccupe(false);
    }
  };

  const sshPret = adresse.trim().includes('@') && (sansCode || code.trim() !== '') && !occupe;
  const directPret = url.trim() !== '' && cleDirecte.length >= 16 && !occupe;

  return (
    <div class="formulaire-serveur">
      <div class="champ">
        <label for="ssh-adresse">Adresse SSH du serveur</label>
        <input
          id="ssh-adresse"
          class="saisie mono"
          placeholder="alice@mon-serveur.fr"
          autoComplete="off"
          spellcheck={false}
          disabled={occupe}
          value={adresse}
          onInput={(e) => setAdresse(e.currentTarget.value)}
        />
        <p class="aide">
          {typo`Celle de votre connexion SSH habituelle. Votre clé SSH sert d’abord ; sinon, le mot de passe vous sera demandé.`}
        </p>
      </div>
      {sansCode ? (
        <div class="bandeau info">
          <Icone nom="terminal" />
          <div class="corps">
            <p>{typo`D’accord : je lancerai « qel appairer » sur le serveur moi-même, par la connexion SSH.`}</p>
            <button type="button" class="btn texte" onClick={() => setSansCode(false)}>
              J’ai un code, finalement
            </button>
          </div>
        </div>
      ) : (
        <div class="champ">
          <label for="ssh-code">Code d’appairage</label>
          <textarea
            id="ssh-code"
            class="saisie mono zone-code"
            rows={2}
            placeholder="qel-appairage:…"
            spellcheck={false}
            disabled={occupe}
            value={code}
            onInput={(e) => setCode(e.currentTarget.value)}
          />
          <p class="aide">
            {typo`Sur le serveur, tapez « qel appairer », puis collez le code ici. `}
            <button type="button" class="btn texte" onClick={() => setSansCode(true)}>
              Je n’ai pas de code
            </button>
          </p>
        </div>
      )}
      {obstacle?.type === 'empreinte-a-confirmer' && (
        <div class="bandeau vigilance" role="alert">
          <Icone nom="shield-check" />
          <div class="corps">
            <p>{typo`Première connexion à ce serveur.`}</p>
            <p>{typo`Son empreinte est :`}</p>
            <p class="t-mono selectionnable empreinte">{obstacle.empreinte}</p>
            <p>
              {typo`Pour la vérifier, sur le serveur : ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub. Si vous avez un doute, n’allez pas plus loin.`}
            </p>
            <div class="rangee-btn" style={{ marginTop: '12px' }}>
              <button type="button" class="btn texte" onClick={() => setObstacle(null)}>
                Annuler
              </button>
              <button type="button" class="btn principal" onClick={() => confirmer(obstacle.empreinte)}>
                C’est bien mon serveur
              </button>
            </div>
          </div>
        </div>
      )}
      {obstacle?.type === 'mot-de-passe' && (
        <ChampSecret
          id="ssh-mdp"
          libelle={typo`Mot de passe de ${adresse}`}
          valeur={motDePasse}
          changer={setMotDePasse}
          envoyer={() => void connecterSsh()}
          aide={
            obstacle.refuse
              ? typo`Mot de passe refusé : vérifiez-le.`
              : typo`Aucune de vos clés SSH n’est acceptée par ce serveur. Le mot de passe est gardé dans le trousseau de votre système.`
          }
        />
      )}
      {obstacle?.type === 'phrase-de-passe' && (
        <ChampSecret
          id="ssh-phrase"
          libelle={typo`Phrase de passe de votre clé SSH`}
          valeur={phrase}
          changer={setPhrase}
          envoyer={() => void connecterSsh()}
          aide={obstacle.refusee ? typo`Phrase de passe refusée : vérifiez-la.` : obstacle.cle}
          selectionnable
        />
      )}
      {erreur && (
        <div class="bandeau erreur" role="alert">
          <Icone nom="circle-alert" />
          <p class="corps selectionnable">{erreur}</p>
        </div>
      )}
      {obstacle?.type !== 'empreinte-a-confirmer' && (
        <button type="button" class="btn principal" disabled={!sshPret} onClick={() => void connecterSsh()}>
          {occupe ? 'Connexion…' : 'Se connecter'}
        </button>
      )}
      <details class="options-avancees">
        <summary>{typo`Option avancée : adresse directe (VPN, Tailscale)`}</summary>
        <p class="aide">
          {typo`Si l’API de Qel est joignable sur votre réseau privé. En http, seulement vers une adresse privée : la clé y circule en clair.`}
        </p>
        <div class="champ">
          <label for="direct-url">Adresse de l’API</label>
          <input
            id="direct-url"
            class="saisie mono"
            placeholder="http://10.0.0.1:8642"
            spellcheck={false}
            value={url}
            onInput={(e) => setUrl(e.currentTarget.value)}
          />
        </div>
        <div class="champ">
          <label for="direct-cle">Clé de l’API</label>
          <input
            id="direct-cle"
            class="saisie mono"
            type="password"
            value={cleDirecte}
            onInput={(e) => setCleDirecte(e.currentTarget.value)}
          />
        </div>
        <button type="button" class="btn" disabled={!directPret} onClick={() => void connecterDirect()}>
          Se connecter à cette adresse
        </button>
      </details>
    </div>
  );
}

type ProprietesChampSecret = {
  id: string;
  libelle: string;
  valeur: string;
  changer: (valeur: string) => void;
  envoyer: () => void;
  aide: string;
  selectionnable?: boolean;
};

// A secret the server asks for, focused as soon as it shows: the autofocus attribute is honoured once per page at
// most, never for a field that appears later.
function ChampSecret({ id, libelle, valeur, changer, envoyer, aide, selectionnable }: ProprietesChampSecret) {
  const champ = useRef<HTMLInputElement>(null);
  useEffect(() => champ.current?.focus(), []);
  return (
    <div class="champ">
      <label for={id}>{libelle}</label>
      <input
        ref={champ}
        id={id}
        class="saisie"
        type="password"
        value={valeur}
        onInput={(e) => changer(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && valeur !== '') envoyer();
        }}
      />
      <p class={selectionnable ? 'aide selectionnable' : 'aide'}>{aide}</p>
    </div>
  );
}

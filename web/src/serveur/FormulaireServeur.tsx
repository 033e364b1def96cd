import './serveur.css';
import { useRef } from 'preact/hooks';
import { useFocusRetenu } from '../commun/focus';
import { Icone } from '../composants';
import type { EtatQel } from '../types';
import { typo } from '../typo';
import { ChampSecret } from './ChampSecret';
import { useConnexionServeur } from './useConnexionServeur';

type Formulaire = ReturnType<typeof useConnexionServeur>;

// Connects to a server over SSH (then whatever the server asks for), or directly by address and key. `surAnnuler`
// gives the form a way out ("Annuler"), hidden while the host key's own "Annuler" is on screen: two buttons of
// the same name would do two different things.
export function FormulaireServeur({
  surConnecte,
  surAnnuler,
}: {
  surConnecte: (etat: EtatQel) => void;
  surAnnuler?: () => void;
}) {
  const f = useConnexionServeur(surConnecte);
  // "Se connecter" turns disabled while it works, then gives way to the host key's question or comes back: the
  // focus goes to the step's main action.
  const zone = useRef<HTMLDivElement>(null);
  useFocusRetenu(
    zone,
    (z) => z.querySelector<HTMLElement>('.confirmer-empreinte') ?? z.querySelector<HTMLElement>('.connecter-ssh'),
  );
  return (
    <div class="formulaire-serveur" ref={zone}>
      <ChampsSsh f={f} />
      <ObstacleServeur f={f} />
      {f.erreur && (
        <div class="bandeau erreur" role="alert">
          <Icone nom="circle-alert" />
          <p class="corps selectionnable">{f.erreur}</p>
        </div>
      )}
      {f.obstacle?.type !== 'empreinte-a-confirmer' && (
        // Unavailable but still focusable while it connects: a slow server must not leave the focus nowhere.
        <button
          type="button"
          class="btn principal connecter-ssh"
          disabled={!f.sshPret && !f.occupe}
          aria-disabled={f.occupe || undefined}
          onClick={() => !f.occupe && void f.connecterSsh()}
        >
          {f.occupe ? 'Connexion…' : 'Se connecter'}
        </button>
      )}
      <OptionDirecte f={f} />
      {surAnnuler && f.obstacle?.type !== 'empreinte-a-confirmer' && (
        <button type="button" class="btn texte" onClick={surAnnuler}>
          Annuler
        </button>
      )}
    </div>
  );
}

function ChampsSsh({ f }: { f: Formulaire }) {
  return (
    <>
      <div class="champ">
        <label for="ssh-adresse">Adresse SSH du serveur</label>
        <input
          id="ssh-adresse"
          class="saisie mono"
          placeholder="alice@mon-serveur.fr"
          autoComplete="off"
          spellcheck={false}
          disabled={f.occupe}
          value={f.adresse}
          onInput={(e) => f.setAdresse(e.currentTarget.value)}
        />
        <p class="aide">
          {typo`Celle de votre connexion SSH habituelle. Votre clé SSH sert d’abord ; sinon, le mot de passe vous sera demandé.`}
        </p>
      </div>
      {f.sansCode ? (
        <div class="bandeau info">
          <Icone nom="terminal" />
          <div class="corps">
            <p>{typo`D’accord : je lancerai « qel appairer » sur le serveur moi-même, par la connexion SSH.`}</p>
            <button type="button" class="btn texte" onClick={() => f.setSansCode(false)}>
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
            disabled={f.occupe}
            value={f.code}
            onInput={(e) => f.setCode(e.currentTarget.value)}
          />
          <p class="aide">
            {typo`Sur le serveur, tapez « qel appairer », puis collez le code ici. `}
            <button type="button" class="btn texte" onClick={() => f.setSansCode(true)}>
              Je n’ai pas de code
            </button>
          </p>
        </div>
      )}
    </>
  );
}

// What the server asks for before it lets the app in: its host key confirmed, a password or a key's passphrase.
// Each secret field keyed: one that replaces the other is a new field, and takes the focus.
function ObstacleServeur({ f }: { f: Formulaire }) {
  const obstacle = f.obstacle;
  if (obstacle?.type === 'empreinte-a-confirmer')
    return (
      <div class="bandeau vigilance" role="alert">
        <Icone nom="shield-check" />
        <div class="corps">
          <p>{typo`Première connexion à ce serveur.`}</p>
          <p>{typo`Son empreinte est :`}</p>
          <p class="t-mono selectionnable empreinte">{obstacle.empreinte}</p>
          <p>
            {typo`Pour la vérifier, sur le serveur : ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub. Si vous avez un doute, n’allez pas plus loin.`}
          </p>
          {/* The step's answer first, as Tab meets it. */}
          <div class="rangee-btn haut-12">
            <button
              type="button"
              class="btn principal confirmer-empreinte"
              onClick={() => f.confirmer(obstacle.empreinte)}
            >
              C’est bien mon serveur
            </button>
            <button type="button" class="btn texte" onClick={() => f.setObstacle(null)}>
              Annuler
            </button>
          </div>
        </div>
      </div>
    );
  if (obstacle?.type === 'mot-de-passe')
    return (
      <ChampSecret
        key="ssh-mdp"
        id="ssh-mdp"
        libelle={typo`Mot de passe de ${f.adresse}`}
        valeur={f.motDePasse}
        changer={f.setMotDePasse}
        envoyer={() => void f.connecterSsh()}
        refuse={obstacle.refuse}
        aide={
          obstacle.refuse
            ? typo`Mot de passe refusé : vérifiez-le.`
            : typo`Aucune de vos clés SSH n’est acceptée par ce serveur. Le mot de passe est gardé dans le trousseau de votre système.`
        }
      />
    );
  if (obstacle?.type === 'phrase-de-passe')
    return (
      <ChampSecret
        key="ssh-phrase"
        id="ssh-phrase"
        libelle={typo`Phrase de passe de votre clé SSH`}
        valeur={f.phrase}
        changer={f.setPhrase}
        envoyer={() => void f.connecterSsh()}
        refuse={obstacle.refusee}
        aide={obstacle.refusee ? typo`Phrase de passe refusée : vérifiez-la.` : obstacle.cle}
        selectionnable
      />
    );
  return null;
}

function OptionDirecte({ f }: { f: Formulaire }) {
  return (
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
          value={f.url}
          onInput={(e) => f.setUrl(e.currentTarget.value)}
        />
      </div>
      <div class="champ">
        <label for="direct-cle">Clé de l’API</label>
        <input
          id="direct-cle"
          class="saisie mono"
          type="password"
          value={f.cleDirecte}
          onInput={(e) => f.setCleDirecte(e.currentTarget.value)}
        />
      </div>
      <button type="button" class="btn" disabled={!f.directPret} onClick={() => void f.connecterDirect()}>
        Se connecter à cette adresse
      </button>
    </details>
  );
}

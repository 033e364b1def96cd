import { useEtatQel } from '../session';
import { typo } from '../typo';

// One line naming the connected server, and a warning when the keyring could not keep its secrets.
export function SousTitreServeur() {
  const connexion = useEtatQel((e) => e.connexion);
  if (connexion.mode === 'local') return null;
  let ligne = connexion.nom || connexion.libelle || 'Serveur';
  if (connexion.versionServeur) ligne += ` · Qel ${connexion.versionServeur}`;
  if (connexion.mode === 'ssh') ligne += ' · par SSH';
  return (
    <p class="t-sub">
      {typo`${ligne}`}
      {!connexion.trousseau && (
        <>
          <br />
          {typo`Le trousseau du système est indisponible : la connexion vaut pour cette session.`}
        </>
      )}
    </p>
  );
}

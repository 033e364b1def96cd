import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { Icone } from '../composants';
import { useEtatQel } from '../session';
import { typo } from '../typo';
import type { Plateforme } from '../types';
import type { BilanEspace } from './installation';

const DIXIEME = new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

// Rounded up to the tenth of a gigabyte, as the native shortage message.
export function enGo(octets: number): string {
  const dixiemes = Math.max(1, Math.ceil(octets / 100_000_000));
  return `${DIXIEME.format(dixiemes / 10)} Go`;
}

const BESOIN_PAR_DEFAUT = 3_000_000_000;

export interface ConseilEspace {
  icone: string;
  texte: string;
}

export function conseilsEspace(plateforme: Plateforme): ConseilEspace[] {
  if (plateforme === 'macos') {
    return [
      { icone: 'trash-2', texte: 'Videz la Corbeille : clic droit sur la Corbeille du Dock, puis Vider la Corbeille.' },
      {
        icone: 'download',
        texte:
          'Supprimez ce dont vous n’avez plus besoin dans Téléchargements, notamment les images disque (.dmg) déjà installées.',
      },
      {
        icone: 'folder-open',
        texte:
          'Supprimez le cache de uv s’il existe : dans le Finder, Aller › Aller au dossier…, tapez ~/.cache/uv, puis mettez ce dossier à la Corbeille. Il se reconstitue au besoin.',
      },
      { icone: 'gauge', texte: 'Réglages Système › Général › Stockage montre ce qui prend de la place.' },
    ];
  }
  if (plateforme === 'windows') {
    return [
      {
        icone: 'trash-2',
        texte: 'Videz la Corbeille : clic droit sur la Corbeille du Bureau, puis Vider la Corbeille.',
      },
      { icone: 'download', texte: 'Supprimez ce dont vous n’avez plus besoin dans Téléchargements.' },
      {
        icone: 'folder-open',
        texte:
          'Supprimez le cache de uv s’il existe : le dossier %LOCALAPPDATA%\\uv\\cache. Il se reconstitue au besoin.',
      },
      { icone: 'gauge', texte: 'Paramètres › Système › Stockage › Fichiers temporaires libère aussi de la place.' },
    ];
  }
  return [
    { icone: 'trash-2', texte: 'Videz la Corbeille.' },
    { icone: 'download', texte: 'Supprimez ce dont vous n’avez plus besoin dans Téléchargements.' },
    {
      icone: 'folder-open',
      texte: 'Supprimez le cache de uv s’il existe : le dossier ~/.cache/uv. Il se reconstitue au besoin.',
    },
    { icone: 'gauge', texte: 'L’Analyseur d’utilisation des disques montre ce qui prend de la place.' },
  ];
}

export interface ProprietesEspaceInsuffisant {
  espace: BilanEspace;
  verification: boolean;
  surReessayer: () => void;
  surAnnuler?: () => void;
  apresEchec?: boolean;
  compact?: boolean;
  enPlus?: ComponentChildren;
}

export function EspaceInsuffisant({
  espace,
  verification,
  surReessayer,
  surAnnuler,
  apresEchec,
  compact,
  enPlus,
}: ProprietesEspaceInsuffisant) {
  const plateforme = useEtatQel((e) => e.plateforme);
  const principal = useRef<HTMLButtonElement>(null);
  useEffect(() => principal.current?.focus(), []);

  const volumePrincipal = espace.volumes.find((v) => !v.temporaire);
  const volumeTemporaire = espace.volumes.find((v) => v.temporaire);
  // After a disk that filled up, the check asks for the space then free plus a margin: that is no measure of
  // what Qel needs, so the need is told apart and the margin is said for what it is.
  const besoinQel = espace.besoinQel ?? volumePrincipal?.requis ?? BESOIN_PAR_DEFAUT;
  const rempli = volumePrincipal !== undefined && volumePrincipal.requis > besoinQel;
  const titre =
    espace.manque > 0 && !rempli
      ? typo`Il manque ${enGo(espace.manque)} sur votre disque pour installer Qel`
      : typo`Votre disque s’est rempli pendant l’installation`;
  const phrases = [
    `Qel a besoin d’environ ${enGo(besoinQel)} : son programme, son environnement Python et ses outils.`,
  ];
  if (volumePrincipal && volumePrincipal.disponible !== null) {
    phrases.push(`Il en reste ${enGo(volumePrincipal.disponible)} sur le disque de votre dossier personnel.`);
  }
  if (rempli && espace.manque > 0) {
    phrases.push(`Comme il s’est rempli, libérez au moins ${enGo(espace.manque)} de plus avant de réessayer.`);
  }
  if (volumeTemporaire && volumeTemporaire.disponible !== null) {
    phrases.push(
      `Les fichiers temporaires, sur un autre disque, demandent ${enGo(volumeTemporaire.requis)} ; il y en a ${enGo(volumeTemporaire.disponible)}.`,
    );
  }
  const Titre = compact ? 'h2' : 'h1';

  return (
    <div class="espace-insuffisant" role="alert">
      {!compact && (
        <div class="tuile grande vigilance bas-18">
          <Icone nom="database" taille={26} />
        </div>
      )}
      <Titre class={compact ? 't-titre2' : 't-titre1'}>{titre}</Titre>
      <p class={`${compact ? 't-sub' : 't-lead'} haut-10`}>{typo`${phrases.join(' ')}`}</p>
      <p class="t-fort haut-18">Pour libérer de la place</p>
      <ul class="conseils-espace">
        {conseilsEspace(plateforme).map((c) => (
          <li key={c.icone}>
            <Icone nom={c.icone} taille={18} /> {typo`${c.texte}`}
          </li>
        ))}
      </ul>
      <p class="t-sub haut-14">
        {apresEchec
          ? typo`L’installation s’est arrêtée proprement : rien n’est resté installé à moitié. Libérez de la place, puis réessayez.`
          : typo`Rien n’a été installé. Libérez de la place, puis réessayez : je revérifie avant de commencer.`}
      </p>
      {enPlus}
      <div class={`${surAnnuler ? 'rangee-btn egale' : 'rangee-btn'} ${compact ? 'haut-20' : 'haut-28'}`}>
        {surAnnuler && (
          <button type="button" class="btn secondaire" disabled={verification} onClick={surAnnuler}>
            Plus tard
          </button>
        )}
        <button
          type="button"
          ref={principal}
          class={compact ? 'btn principal' : 'btn principal grand'}
          disabled={verification}
          onClick={surReessayer}
        >
          {verification ? 'Vérification…' : 'Réessayer'}
        </button>
      </div>
    </div>
  );
}

// Small pieces shared by many screens; none of them calls a command.
import { useEffect, useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { icones } from './icones';
import { html, STYLE_SVG } from './logo/qel-logo';
import { typo } from './typo';

export interface ProprietesIcone {
  nom: string;
  taille?: number;
  className?: string;
  titre?: string;
}

export function epaisseurTrait(taille: number): number {
  if (taille <= 16) return 2;
  if (taille <= 20) return 1.9;
  return 1.75;
}

export function Icone({ nom, taille = 20, className, titre }: ProprietesIcone) {
  // Own names only: an inherited one ("constructor", "toString"…) would hand a function's text to the markup.
  const dessin = Object.hasOwn(icones, nom) ? icones[nom] : '';
  const accessibilite = titre ? { role: 'img' as const, 'aria-label': titre } : { 'aria-hidden': 'true' as const };
  return (
    <svg
      width={taille}
      height={taille}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={epaisseurTrait(taille)}
      stroke-linecap="round"
      stroke-linejoin="round"
      class={className ? `n-i ${className}` : 'n-i'}
      focusable="false"
      {...accessibilite}
      dangerouslySetInnerHTML={{ __html: dessin }}
    />
  );
}

export interface ProprietesLogo {
  cle: string;
  hauteur: number;
  className?: string;
  decoupe?: string;
}

export function Logo({ cle, hauteur, className, decoupe }: ProprietesLogo) {
  const balisage = useMemo(
    () => html(cle, { h: hauteur }, { cut: decoupe }).replace('<svg ', `<svg style="${STYLE_SVG}" `),
    [cle, hauteur, decoupe],
  );
  return (
    <span
      class={className}
      style={{ height: `${hauteur}px`, display: 'inline-flex' }}
      dangerouslySetInnerHTML={{ __html: balisage }}
    />
  );
}

const HAUTEUR_MAX_CHAMP = 220;

// Grows a multi-line field with its content, up to a height beyond which it scrolls.
// The field's height follows its text, and also what else changes the room the text takes: `autres` (its
// placeholder, which an empty field is as tall as) and the window's width (a resize, a change of zoom).
export function useHauteurAuto(valeur: string, ...autres: unknown[]) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const ajuster = () => {
    const champ = ref.current;
    if (!champ) return;
    champ.style.height = 'auto';
    champ.style.height = `${Math.min(champ.scrollHeight, HAUTEUR_MAX_CHAMP)}px`;
  };
  useLayoutEffect(ajuster, [valeur, ...autres]);
  useEffect(() => {
    window.addEventListener('resize', ajuster);
    return () => window.removeEventListener('resize', ajuster);
  }, []);
  return ref;
}

export function Indicateur({ texte }: { texte: string }) {
  return (
    <span class="indicateur" role="status">
      <span aria-hidden="true" class="points">
        <i />
        <i />
        <i />
      </span>
      {texte}
    </span>
  );
}

export interface ProprietesEngagement {
  icone: string;
  titre: string;
  texte: string;
  humain?: boolean;
}

export function Engagement({ icone, titre, texte, humain }: ProprietesEngagement) {
  return (
    <div class="engagement">
      <div class={humain ? 'tuile humain' : 'tuile'}>
        <Icone nom={icone} taille={20} />
      </div>
      <div>
        <p class="t-fort">{titre}</p>
        <p class="t-sub">{typo`${texte}`}</p>
      </div>
    </div>
  );
}

// `tabulable`: the card is its group's Tab stop (the checked card, by default); the group moves between its cards
// with the arrow keys.
export interface ProprietesCarteChoix {
  actif: boolean;
  surChoix: () => void;
  titre: string;
  texte: string;
  tabulable?: boolean;
}

export function CarteChoix({ actif, surChoix, titre, texte, tabulable = actif }: ProprietesCarteChoix) {
  return (
    <button
      type="button"
      class="choix"
      role="radio"
      aria-checked={actif}
      tabIndex={tabulable ? 0 : -1}
      onClick={surChoix}
    >
      <span class="radio" />
      <span>
        <span class="t-fort bloc">{titre}</span>
        <span class="t-sub">{typo`${texte}`}</span>
      </span>
    </button>
  );
}

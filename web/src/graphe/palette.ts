// The palette comes from the stylesheet's custom properties on the host
// element, with the module's own defaults when a property is missing.

import { BLANC, NOIR, couleurOu, mix, luminance, analyserCouleur, type Rgb } from './couleurs';

export interface Palette {
  night: Rgb;
  glow: Rgb;
  signal: Rgb;
  mint: Rgb;
  apricot: Rgb;
  coral: Rgb;
  honey: Rgb;
  lin: Rgb;
  deep: Rgb;
  slate: Rgb;
  ice: Rgb;
  textSoft: Rgb;
  ring: Rgb;
  fontUI: string;
  fontMono: string;
}

export const POLICE_UI = 'system-ui, -apple-system, "Segoe UI", Roboto, sans-serif';
export const POLICE_MONO = 'ui-monospace, "SF Mono", Menlo, monospace';

const DEFAUTS: Record<string, Rgb> = {
  night: [0x07, 0x0f, 0x24],
  glow: [0x7f, 0xd8, 0xff],
  signal: [0x2f, 0x5b, 0xd3],
  mint: [0x3f, 0xcf, 0xa0],
  apricot: [0xf2, 0x8a, 0x3c],
  coral: [0xe5, 0x48, 0x4d],
  honey: [0xe9, 0xb9, 0x49],
  lin: [0xf8, 0xf4, 0xee],
};

const PROPRIETES: Record<string, string> = {
  night: '--qel-night',
  glow: '--qel-glow',
  signal: '--qel-signal',
  mint: '--qel-mint',
  apricot: '--qel-apricot',
  coral: '--qel-coral',
  honey: '--qel-honey',
  lin: '--qel-lin',
};

const GRIS_ARDOISE: Rgb = [150, 165, 190];

function styleDe(el: Element | null | undefined): CSSStyleDeclaration | null {
  if (!el || typeof getComputedStyle !== 'function') return null;
  try {
    return getComputedStyle(el);
  } catch {
    return null;
  }
}

export function lirePalette(el: Element | null | undefined): Palette {
  const st = styleDe(el);
  const lire = (cle: string) => couleurOu(st?.getPropertyValue(PROPRIETES[cle]), DEFAUTS[cle]);
  const night = lire('night');
  const glow = lire('glow');
  const lin = lire('lin');
  const slate = mix(mix(night, glow, 0.42), GRIS_ARDOISE, 0.45);
  const police = (prop: string, repli: string) => {
    const v = st?.getPropertyValue(prop).trim();
    return v ? v : repli;
  };
  return {
    night,
    glow,
    signal: lire('signal'),
    mint: lire('mint'),
    apricot: lire('apricot'),
    coral: lire('coral'),
    honey: lire('honey'),
    lin,
    deep: mix(night, NOIR, 0.35),
    slate,
    ice: mix(glow, BLANC, 0.55),
    textSoft: mix(glow, BLANC, 0.62),
    ring: mix(slate, lin, 0.4),
    fontUI: police('--qel-font-ui', POLICE_UI),
    fontMono: police('--qel-font-mono', POLICE_MONO),
  };
}

function opacite(texte: string): number {
  const m = /^rgba\(([^)]*)\)$/i.exec(texte.trim());
  if (!m) return texte.trim() === 'transparent' ? 0 : 1;
  const parts = m[1].split(/[\s,/]+/).filter((x) => x !== '');
  if (parts.length < 4) return 1;
  const a = parts[3];
  return a.endsWith('%') ? parseFloat(a) / 100 : parseFloat(a);
}

/** Whether "auto" paints the frame: not over a dark opaque background nor over a background image. */
export function fondPermetCadre(el: Element | null | undefined): boolean {
  const st = styleDe(el);
  if (!st) return true;
  const fond = st.backgroundColor || '';
  const a = fond ? opacite(fond) : 0;
  const c = analyserCouleur(fond);
  if (a > 0.5 && c && luminance(c) < 0.08) return false;
  const image = st.backgroundImage || 'none';
  if (a <= 0.5 && image !== 'none' && image !== '') return false;
  return true;
}

/** The element's top-left corner radius in pixels, 0 when none. */
export function rayonCoin(el: Element | null | undefined): number {
  const st = styleDe(el);
  if (!st) return 0;
  const v = parseFloat(st.borderTopLeftRadius || '');
  return Number.isFinite(v) && v > 0 ? v : 0;
}

export function rayonLentille(el: Element | null | undefined): number | null {
  const st = styleDe(el);
  const v = parseFloat(st?.getPropertyValue('--radius-lens') ?? '');
  return Number.isFinite(v) ? v : null;
}

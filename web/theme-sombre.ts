// The dark theme's tokens are written once, in styles/jetons.css, for the page's own choice
// (`[data-theme="dark"]`). The system's preference must give the same tokens until the page has chosen, the splash
// included (before any script runs): this step writes that block again, at its place, under
// `@media (prefers-color-scheme: dark)` for a page that has not chosen light.
import type { AtRule, Plugin, Rule } from 'postcss';

export const SELECTEURS_CHOIX = [':root[data-theme="dark"]', '[data-theme="dark"]'];
export const SELECTEURS_SYSTEME = [
  ':root:not([data-theme="light"])',
  ':root:not([data-theme="light"]) [data-theme="auto"]',
];

const memes = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((s, i) => s === b[i]);

export function themeSombre(): Plugin {
  return {
    postcssPlugin: 'qel-theme-sombre',
    Once(feuille, { AtRule: NouvelleRegleAt }) {
      let trouve = false;
      feuille.walkRules((regle: Rule) => {
        if (regle.parent?.type !== 'root' || !memes(regle.selectors, SELECTEURS_CHOIX)) return;
        // Only the tokens: a declaration that is not a custom property stays with the page's choice alone.
        const copie = regle.clone({ selectors: SELECTEURS_SYSTEME });
        copie.walkDecls((d) => {
          if (!d.prop.startsWith('--')) d.remove();
        });
        const media: AtRule = new NouvelleRegleAt({ name: 'media', params: '(prefers-color-scheme: dark)' });
        media.append(copie);
        regle.before(media);
        trouve = true;
      });
      // The tokens' sheet without its dark block would leave the system's preference light, silently.
      if (!trouve && feuille.source?.input.file?.endsWith('styles/jetons.css'))
        throw new Error(`jetons.css : pas de bloc « ${SELECTEURS_CHOIX.join(', ')} » pour le thème sombre`);
    },
  };
}

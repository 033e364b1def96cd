// The splash, written into the page at build time, so the engine paints it as soon as the page is parsed, while
// the script is still being fetched, compiled and run. The app's first render then takes over the same nodes
// (Preact's render reuses the container's matching children), so nothing changes on screen.
//
// Both halves come from what they copy, so neither can drift: the markup is the splash component rendered, and
// its styles are the rules of the built stylesheet that apply to that markup, with the keyframes and custom
// properties they use.
import { Window } from 'happy-dom';
import { h, render } from 'preact';
import type { FunctionComponent } from 'preact';
import { runnerImport, type Plugin } from 'vite';

const RACINE_VIDE = '<div id="racine"></div>';
const LIEN_FEUILLE = /[ \t]*<link rel="stylesheet"[^>]*>\n?/;

// Renders a component alone, in a document of its own, as the page's markup.
export function enTexte(composant: FunctionComponent): string {
  const fenetre = new Window();
  const racine = fenetre.document.createElement('div');
  render(h(composant, null), racine as unknown as Element);
  const balisage = racine.innerHTML;
  fenetre.close();
  return balisage;
}

// Loaded through Vite's own module runner, which compiles the page's TSX the way the page's build does.
async function balisageDemarrage(): Promise<string> {
  const { module } = await runnerImport<{ Demarrage: FunctionComponent }>('./src/racine/Demarrage.tsx', {
    configFile: false,
    logLevel: 'error',
    root: import.meta.dirname,
  });
  return enTexte(module.Demarrage);
}

interface Bloc {
  entete: string;
  corps: string;
}

// Splits at a top-level separator, outside strings, brackets and blocks.
function decouper(texte: string, separateur: string): string[] {
  const morceaux: string[] = [];
  let profondeur = 0;
  let guillemet = '';
  let debut = 0;
  for (let i = 0; i < texte.length; i++) {
    const c = texte[i];
    if (guillemet) {
      if (c === '\\') i++;
      else if (c === guillemet) guillemet = '';
    } else if (c === '"' || c === "'") guillemet = c;
    else if ('([{'.includes(c)) profondeur++;
    else if (')]}'.includes(c)) profondeur--;
    else if (c === separateur && profondeur === 0) {
      morceaux.push(texte.slice(debut, i));
      debut = i + 1;
    }
  }
  morceaux.push(texte.slice(debut));
  return morceaux.map((m) => m.trim()).filter(Boolean);
}

// The top-level blocks of a stylesheet, as written (rules and at-rules with a block; statements are dropped).
function blocs(css: string): Bloc[] {
  const liste: Bloc[] = [];
  let profondeur = 0;
  let guillemet = '';
  let debut = 0;
  let ouverture = 0;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (guillemet) {
      if (c === '\\') i++;
      else if (c === guillemet) guillemet = '';
    } else if (c === '"' || c === "'") guillemet = c;
    else if (c === '/' && css[i + 1] === '*') i = css.indexOf('*/', i + 2) + 1 || css.length;
    else if (c === '{') {
      if (profondeur++ === 0) ouverture = i;
    } else if (c === '}') {
      if (--profondeur === 0) {
        liste.push({ entete: css.slice(debut, ouverture).trim(), corps: css.slice(ouverture + 1, i) });
        debut = i + 1;
      }
    } else if (c === ';' && profondeur === 0) debut = i + 1;
  }
  return liste;
}

// Pseudo-elements style no node of the splash's own; what is left of the selector decides.
const PSEUDO_ELEMENT =
  /::?(before|after|selection|placeholder|first-line|first-letter|marker|backdrop|-webkit-[\w-]+)/g;

function sAppliqueA(document: Document, selecteur: string): boolean {
  const sans = selecteur.replace(PSEUDO_ELEMENT, '').trim() || '*';
  try {
    return document.querySelector(sans) !== null;
  } catch {
    return false;
  }
}

function reglesQuiSAppliquent(css: string, document: Document): Bloc[] {
  const gardees: Bloc[] = [];
  for (const bloc of blocs(css)) {
    if (/^@(media|supports)\b/.test(bloc.entete)) {
      const dedans = reglesQuiSAppliquent(bloc.corps, document);
      if (dedans.length) gardees.push({ entete: bloc.entete, corps: ecrire(dedans) });
    } else if (!bloc.entete.startsWith('@')) {
      if (decouper(bloc.entete, ',').some((s) => sAppliqueA(document, s))) gardees.push(bloc);
    }
  }
  return gardees;
}

function ecrire(liste: Bloc[]): string {
  return liste.map((b) => `${b.entete}{${b.corps}}`).join('');
}

const VARIABLE = /var\(\s*(--[\w-]+)/g;

// Drops the custom properties that neither the kept rules nor the markup's own styles use, following var()
// through the properties themselves.
function sansVariablesInutiles(liste: Bloc[], balisage: string): Bloc[] {
  const declarations = (css: string): string[] =>
    blocs(css).flatMap((b) => (/^@(media|supports)\b/.test(b.entete) ? declarations(b.corps) : decouper(b.corps, ';')));
  const toutes = declarations(ecrire(liste));
  const definitions = new Map<string, string[]>();
  const utilisees = new Set<string>();
  const aVoir: string[] = [];
  const utiliser = (valeur: string) => {
    for (const [, nom] of valeur.matchAll(VARIABLE)) {
      if (!utilisees.has(nom)) {
        utilisees.add(nom);
        aVoir.push(nom);
      }
    }
  };
  utiliser(balisage);
  for (const d of toutes) {
    const deux = d.indexOf(':');
    const nom = d.slice(0, deux).trim();
    if (nom.startsWith('--')) definitions.set(nom, [...(definitions.get(nom) ?? []), d.slice(deux + 1)]);
    else utiliser(d);
  }
  while (aVoir.length) for (const valeur of definitions.get(aVoir.pop()!) ?? []) utiliser(valeur);

  const elaguer = (bloc: Bloc): Bloc | null => {
    if (/^@(media|supports)\b/.test(bloc.entete)) {
      const dedans = blocs(bloc.corps)
        .map(elaguer)
        .filter((b): b is Bloc => b !== null);
      return dedans.length ? { entete: bloc.entete, corps: ecrire(dedans) } : null;
    }
    const gardees = decouper(bloc.corps, ';').filter((d) => {
      const nom = d.slice(0, d.indexOf(':')).trim();
      return !nom.startsWith('--') || utilisees.has(nom);
    });
    return gardees.length ? { entete: bloc.entete, corps: gardees.join(';') } : null;
  };
  return liste.map(elaguer).filter((b): b is Bloc => b !== null);
}

// The rules of the stylesheet that apply to the markup, and the keyframes they animate with.
export function stylesDemarrage(css: string, balisage: string): string {
  const fenetre = new Window();
  const document = fenetre.document as unknown as Document;
  document.body.innerHTML = `<div id="racine">${balisage}</div>`;
  const regles = sansVariablesInutiles(reglesQuiSAppliquent(css, document), balisage);
  fenetre.close();
  const texte = ecrire(regles);
  const images = blocs(css).filter((b) => {
    const nom = /^@(?:-webkit-)?keyframes\s+([\w-]+)/.exec(b.entete)?.[1];
    return nom !== undefined && new RegExp(`animation(?:-name)?:[^;}]*\\b${nom}\\b`).test(texte);
  });
  return texte + ecrire(images);
}

export function demarrageStatique(): Plugin {
  return {
    name: 'qel-demarrage-statique',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      async handler(page, contexte) {
        const feuilles = Object.values(contexte.bundle ?? {}).flatMap((f) =>
          f.type === 'asset' && f.fileName.endsWith('.css') ? [String(f.source)] : [],
        );
        if (feuilles.length !== 1) throw new Error(`une feuille de style attendue, ${feuilles.length} produites`);
        if (!page.includes(RACINE_VIDE)) throw new Error(`la page n’a pas de ${RACINE_VIDE}`);
        const balisage = await balisageDemarrage();
        const styles = stylesDemarrage(feuilles[0], balisage);
        if (styles.includes('</')) throw new Error('les styles du démarrage fermeraient leur balise');
        // In the head, the whole stylesheet would hold the first paint until it has loaded; after the splash it
        // no longer does. The script never waited for it (the engine runs a module script without waiting for
        // stylesheets), and the screens past the splash come only after the native side has answered.
        const lien = LIEN_FEUILLE.exec(page)?.[0];
        if (!lien) throw new Error('la page n’a pas de lien vers sa feuille de style');
        return page
          .replace(lien, '')
          .replace('</head>', () => `  <style>${styles}</style>\n  </head>`)
          .replace(RACINE_VIDE, () => `<div id="racine">${balisage}</div>\n    ${lien.trim()}`);
      },
    },
  };
}

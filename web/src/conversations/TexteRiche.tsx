// The small Markdown the assistant writes, shown without ever becoming markup: every piece is a text node or an
// element built here, and links carry no address the web view could follow.
import { memo } from 'preact/compat';
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { Fragment, render, type ComponentChildren, type JSX } from 'preact';
import { typographier } from '../typo';

// A numbered list keeps the number its first item was written with: an answer that goes on with step 3 after a
// paragraph says 3, not 1.
export type Bloc =
  | { type: 'p' | 'h' | 'code'; texte: string }
  | { type: 'ul'; items: string[] }
  | { type: 'ol'; items: string[]; debut: number };

const CLOTURE = /^\s*```/;
const TITRE = /^#{1,4}[ \t]+(.*)$/;
const NUMERO = /^\s*(\d+)[.)][ \t]+(.*)$/;
const PUCE = /^\s*[-*•][ \t]+(.*)$/;

// A parse kept for the next one: a streaming answer only grows at its end, so what lies before `reprise` (the
// start of a complete line where the parse held nothing open) gives the same `blocsAvant` first blocks again
// in any text that begins with this one.
export interface Analyse {
  texte: string;
  blocs: readonly Bloc[];
  reprise: number;
  blocsAvant: number;
}

export function analyserBlocs(texte: string): Bloc[] {
  return [...analyserSuite(texte, null).blocs];
}

// `avant`: the parse of an earlier state of the text, or null. When the text begins with that earlier one, it
// is parsed again only from the resumption point, and the blocks before it are the same objects.
export function analyserSuite(texte: string, avant: Analyse | null): Analyse {
  const reprendre = avant !== null && texte.startsWith(avant.texte);
  const debut = reprendre ? avant.reprise : 0;
  const blocs: Bloc[] = reprendre ? avant.blocs.slice(0, avant.blocsAvant) : [];
  // Lines as a line-feed split after making every CR LF pair one line feed: a CR ends a line only when a line
  // feed follows it, which a complete line's has. Only the last line can still change.
  const brutes = texte.slice(debut).split('\n');
  const derniere = brutes.length - 1;
  const lignes = brutes.map((l, i) => (i < derniere && l.endsWith('\r') ? l.slice(0, -1) : l));
  const positions: number[] = [];
  for (let i = 0, p = debut; i <= derniere; p += brutes[i].length + 1, i++) positions.push(p);
  let reprise = debut;
  let blocsAvant = blocs.length;
  let paragraphe: string[] = [];
  const fermer = () => {
    if (paragraphe.length > 0) blocs.push({ type: 'p', texte: paragraphe.join('\n') });
    paragraphe = [];
  };
  for (let i = 0; i < lignes.length; i++) {
    // Nothing is open here and every line read so far (this one included, which may end a list) is complete.
    if (paragraphe.length === 0 && i < derniere) {
      reprise = positions[i];
      blocsAvant = blocs.length;
    }
    const ligne = lignes[i];
    if (CLOTURE.test(ligne)) {
      fermer();
      const code: string[] = [];
      for (i++; i < lignes.length && !CLOTURE.test(lignes[i]); i++) code.push(lignes[i]);
      blocs.push({ type: 'code', texte: code.join('\n') });
      continue;
    }
    const titre = TITRE.exec(ligne);
    if (titre) {
      fermer();
      blocs.push({ type: 'h', texte: titre[1] });
      continue;
    }
    const motif = NUMERO.test(ligne) ? NUMERO : PUCE.test(ligne) ? PUCE : null;
    if (motif) {
      fermer();
      const items: string[] = [];
      const premier = motif.exec(ligne);
      for (let m = premier; m; m = motif.exec(lignes[i] ?? '')) {
        items.push(m[m.length - 1]);
        i++;
      }
      i--; // the loop's own step moves to the line that ended the list
      if (motif === PUCE) blocs.push({ type: 'ul', items });
      else {
        const debut = Number(premier![1]);
        blocs.push({ type: 'ol', items, debut: Number.isSafeInteger(debut) ? debut : 1 });
      }
      continue;
    }
    if (ligne.trim() === '') fermer();
    else paragraphe.push(ligne);
  }
  fermer();
  return { texte, blocs, reprise, blocsAvant };
}

// Code, bold, italic, a bracketed link, a bare address: the earliest match wins, and at one place the first of
// these. A bare address leaves a sentence's final punctuation outside.
const EN_LIGNE =
  /`([^`\n]+)`|\*\*([^*\n]+)\*\*|\*([^*\n]+)\*|\[([^\]\n]+)\]\((https?:\/\/[^)\s]+)\)|(https?:\/\/[^\s<>()]+[^\s<>().,;:!?»])/g;

export type SurLien = (adresse: string) => void;

function Lien({ adresse, surLien, children }: { adresse: string; surLien: SurLien; children: ComponentChildren }) {
  const ouvrir = (e: Event) => {
    e.preventDefault();
    surLien(adresse);
  };
  return (
    <a
      class="lien"
      role="link"
      tabIndex={0}
      title={adresse}
      onClick={ouvrir}
      onKeyDown={(e) => e.key === 'Enter' && ouvrir(e)}
    >
      {children}
    </a>
  );
}

export function enLigne(ligne: string, surLien: SurLien): JSX.Element[] {
  const morceaux: JSX.Element[] = [];
  let fin = 0;
  const texte = (jusque: number) => {
    if (jusque > fin) morceaux.push(<>{typographier(ligne.slice(fin, jusque))}</>);
  };
  for (const m of ligne.matchAll(EN_LIGNE)) {
    texte(m.index);
    const [, code, gras, italique, libelle, cible, nue] = m;
    if (code !== undefined) morceaux.push(<code>{code}</code>);
    else if (gras !== undefined) morceaux.push(<strong>{typographier(gras)}</strong>);
    else if (italique !== undefined) morceaux.push(<em>{typographier(italique)}</em>);
    else if (cible !== undefined)
      morceaux.push(
        <Lien adresse={cible} surLien={surLien}>
          {typographier(libelle)}
        </Lien>,
      );
    else
      morceaux.push(
        <Lien adresse={nue} surLien={surLien}>
          {nue}
        </Lien>,
      );
    fin = m.index + m[0].length;
  }
  texte(ligne.length);
  return morceaux;
}

const Curseur = () => <span class="curseur-ecriture" aria-hidden="true" />;

// A line past this many characters is drawn in pieces of about this size, each a block of its own: as the line
// grows only its last piece is laid out again, not everything already shown (one unbroken run of a few hundred
// thousand characters otherwise costs each frame a layout of the whole run).
export const LIGNE_LONGUE = 8192;

// Where the pieces of `ligne` end: near every LIGNE_LONGUE characters, after a space when there is one in the
// piece's last quarter (so that only a line's end, not a word, is cut), never inside a styled span or a link.
export function finsDeTroncons(ligne: string): number[] {
  const styles = [...ligne.matchAll(EN_LIGNE)].map((m) => [m.index, m.index + m[0].length] as const);
  const fins: number[] = [];
  let s = 0;
  for (let debut = 0; ligne.length - debut > LIGNE_LONGUE;) {
    let fin = debut + LIGNE_LONGUE;
    const espace = ligne.lastIndexOf(' ', fin - 1);
    if (espace >= debut + (LIGNE_LONGUE * 3) / 4) fin = espace + 1;
    while (s < styles.length && styles[s][1] <= fin) s++;
    if (s < styles.length && styles[s][0] < fin) fin = styles[s][1];
    if (fin >= ligne.length) break;
    fins.push(fin);
    debut = fin;
  }
  fins.push(ligne.length);
  return fins;
}

const Troncon = memo(
  function Troncon({ texte, surLien }: { texte: string; surLien: SurLien }) {
    return <span class="troncon">{enLigne(texte, surLien)}</span>;
  },
  (a, b) => a.texte === b.texte && a.surLien === b.surLien,
);

function LigneLongue({ ligne, surLien }: { ligne: string; surLien: SurLien }) {
  let debut = 0;
  return (
    <>
      {finsDeTroncons(ligne).map((fin, i) => {
        const texte = ligne.slice(debut, fin);
        debut = fin;
        return <Troncon key={i} texte={texte} surLien={surLien} />;
      })}
    </>
  );
}

interface ProprietesBloc {
  bloc: Bloc;
  curseur: boolean;
  surLien: SurLien;
}

function memesBlocs(a: ProprietesBloc, b: ProprietesBloc): boolean {
  if (a.curseur !== b.curseur || a.surLien !== b.surLien) return false;
  if (a.bloc === b.bloc) return true;
  if (a.bloc.type !== b.bloc.type) return false;
  if ('texte' in a.bloc && 'texte' in b.bloc) return a.bloc.texte === b.bloc.texte;
  if ('items' in a.bloc && 'items' in b.bloc)
    return (
      a.bloc.items.length === b.bloc.items.length &&
      a.bloc.items.every((x, i) => x === (b.bloc as { items: string[] }).items[i])
    );
  return false;
}

// A streaming answer is parsed again as it grows; only the block that changed renders again.
const VueBloc = memo(function VueBloc({ bloc, curseur, surLien }: ProprietesBloc) {
  switch (bloc.type) {
    case 'code':
      return (
        <pre>
          <code>{bloc.texte}</code>
        </pre>
      );
    case 'h':
      return <h3>{enLigne(bloc.texte, surLien)}</h3>;
    case 'ul':
    case 'ol': {
      const Liste = bloc.type;
      return (
        <Liste start={bloc.type === 'ol' && bloc.debut !== 1 ? bloc.debut : undefined}>
          {bloc.items.map((item, i) => (
            <li key={i}>
              {enLigne(item, surLien)}
              {curseur && i === bloc.items.length - 1 && <Curseur />}
            </li>
          ))}
        </Liste>
      );
    }
    default: {
      const lignes = bloc.texte.split('\n');
      return (
        <p>
          {lignes.map((l, i) => (
            <Fragment key={i}>
              {i > 0 && <br />}
              {l.length > LIGNE_LONGUE ? <LigneLongue ligne={l} surLien={surLien} /> : enLigne(l, surLien)}
            </Fragment>
          ))}
          {curseur && <Curseur />}
        </p>
      );
    }
  }
}, memesBlocs);

// Blocks drawn in runs of this many: a run whose blocks are the same objects as before is skipped in one
// comparison, so a long streaming answer costs each frame its last run, not all its blocks.
const TAILLE_GROUPE = 32;

interface ProprietesGroupe {
  blocs: readonly Bloc[];
  // Index in `blocs` of the block that ends with the caret, or -1.
  curseur: number;
  surLien: SurLien;
}

const Groupe = memo(
  function Groupe({ blocs, curseur, surLien }: ProprietesGroupe) {
    return (
      <>
        {blocs.map((bloc, i) => (
          <VueBloc key={i} bloc={bloc} surLien={surLien} curseur={i === curseur} />
        ))}
      </>
    );
  },
  (a, b) =>
    a.curseur === b.curseur &&
    a.surLien === b.surLien &&
    a.blocs.length === b.blocs.length &&
    a.blocs.every((x, i) => x === b.blocs[i]),
);

export interface ProprietesTexteRiche {
  texte: string;
  surLien: SurLien;
  enCours?: boolean;
}

// A text that outruns drawing (a gateway streaming a whole answer in a fraction of a second) is shown catching
// up over the next frames, each of them short, rather than in one frame that lays out the whole answer at once.
// Each frame draws as many new characters as drawing and laying out the last step says fit in
// `BUDGET_IMAGE_MS`, never fewer than `PAS_AFFICHAGE`: on a loaded or slow machine most of a frame goes to
// costs that do not depend on the step (drawing the window, the lens), and smaller steps only make the
// catching up longer; a machine with room to spare catches up in a few frames.
export const PAS_AFFICHAGE = 2000;
const PAS_MAX = 100_000;
const BUDGET_IMAGE_MS = 10;

const maintenant = () => performance.now();

// The part of `texte` drawn now: all of it, unless it grew at its end by more than a step since the last
// render, in which case one more step, and the next frames draw the rest. A text first met while it streams
// is caught up from its start; one met whole (a thread read from the gateway) is drawn at once.
function useTexteAffiche(texte: string, enCours: boolean, racine: { readonly current: HTMLElement | null }): string {
  const [, relancer] = useReducer((n: number) => n + 1, 0);
  const precedent = useRef<string | null>(enCours ? '' : null);
  const pas = useRef(PAS_AFFICHAGE);
  const debut = maintenant();
  const avant = precedent.current;
  const montre =
    avant !== null && texte.length > avant.length + pas.current && texte.startsWith(avant)
      ? texte.slice(0, avant.length + pas.current)
      : texte;
  const ajout = avant !== null && montre !== texte ? montre.length - avant.length : 0;
  precedent.current = montre;
  const reste = montre.length < texte.length;
  useLayoutEffect(() => {
    if (ajout !== 0) {
      // Laying out now rather than later in this frame costs nothing more, and measures the step.
      void racine.current?.offsetHeight;
      const cible = (ajout * BUDGET_IMAGE_MS) / Math.max(maintenant() - debut, 1);
      pas.current = Math.round(Math.min(PAS_MAX, Math.max(PAS_AFFICHAGE, (pas.current + cible) / 2)));
    }
    if (!reste) return;
    // Asked here, the next step is drawn by the next frame. Asked from an effect, which runs only after the
    // following frame has begun, it came every other frame, and each frame between drew nothing new.
    const image = requestAnimationFrame(() => relancer(0));
    return () => cancelAnimationFrame(image);
  });
  return montre;
}

export function TexteRiche({ texte, surLien, enCours = false }: ProprietesTexteRiche) {
  const racine = useRef<HTMLDivElement>(null);
  const montre = useTexteAffiche(texte, enCours, racine);
  // While the text streams, each parse starts from the last one.
  const analyse = useRef<Analyse | null>(null);
  if (analyse.current?.texte !== montre) analyse.current = analyserSuite(montre, analyse.current);
  const blocs = analyse.current.blocs;
  const dernier = blocs.length - 1;
  const ecrit = enCours || montre.length < texte.length;
  const avecCurseur = ecrit && dernier >= 0 && blocs[dernier].type !== 'code' && blocs[dernier].type !== 'h';
  const groupes: JSX.Element[] = [];
  for (let debut = 0; debut < blocs.length; debut += TAILLE_GROUPE) {
    const fin = Math.min(blocs.length, debut + TAILLE_GROUPE);
    groupes.push(
      <Groupe
        key={debut}
        blocs={blocs.slice(debut, fin)}
        surLien={surLien}
        curseur={avecCurseur && fin === blocs.length ? dernier - debut : -1}
      />,
    );
  }
  return (
    <div ref={racine} class="texte-riche selectionnable" aria-busy={ecrit || undefined}>
      {ecrit && blocs.length === 0 && (
        <p>
          <Curseur />
        </p>
      )}
      {groupes}
    </div>
  );
}

// The first answer of a session would otherwise meet cold code in the frame where it starts: the parse and the
// blocks' first render run as the engine first compiles them, and its first code block waits for the monospace
// face to be fetched, then is laid out again. Once the conversation page is idle, that face is loaded and a
// small sample holding every kind of block is rendered off the document, then dropped.
const ECHANTILLON =
  '# Titre\n\nUn **mot**, *un autre*, du `code`, [un lien](https://exemple.fr) et https://exemple.fr.\n\n' +
  '- un point\n- un autre\n\n1. premier\n2. second\n\n```\nf(x)\n```\n\nFin';

let preparation = false;

export function preparerTexteRiche(): void {
  if (preparation || typeof document === 'undefined') return;
  preparation = true;
  const quandInactif = (globalThis as { requestIdleCallback?: (f: () => void, o: { timeout: number }) => number })
    .requestIdleCallback;
  const plusTard = (f: () => void) => (quandInactif ? quandInactif(f, { timeout: 1000 }) : setTimeout(f, 0));
  plusTard(() => {
    const mono = getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim();
    if (mono && document.fonts && typeof document.fonts.load === 'function')
      document.fonts.load(`400 13.5px ${mono}`, 'a').catch(() => {});
    const hote = document.createElement('div');
    render(<TexteRiche texte={ECHANTILLON} surLien={() => {}} enCours />, hote);
    render(<TexteRiche texte={ECHANTILLON} surLien={() => {}} />, hote);
    render(null, hote);
  });
}

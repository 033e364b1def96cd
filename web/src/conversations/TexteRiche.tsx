// The Markdown the assistant writes, shown without ever becoming markup: every piece is a text node or an element
// built here from the parse's tree, links carry no address the web view could follow, and images are never loaded.
import { memo } from 'preact/compat';
import { useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { Component, Fragment, render, type ComponentChildren, type ComponentType, type JSX } from 'preact';
import { pluriel, typo, typographierProse } from '../typo';
import { signalerErreurInterface } from '../rapports/rapports';
import { SAISIE_EN_COURS_MS, saisieRecente } from '../saisie';

import {
  analyserSuite,
  debutNonRegle,
  LIGNES_TABLE,
  lignesDeTable,
  partiesEnLigne,
  type Alignement,
  type Analyse,
  type Bloc,
  type EnLigne,
  type Item,
} from './analyseMarkdown';
import { BoutonCopier } from '../commun/BoutonCopier';
import { Icone } from '../composants';
import { majRegion, useRegionDefilante } from './regionDefilante';

export { analyserBlocs, analyserSuite, type Analyse, type Bloc } from './analyseMarkdown';

export type SurLien = (adresse: string) => void;

function Lien({
  adresse,
  surLien,
  classe = 'lien',
  children,
}: {
  adresse: string;
  surLien: SurLien;
  classe?: string;
  children: ComponentChildren;
}) {
  const ouvrir = (e: Event) => {
    e.preventDefault();
    surLien(adresse);
  };
  return (
    <a
      class={classe}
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

// Characters as written, line breaks kept, in parts that are each drawn again only when they change (the last
// one, while the text grows).
const PartieBrute = memo(function PartieBrute({ texte }: { texte: string }) {
  return (
    <span class="brut" dir="auto">
      {texte}
    </span>
  );
});

// `debut`: where the text begins in a longer one that loses its beginning from one render to the next (the rest of
// a text being read over several frames): each part keeps its key, and is not drawn again, while it stays.
function Brut({ texte, debut }: { texte: string; debut?: number }) {
  let position = debut ?? 0;
  return (
    <>
      {partiesEnLigne(texte).map((t, i) => {
        const cle = debut === undefined ? i : position;
        position += t.length;
        return <PartieBrute key={cle} texte={t} />;
      })}
    </>
  );
}

// Inline pieces: prose through the typography, code as written. Its depth is the tree's, bounded by the parse.
export function enLigne(noeuds: readonly EnLigne[], surLien: SurLien): ComponentChildren[] {
  return noeuds.map((n) => {
    switch (n.type) {
      case 'texte':
        return typographierProse(n.texte);
      case 'code':
        return <code>{n.texte}</code>;
      case 'brut':
        return <Brut texte={n.texte} />;
      case 'saut':
        return <br />;
      case 'gras':
        return <strong>{enLigne(n.enfants, surLien)}</strong>;
      case 'italique':
        return <em>{enLigne(n.enfants, surLien)}</em>;
      case 'barre':
        return <del>{enLigne(n.enfants, surLien)}</del>;
      case 'lien':
        return (
          <Lien adresse={n.adresse} surLien={surLien}>
            {enLigne(n.enfants, surLien)}
          </Lien>
        );
      case 'image':
        // Never loaded: a link to its address, which opens outside like any other.
        return (
          <Lien adresse={n.adresse} surLien={surLien} classe="lien lien-image">
            <Icone nom="image" taille={14} />
            {typographierProse(n.texte || n.adresse)}
          </Lien>
        );
    }
  });
}

const Curseur = () => <span class="curseur-ecriture" aria-hidden="true" />;

// A block's direction is that of its first strong character, as `dir="auto"` would give it, but found here once
// per version of the block: the web view looks for it again at each change inside an element marked auto, from
// the element's start, and a block opening on a long run without letters (tens of thousands of backticks) then
// cost it that run once for each of the thousands of elements added after it (over a second in one frame). What
// is shown as written is skipped, as the web view skips an element with its own direction.
const FORT = /[\p{L}\u200e\u200f\u061c]/u;
const DROITE =
  /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Hanifi_Rohingya}\p{Script=Yezidi}\p{Script=Mende_Kikakui}\p{Script=Imperial_Aramaic}\p{Script=Phoenician}\p{Script=Kharoshthi}\p{Script=Avestan}\p{Script=Old_South_Arabian}\p{Script=Old_North_Arabian}\p{Script=Nabataean}\p{Script=Palmyrene}\p{Script=Hatran}\p{Script=Manichaean}\p{Script=Inscriptional_Parthian}\p{Script=Inscriptional_Pahlavi}\p{Script=Psalter_Pahlavi}\p{Script=Old_Turkic}\p{Script=Old_Hungarian}\p{Script=Sogdian}\p{Script=Old_Sogdian}\p{Script=Elymaic}\p{Script=Chorasmian}\p{Script=Lydian}\p{Script=Meroitic_Cursive}\p{Script=Meroitic_Hieroglyphs}\p{Script=Cypriot}\u200f\u061c]/u;

type Sens = 'ltr' | 'rtl';

function sensFort(noeuds: readonly EnLigne[]): Sens | null {
  const pile: EnLigne[] = [...noeuds].reverse();
  for (let n = pile.pop(); n !== undefined; n = pile.pop()) {
    let texte = '';
    if (n.type === 'texte' || n.type === 'code') texte = n.texte;
    else if (n.type === 'image') texte = n.texte || n.adresse;
    else if (n.type === 'gras' || n.type === 'italique' || n.type === 'barre' || n.type === 'lien')
      for (let i = n.enfants.length - 1; i >= 0; i--) pile.push(n.enfants[i]);
    const fort = FORT.exec(texte);
    if (fort) return DROITE.test(fort[0]) ? 'rtl' : 'ltr';
  }
  return null;
}

export const sensDe = (noeuds: readonly EnLigne[]): Sens => sensFort(noeuds) ?? 'ltr';

// A list, an item, a quote or a table: the first letter of what it holds, in reading order (a code block has its
// own direction and is skipped). What follows that letter is not looked at: a list being written is asked again
// at each step, and its first items hold it.
export function sensDesBlocs(blocs: readonly Bloc[]): Sens {
  type Contenu = Bloc | Item | { noeuds: readonly EnLigne[] };
  const pile: { elements: readonly Contenu[]; i: number }[] = [{ elements: blocs, i: 0 }];
  while (pile.length > 0) {
    const haut = pile[pile.length - 1];
    if (haut.i === haut.elements.length) {
      pile.pop();
      continue;
    }
    const c = haut.elements[haut.i++];
    if ('noeuds' in c || ('type' in c && (c.type === 'p' || c.type === 'texte' || c.type === 'h'))) {
      const sens = sensFort('noeuds' in c ? c.noeuds : c.contenu);
      if (sens) return sens;
    } else if ('tache' in c) pile.push({ elements: c.blocs, i: 0 });
    else if (c.type === 'citation') pile.push({ elements: c.blocs, i: 0 });
    else if (c.type === 'ul' || c.type === 'ol') pile.push({ elements: c.items, i: 0 });
    else if (c.type === 'table')
      pile.push({ elements: [...c.entete, ...c.lignes.flat()].map((cellule) => ({ noeuds: cellule })), i: 0 });
  }
  return 'ltr';
}

// A line past this many characters is drawn in pieces of about this size, each a block of its own: as the line
// grows only its last piece is laid out again, not everything already shown (one unbroken run of a few hundred
// thousand characters otherwise costs each frame a layout of the whole run).
export const LIGNE_LONGUE = 8192;

const longueur = (n: EnLigne): number =>
  n.type === 'texte' || n.type === 'code' || n.type === 'brut'
    ? n.texte.length
    : n.type === 'saut'
      ? 0
      : n.type === 'image'
        ? (n.texte || n.adresse).length
        : n.enfants.reduce((s, e) => s + longueur(e), 0);

// The pieces of one line (inline nodes between two breaks): near every LIGNE_LONGUE characters, after a space
// when there is one in the piece's last quarter (so that only a line's end, not a word, is cut); a styled span,
// a link or inline code is never cut.
export function couperLigne(ligne: readonly EnLigne[]): EnLigne[][] {
  const morceaux: EnLigne[][] = [];
  let courant: EnLigne[] = [];
  let taille = 0;
  const clore = () => {
    morceaux.push(courant);
    courant = [];
    taille = 0;
  };
  for (const n of ligne) {
    if (n.type !== 'texte') {
      courant.push(n);
      taille += longueur(n);
      if (taille >= LIGNE_LONGUE) clore();
      continue;
    }
    let reste = n.texte;
    while (taille + reste.length > LIGNE_LONGUE) {
      let coupe = LIGNE_LONGUE - taille;
      const espace = reste.lastIndexOf(' ', coupe - 1);
      if (espace >= 0 && taille + espace >= (LIGNE_LONGUE * 3) / 4) coupe = espace + 1;
      courant.push({ type: 'texte', texte: reste.slice(0, coupe) });
      reste = reste.slice(coupe);
      clore();
    }
    if (reste) {
      courant.push({ type: 'texte', texte: reste });
      taille += reste.length;
    }
  }
  if (courant.length > 0 || morceaux.length === 0) clore();
  return morceaux;
}

function memesNoeuds(a: readonly EnLigne[], b: readonly EnLigne[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i];
      if (x === y) return true;
      if (x.type !== y.type) return false;
      if (x.type === 'saut') return true;
      if (x.type === 'texte' || x.type === 'code' || x.type === 'brut') return x.texte === (y as typeof x).texte;
      if (x.type === 'image') return x.adresse === (y as typeof x).adresse && x.texte === (y as typeof x).texte;
      if (x.type === 'lien' && x.adresse !== (y as typeof x).adresse) return false;
      return memesNoeuds(x.enfants, (y as typeof x).enfants);
    })
  );
}

const Troncon = memo(
  function Troncon({ noeuds, surLien }: { noeuds: EnLigne[]; surLien: SurLien }) {
    return <span class="troncon">{enLigne(noeuds, surLien)}</span>;
  },
  (a, b) => a.surLien === b.surLien && memesNoeuds(a.noeuds, b.noeuds),
);

const seulLien = (l: readonly EnLigne[]) => l.length === 1 && (l[0].type === 'lien' || l[0].type === 'image');

const LignesLues = memo(
  function LignesLues({ contenu, surLien }: { contenu: readonly EnLigne[]; surLien: SurLien }) {
    const lignes: EnLigne[][] = [[]];
    for (const n of contenu) {
      if (n.type === 'saut') lignes.push([]);
      else lignes[lignes.length - 1].push(n);
    }
    return (
      <>
        {lignes.map((l, i) => (
          <Fragment key={i}>
            {i > 0 && <br />}
            {l.reduce((s, n) => s + longueur(n), 0) > LIGNE_LONGUE ? (
              couperLigne(l).map((noeuds, k) => <Troncon key={k} noeuds={noeuds} surLien={surLien} />)
            ) : seulLien(l) ? (
              // No sentence around it to excuse a small target: it gets the height a pointer needs.
              <span class="lien-seul">{enLigne(l, surLien)}</span>
            ) : (
              enLigne(l, surLien)
            )}
          </Fragment>
        ))}
      </>
    );
  },
  (a, b) => a.surLien === b.surLien && memesNoeuds(a.contenu, b.contenu),
);

// Lines of a paragraph, a break between them; a long line in pieces. What ends it shown as written (past the
// elements drawn, or not read yet) comes after them on its own: as it grows, or as the lines grow over it, the
// lines' pieces and its parts that stay the same are not drawn again. No component of its own: a long answer has
// tens of thousands of paragraphs.
function rendreContenu(contenu: readonly EnLigne[], surLien: SurLien) {
  let fin = contenu.length;
  while (fin > 0 && contenu[fin - 1].type === 'brut') fin--;
  const bruts = contenu.slice(fin) as Extract<EnLigne, { type: 'brut' }>[];
  return [
    <LignesLues key="lues" contenu={fin === contenu.length ? contenu : contenu.slice(0, fin)} surLien={surLien} />,
    ...bruts.map((b, i) => <Brut key={i} texte={b.texte} debut={b.aLire} />),
  ];
}

// Whether the caret goes at the end of this block when it is the last one: after prose, never after a code
// block, a heading or a rule.
function porteCurseur(b: Bloc | undefined): boolean {
  if (!b) return false;
  switch (b.type) {
    case 'p':
    case 'texte':
    case 'table':
      return true;
    case 'ul':
    case 'ol': {
      const dernier = b.items[b.items.length - 1];
      return !dernier || dernier.blocs.length === 0 || porteCurseur(dernier.blocs[dernier.blocs.length - 1]);
    }
    case 'citation':
      return porteCurseur(b.blocs[b.blocs.length - 1]);
    default:
      return false;
  }
}

interface ProprietesBloc {
  bloc: Bloc;
  curseur: boolean;
  surLien: SurLien;
}

// The blocks of a list item or a quote: in runs once they are many (a quote of thousands of paragraphs).
function Blocs({ blocs, curseur, surLien }: { blocs: readonly Bloc[]; curseur: boolean; surLien: SurLien }) {
  if (blocs.length > TAILLE_GROUPE)
    return <Serie elements={blocs} Groupe={GroupeBlocs} curseur={curseur ? blocs.length - 1 : -1} surLien={surLien} />;
  return (
    <>
      {blocs.map((b, i) => (
        <VueBloc key={i} bloc={b} surLien={surLien} curseur={curseur && i === blocs.length - 1} />
      ))}
    </>
  );
}

function VueItem({ item, curseur, surLien }: { item: Item; curseur: boolean; surLien: SurLien }) {
  return (
    <li class={item.tache === null ? undefined : 'tache'} dir={sensDesBlocs(item.blocs)}>
      {item.tache !== null && (
        <input
          type="checkbox"
          class="case-tache"
          checked={item.tache}
          disabled
          aria-label={item.tache ? 'Fait' : 'À faire'}
        />
      )}
      <Blocs blocs={item.blocs} curseur={curseur} surLien={surLien} />
      {curseur && item.blocs.length === 0 && <Curseur />}
    </li>
  );
}

function Cellule({
  balise,
  contenu,
  alignement,
  surLien,
}: {
  balise: 'th' | 'td';
  contenu: EnLigne[];
  alignement: string | null;
  surLien: SurLien;
}) {
  const Balise = balise;
  return <Balise style={alignement ? { textAlign: alignement } : undefined}>{enLigne(contenu, surLien)}</Balise>;
}

type Table = Extract<Bloc, { type: 'table' }>;

// A row is drawn again only when one of its cells changed: a table being written is parsed again whole (up to its
// drawn rows), and its rows are new objects each time.
const Rangee = memo(
  function Rangee({
    ligne,
    alignements,
    surLien,
  }: {
    ligne: EnLigne[][];
    alignements: Alignement[];
    surLien: SurLien;
  }) {
    return (
      <tr>
        {ligne.map((c, i) => (
          <Cellule key={i} balise="td" contenu={c} alignement={alignements[i]} surLien={surLien} />
        ))}
      </tr>
    );
  },
  (a, b) =>
    a.surLien === b.surLien &&
    a.ligne.length === b.ligne.length &&
    a.alignements.length === b.alignements.length &&
    a.alignements.every((x, i) => x === b.alignements[i]) &&
    a.ligne.every((c, i) => memesNoeuds(c, b.ligne[i])),
);

// Rows drawn again only when they change: a table being written past its drawn rows changes only its count.
const Rangees = memo(function Rangees({
  lignes,
  alignements,
  surLien,
}: {
  lignes: EnLigne[][][];
  alignements: Alignement[];
  surLien: SurLien;
}) {
  return (
    <>
      {lignes.map((ligne, r) => (
        <Rangee key={r} ligne={ligne} alignements={alignements} surLien={surLien} />
      ))}
    </>
  );
});

// The engine lays a table out whole whenever a row is added (its columns' widths depend on every cell): while it
// is being written (it ends the answer, with the caret), its rows are drawn by batches that each add half of those
// drawn, not at each step of the answer, so that laying it out again as it grows costs a few times its final
// layout, not once per step. Finished, it draws every row it has.
const CROISSANCE_TABLE = 1.5;

// A table's first rows; the others, kept as written, are drawn a batch at a time on demand.
function VueTable({ table, curseur, surLien }: { table: Table; curseur: boolean; surLien: SurLien }) {
  const [demandees, setDemandees] = useState(0);
  const dessinees = useRef(0);
  const n = table.lignes.length;
  if (!curseur || n >= dessinees.current * CROISSANCE_TABLE || n < dessinees.current) dessinees.current = n;
  const lignes = dessinees.current === n ? table.lignes : table.lignes.slice(0, dessinees.current);
  const reste = table.reste;
  const suite = useMemo(
    () => (reste && demandees > 0 ? lignesDeTable(reste.texte, table.entete.length, demandees) : null),
    [reste?.texte, table.entete.length, demandees],
  );
  const montrees = suite?.lignes ?? [];
  const restantes = reste ? reste.lignes - (suite?.lues ?? 0) : 0;
  const prochaines = Math.min(restantes, LIGNES_TABLE);
  const cadre = useRef<HTMLDivElement>(null);
  const boite = useRef<HTMLDivElement>(null);
  useRegionDefilante(boite, `Tableau de ${pluriel(table.entete.length, 'colonne', 'colonnes')}`, cadre);
  return (
    <div class="table-riche" ref={cadre}>
      <div class="table-defilante" ref={boite} onScroll={(e) => majRegion(e.currentTarget)}>
        <table dir={sensDesBlocs([table])}>
          <thead>
            <tr>
              {table.entete.map((c, i) => (
                <Cellule key={i} balise="th" contenu={c} alignement={table.alignements[i]} surLien={surLien} />
              ))}
            </tr>
          </thead>
          {table.lignes.length + montrees.length > 0 && (
            <tbody>
              <Rangees lignes={lignes} alignements={table.alignements} surLien={surLien} />
              <Rangees lignes={montrees} alignements={table.alignements} surLien={surLien} />
            </tbody>
          )}
        </table>
      </div>
      {restantes > 0 && (
        <p class="reste-table t-sub">
          {typo`Encore ${pluriel(restantes, 'ligne', 'lignes')}.`}{' '}
          <button type="button" class="btn texte petit" onClick={() => setDemandees(demandees + LIGNES_TABLE)}>
            {prochaines > 1 ? `Afficher les ${prochaines} suivantes` : 'Afficher la suivante'}
          </button>
        </p>
      )}
      {curseur && <Curseur />}
    </div>
  );
}

// What a code block's button copies, in its name: the block's language and first words, so that the blocks of a
// screen are told apart by ear.
export function nomCopieCode(texte: string, langue?: string): string {
  const ligne =
    texte
      .slice(0, 400)
      .split('\n')
      .find((l) => l.trim() !== '')
      ?.trim() ?? '';
  const extrait = ligne.length > EXTRAIT_CODE ? `${ligne.slice(0, EXTRAIT_CODE).trimEnd()}…` : ligne;
  const nom = langue ? `Copier le code ${langue}` : 'Copier le code';
  return extrait ? typo`${nom} « ${extrait} »` : nom;
}

const EXTRAIT_CODE = 32;

// A code block is written left to right whatever the answer's language. Its button stays in reach along a long
// block (held at the top of the view while the block passes), and says what it copies. A long block is drawn in
// its pieces of whole lines, each a block of its own: as it grows, only its last piece is laid out again.
function BlocCode({ texte, morceaux, langue }: { texte: string; morceaux: readonly string[]; langue?: string }) {
  const boite = useRef<HTMLPreElement>(null);
  useRegionDefilante(boite, 'Code');
  let lignes = 0;
  for (let i = texte.indexOf('\n'); i >= 0 && lignes < LIGNES_CODE_LONG; i = texte.indexOf('\n', i + 1)) lignes++;
  return (
    <div class={lignes >= LIGNES_CODE_LONG ? 'bloc-code long' : 'bloc-code'}>
      <pre ref={boite} dir="ltr">
        {morceaux.length > 1 ? (
          <code class="en-morceaux">
            <Serie elements={morceaux} Groupe={GroupeCode} curseur={-1} surLien={sansLien} enveloppe="span" />
          </code>
        ) : (
          <code>{texte}</code>
        )}
      </pre>
      <BoutonCopier texte={texte} classe="copier-code" nom={nomCopieCode(texte, langue)} />
    </div>
  );
}

const sansLien: SurLien = () => {};

const MorceauCode = memo(function MorceauCode({ texte }: { texte: string }) {
  return <span class="lignes">{texte}</span>;
});

const GroupeCode = memo(
  function GroupeCode({ elements }: ProprietesGroupe<string>) {
    return (
      <span class="groupe-code">
        {elements.map((m, i) => (
          <MorceauCode key={i} texte={m} />
        ))}
      </span>
    );
  },
  (a, b) => a.elements === b.elements,
);

// Past this many lines a code block is taller than most windows.
const LIGNES_CODE_LONG = 20;

// A streaming answer is parsed again as it grows; a block that did not change is the same object, and is not
// drawn again.
const VueBloc = memo(
  function VueBloc({ bloc, curseur, surLien }: ProprietesBloc) {
    switch (bloc.type) {
      case 'code':
        return <BlocCode texte={bloc.texte} morceaux={bloc.morceaux} langue={bloc.langue} />;
      case 'h': {
        const Titre = `h${bloc.rang}` as 'h2';
        return (
          <Titre class={`titre-${Math.min(bloc.niveau, 3)}`} dir={sensDe(bloc.contenu)}>
            {enLigne(bloc.contenu, surLien)}
          </Titre>
        );
      }
      case 'ul':
      case 'ol': {
        const Liste = bloc.type;
        const taches = bloc.items.some((i) => i.tache !== null);
        const debut = bloc.type === 'ol' ? bloc.debut : 1;
        // A long list is one list for assistive technology, drawn as lists of a run of items each.
        if (bloc.items.length > TAILLE_GROUPE)
          return (
            <div role="list" class="liste-longue" dir={sensDesBlocs([bloc])}>
              <Serie
                elements={bloc.items}
                Groupe={GroupeItems}
                curseur={curseur ? bloc.items.length - 1 : -1}
                surLien={surLien}
                contexte={`${bloc.type}:${debut}:${taches ? 'taches' : ''}`}
              />
            </div>
          );
        return (
          <Liste
            dir={sensDesBlocs([bloc])}
            class={taches ? 'liste-taches' : undefined}
            start={bloc.type === 'ol' && bloc.debut !== 1 ? bloc.debut : undefined}
          >
            {bloc.items.map((item, i) => (
              <VueItem key={i} item={item} surLien={surLien} curseur={curseur && i === bloc.items.length - 1} />
            ))}
          </Liste>
        );
      }
      case 'citation':
        return (
          <blockquote dir={sensDesBlocs(bloc.blocs)}>
            <Blocs blocs={bloc.blocs} curseur={curseur} surLien={surLien} />
          </blockquote>
        );
      case 'regle':
        return <hr />;
      case 'table':
        return <VueTable table={bloc} curseur={curseur} surLien={surLien} />;
      case 'texte':
        return (
          <>
            {rendreContenu(bloc.contenu, surLien)}
            {curseur && <Curseur />}
          </>
        );
      default:
        return (
          <p dir={sensDe(bloc.contenu)}>
            {rendreContenu(bloc.contenu, surLien)}
            {curseur && <Curseur />}
          </p>
        );
    }
  },
  (a, b) => a.bloc === b.bloc && a.curseur === b.curseur && a.surLien === b.surLien,
);

// A long series (an answer's blocks, a list's items, a quote's blocks, a code block's pieces) is drawn in runs of
// this many, each an element of its own, in bundles of as many runs: the engine lays out again only the run that
// changed, and a run whose elements are the same objects as before is skipped in one comparison, a bundle whose runs
// are the same in one comparison too. A frame of a long streaming answer costs its last run and a bundle's
// comparisons, not a comparison for each of its elements. A bundle followed by another (`clos`) is laid out only
// near the screen (stylesheet): the engine's own watch over what is near the screen costs each frame something for
// every element it watches, and a bundle is watched rather than each of its runs.
const TAILLE_GROUPE = 32;

interface ProprietesGroupe<T> {
  elements: readonly T[];
  // Index in the series of the run's first element.
  debut: number;
  // Index in `elements` of the element that ends with the caret, or -1.
  curseur: number;
  surLien: SurLien;
  // A full run followed by another.
  clos: boolean;
  // What the runs of one series share (a list's kind, first number and tasks).
  contexte: string;
}

const memeGroupe = <T,>(a: ProprietesGroupe<T>, b: ProprietesGroupe<T>) =>
  a.elements === b.elements &&
  a.debut === b.debut &&
  a.clos === b.clos &&
  a.curseur === b.curseur &&
  a.surLien === b.surLien &&
  a.contexte === b.contexte;

// The runs of `elements`, each the same array as at the last render while its elements are the same objects.
function usePaquets<T>(elements: readonly T[]): readonly (readonly T[])[] {
  const cache = useRef<readonly (readonly T[])[]>([]);
  const anciens = cache.current;
  const paquets: (readonly T[])[] = [];
  for (let d = 0; d < elements.length; d += TAILLE_GROUPE) {
    const fin = Math.min(elements.length, d + TAILLE_GROUPE);
    const ancien = anciens[paquets.length];
    let meme = ancien !== undefined && ancien.length === fin - d;
    for (let i = d; meme && i < fin; i++) meme = ancien[i - d] === elements[i];
    paquets.push(meme ? ancien : elements.slice(d, fin));
  }
  cache.current = paquets;
  return paquets;
}

interface ProprietesFaisceau<T> {
  paquets: readonly (readonly T[])[];
  // Index of its first run.
  premier: number;
  // Whether it holds the series' last run, and the caret's index in the series, if it holds it, or -1.
  dernier: boolean;
  curseur: number;
  Groupe: ComponentType<ProprietesGroupe<T>>;
  surLien: SurLien;
  contexte: string;
  enveloppe: 'div' | 'span';
}

function VueFaisceau<T>({
  paquets,
  premier,
  dernier,
  curseur,
  Groupe,
  surLien,
  contexte,
  enveloppe,
}: ProprietesFaisceau<T>) {
  const Enveloppe = enveloppe;
  const titre = (paquets[0]?.[0] as { type?: string } | undefined)?.type === 'h';
  return (
    <Enveloppe class={['faisceau', dernier ? '' : 'clos', titre ? 'debut-titre' : ''].filter(Boolean).join(' ')}>
      {paquets.map((p, k) => {
        const debut = (premier + k) * TAILLE_GROUPE;
        return (
          <Groupe
            key={premier + k}
            elements={p}
            debut={debut}
            contexte={contexte}
            surLien={surLien}
            curseur={curseur >= debut && curseur < debut + p.length ? curseur - debut : -1}
            clos={!dernier || k < paquets.length - 1}
          />
        );
      })}
    </Enveloppe>
  );
}

const Faisceau = memo(
  VueFaisceau,
  (a, b) =>
    a.Groupe === b.Groupe &&
    a.surLien === b.surLien &&
    a.contexte === b.contexte &&
    a.enveloppe === b.enveloppe &&
    a.dernier === b.dernier &&
    a.curseur === b.curseur &&
    a.paquets.length === b.paquets.length &&
    a.paquets.every((p, i) => p === b.paquets[i]),
) as typeof VueFaisceau;

function Serie<T>({
  elements,
  Groupe,
  curseur,
  surLien,
  contexte = '',
  enveloppe = 'div',
}: {
  elements: readonly T[];
  Groupe: ComponentType<ProprietesGroupe<T>>;
  curseur: number;
  surLien: SurLien;
  contexte?: string;
  enveloppe?: 'div' | 'span';
}) {
  const paquets = usePaquets(elements);
  const faisceaux: JSX.Element[] = [];
  const parFaisceau = TAILLE_GROUPE * TAILLE_GROUPE;
  for (let f = 0; f < paquets.length; f += TAILLE_GROUPE) {
    const fin = Math.min(paquets.length, f + TAILLE_GROUPE);
    const debut = f * TAILLE_GROUPE;
    faisceaux.push(
      <Faisceau
        key={f}
        paquets={paquets.slice(f, fin)}
        premier={f}
        dernier={fin === paquets.length}
        curseur={curseur >= debut && curseur < debut + parFaisceau ? curseur : -1}
        Groupe={Groupe}
        surLien={surLien}
        contexte={contexte}
        enveloppe={enveloppe}
      />,
    );
  }
  return <>{faisceaux}</>;
}

const GroupeBlocs = memo(function GroupeBlocs({ elements, curseur, surLien }: ProprietesGroupe<Bloc>) {
  const vues = elements.map((bloc, i) => <VueBloc key={i} bloc={bloc} surLien={surLien} curseur={i === curseur} />);
  return <div class={elements[0]?.type === 'h' ? 'groupe debut-titre' : 'groupe'}>{vues}</div>;
}, memeGroupe);

// A run of a long list's items: a list of its own to the eye (numbered on from the run before), none to assistive
// technology, which sees the items in the one list around the runs.
const GroupeItems = memo(function GroupeItems({ elements, debut, curseur, surLien, contexte }: ProprietesGroupe<Item>) {
  const [type, premier, taches] = contexte.split(':');
  const Liste = type === 'ol' ? 'ol' : 'ul';
  const classes = taches ? 'groupe liste-taches' : 'groupe';
  return (
    <Liste role="none" class={classes} start={Liste === 'ol' ? Number(premier) + debut : undefined}>
      {elements.map((item, i) => (
        <VueItem key={i} item={item} surLien={surLien} curseur={i === curseur} />
      ))}
    </Liste>
  );
}, memeGroupe);

export interface ProprietesTexteRiche {
  texte: string;
  surLien: SurLien;
  enCours?: boolean;
}

// A text that outruns drawing (a gateway streaming a whole answer in a fraction of a second) is shown catching
// up over the next frames, each of them short, rather than in one frame that lays out the whole answer at once.
// Each frame draws as many new characters as fit in `BUDGET_IMAGE_MS` (`BUDGET_SAISIE_MS` while the user is typing)
// at what drawing and laying out a character cost in the last steps, never fewer than `PAS_AFFICHAGE`. A step that
// cost next to nothing (its characters are not drawn yet: a line of marks, a fence's first line) says nothing of
// that cost, and leaves it as it was: a character further on may turn them into text all at once. Until a step has
// been measured, each step is twice the last. A step grows at most twofold from one frame to the next, and never
// past `PAS_MAX`, a piece of the gateway's stream:
// what a long answer costs each frame is its step's own (its settled blocks, items and lines are kept, the runs off
// the step skipped), so that the steps are as large as the frame allows, and the frames few. A text met whole (a
// thread read again) is drawn at once up to `ENTIER_D_UN_COUP` characters, and caught up like the others past it.
// A step is never less than an eighth of the part not yet settled (below), but that floor yields to what the last
// step's layout says fits in `PLAFOND_LAYOUT_MS`: the engine's cost per character goes from a few tenths of a
// microsecond (a long line of words) to several (thousands of emphases), and an eighth of 200 KB of the latter
// was a frame of 80 ms of layout alone. It never yields below a thirty-second, which keeps the catching up linear.
export const PAS_AFFICHAGE = 2000;
export const PAS_MAX = 65_536;
export const ENTIER_D_UN_COUP = 16_384;
const BUDGET_IMAGE_MS = 30;
// While the user types: a key that comes amid a frame waits for its end.
export const BUDGET_SAISIE_MS = 6;
// A step that took less than this was not drawn yet.
const MESURE_MIN_MS = 1;
export const PLAFOND_LAYOUT_MS = 40;
// The time one frame gives to reading inline text (runs of marks cost the parser up to a few milliseconds a part):
// past it, the rest is shown as written and read over the next frames, and the text shown waits for that reading
// to end (see `useTexteAffiche`). A short text is always read at once, however slow the machine.
export const TRANCHE_ANALYSE_MS = 25;
const LECTURE_D_UN_TENANT = 1024;

const maintenant = () => performance.now();

// The part of `texte` drawn now: all of it, unless it grew at its end by more than a step since the last
// render, in which case one more step, and the next frames draw the rest. A text first met while it streams
// is caught up from its start; one met whole (a thread read from the gateway) is drawn at once, unless it is
// longer than `ENTIER_D_UN_COUP`: then it is caught up too, so that no frame draws more than a step of it.
// While the next frame's step is awaited, a text that grows again (another burst of the stream, in the same
// frame) keeps what is shown: that frame draws it. Drawing each burst as it came made a frame draw two steps or
// more, each with its own parse and layout, while the steps were sized for one.
function useTexteAffiche(
  texte: string,
  enCours: boolean,
  racine: { readonly current: HTMLElement | null },
  analyse: { readonly current: Analyse | null },
): { montre: string; tenu: boolean } {
  const [, relancer] = useReducer((n: number) => n + 1, 0);
  const precedent = useRef<string | null>(enCours || texte.length > ENTIER_D_UN_COUP ? '' : null);
  const pas = useRef(PAS_AFFICHAGE);
  // What drawing and laying out a character cost in the last measured steps, in ms, or null before the first.
  const cout = useRef<number | null>(null);
  // The characters the engine lays out within `PLAFOND_LAYOUT_MS`, as the last step's layout measured them.
  const plafond = useRef(Infinity);
  const imageAttendue = useRef(false);
  const debut = maintenant();
  const avant = precedent.current;
  // The part not yet settled is what each step parses and draws again (a table or a line of megabytes being
  // written): steps growing with it, within the bounds said above, keep the whole catching up in proportion to the
  // text's length. An ordinary answer's unsettled part is a block or two (the last items of a list), and its steps
  // follow the frame's budget.
  const nonRegle = avant === null ? 0 : avant.length - (analyse.current ? debutNonRegle(analyse.current) : 0);
  const etapePleine =
    avant === null
      ? 0
      : Math.max(pas.current, Math.ceil(Math.min(nonRegle / 8, Math.max(plafond.current, nonRegle / 32))));
  // While the user types, a step no longer than a short frame allows.
  const etape =
    cout.current !== null && saisieRecente(debut, SAISIE_EN_COURS_MS)
      ? Math.min(etapePleine, Math.max(PAS_AFFICHAGE, BUDGET_SAISIE_MS / cout.current))
      : etapePleine;
  const suit = avant !== null && texte.startsWith(avant);
  const tenu = suit && imageAttendue.current;
  // While what is shown is not read whole, it waits for its reading. Grown meanwhile, it had each frame parse
  // into blocks, and draw again as written, everything past where the reading stopped (every item of a list after
  // it): a frame's cost grew with the part not read, which left less of the frame to reading, until each frame
  // read a line and parsed again a megabyte.
  const enLecture = suit && analyse.current?.inachevee === true;
  const montre =
    tenu || enLecture
      ? avant
      : suit && texte.length > avant.length + etape
        ? texte.slice(0, avant.length + etape)
        : texte;
  const ajout = avant !== null && montre !== texte ? montre.length - avant.length : 0;
  precedent.current = montre;
  const reste = montre.length < texte.length;
  useLayoutEffect(() => {
    if (ajout !== 0) {
      // Laying out now rather than later in this frame costs nothing more, and measures the step.
      const avantLayout = maintenant();
      void racine.current?.offsetHeight;
      const fin = maintenant();
      plafond.current = (ajout * PLAFOND_LAYOUT_MS) / Math.max(fin - avantLayout, 0.1);
      if (fin - debut >= MESURE_MIN_MS && ajout > 0) {
        const c = (fin - debut) / ajout;
        cout.current = cout.current === null ? c : (cout.current + c) / 2;
      }
      const cible = cout.current === null ? 2 * pas.current : BUDGET_IMAGE_MS / cout.current;
      pas.current = Math.round(Math.min(PAS_MAX, 2 * pas.current, Math.max(PAS_AFFICHAGE, cible)));
    }
    if (!reste && !analyse.current?.inachevee) return;
    // Asked here, the next step is drawn by the next frame. Asked from an effect, which runs only after the
    // following frame has begun, it came every other frame, and each frame between drew nothing new.
    imageAttendue.current = true;
    let image = 0;
    // A frame that follows a key leaves the step for the next one: the key is drawn first.
    const suivante = () => {
      if (saisieRecente()) {
        image = requestAnimationFrame(suivante);
        return;
      }
      imageAttendue.current = false;
      relancer(0);
    };
    image = requestAnimationFrame(suivante);
    return () => {
      imageAttendue.current = false;
      cancelAnimationFrame(image);
    };
  });
  return { montre, tenu };
}

// For the window's tests only (driven through WebDriver): an answer holding this mark fails to draw.
function echecDemande(texte: string) {
  const marque = (window as { __QEL_ECHEC_RENDU_TEST__?: unknown }).__QEL_ECHEC_RENDU_TEST__;
  if (typeof marque === 'string' && marque !== '' && navigator.webdriver && texte.includes(marque))
    throw new Error('Échec de rendu demandé par le test.');
}

export function TexteRiche({ texte, surLien, enCours = false }: ProprietesTexteRiche) {
  echecDemande(texte);
  const racine = useRef<HTMLDivElement>(null);
  // While the text streams, each parse starts from the last one.
  const analyse = useRef<Analyse | null>(null);
  const { montre, tenu } = useTexteAffiche(texte, enCours, racine, analyse);
  const ecrit = enCours || montre.length < texte.length;
  // An unfinished reading goes on in the frame's own render, not again in each render between two frames.
  if (analyse.current?.texte !== montre || analyse.current.enCours !== ecrit || (analyse.current.inachevee && !tenu)) {
    const limite = maintenant() + TRANCHE_ANALYSE_MS;
    analyse.current = analyserSuite(
      montre,
      analyse.current,
      ecrit,
      (lus) => lus >= LECTURE_D_UN_TENANT && maintenant() > limite,
    );
  }
  const blocs = analyse.current.blocs;
  const dernier = blocs.length - 1;
  // Busy until the text is whole and read whole.
  const occupe = ecrit || analyse.current.inachevee;
  const avecCurseur = occupe && porteCurseur(blocs[dernier]);
  const curseur = avecCurseur ? dernier : -1;
  return (
    <div ref={racine} class="texte-riche selectionnable" aria-busy={occupe || undefined}>
      {occupe && blocs.length === 0 && (
        <p>
          <Curseur />
        </p>
      )}
      <Serie elements={blocs} Groupe={GroupeBlocs} curseur={curseur} surLien={surLien} />
    </div>
  );
}

// One answer that fails to draw takes only itself down: it is shown as its characters, with a discreet note,
// and the thread, the composer and the other answers stay. The error is reported like the interface's others.
export class BarriereTexte extends Component<{ texte: string; children: ComponentChildren }, { erreur: boolean }> {
  state = { erreur: false };

  static getDerivedStateFromError() {
    return { erreur: true };
  }

  componentDidCatch(e: unknown, info?: { componentStack?: string }) {
    const erreur = e instanceof Error ? e : new Error(String(e));
    signalerErreurInterface(erreur.message, `${erreur.stack ?? ''}\n${info?.componentStack ?? ''}`).catch(() => {});
  }

  render() {
    if (!this.state.erreur) return this.props.children;
    return (
      <div class="texte-riche texte-secours selectionnable">
        <Brut texte={this.props.texte} />
        <p class="note-secours t-sub">{typo`Cette réponse est montrée sans sa mise en forme, qui n’a pas pu être affichée.`}</p>
      </div>
    );
  }
}

// The first answer of a session would otherwise meet cold code in the frame where it starts: the parse and the
// blocks' first render run as the engine first compiles them, and its first code block waits for the monospace
// face to be fetched, then is laid out again. Once the conversation page is idle, that face is loaded and a
// small sample holding every kind of block is rendered off the document, then dropped.
const ECHANTILLON =
  '# Titre\n\nUn **mot**, *un autre*, ~~barré~~, du `code`, [un lien](https://exemple.fr) et https://exemple.fr.\n\n' +
  '- un point\n  - [x] fait\n\n1. premier\n2. second\n\n> citation\n\n---\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n\n' +
  '```\nf(x)\n```\n\nFin';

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

// The small Markdown the assistant writes, shown without ever becoming markup: every piece is a text node or an
// element built here, and links carry no address the web view could follow.
import { memo } from 'preact/compat';
import { Fragment, type ComponentChildren, type JSX } from 'preact';
import { typographier } from '../typo';

export type Bloc = { type: 'p' | 'h' | 'code'; texte: string } | { type: 'ul' | 'ol'; items: string[] };

const CLOTURE = /^\s*```/;
const TITRE = /^#{1,4}[ \t]+(.*)$/;
const NUMERO = /^\s*\d+[.)][ \t]+(.*)$/;
const PUCE = /^\s*[-*•][ \t]+(.*)$/;

export function analyserBlocs(texte: string): Bloc[] {
  const lignes = texte.replace(/\r\n/g, '\n').split('\n');
  const blocs: Bloc[] = [];
  let paragraphe: string[] = [];
  const fermer = () => {
    if (paragraphe.length > 0) blocs.push({ type: 'p', texte: paragraphe.join('\n') });
    paragraphe = [];
  };
  for (let i = 0; i < lignes.length; i++) {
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
      for (let m = motif.exec(ligne); m; m = motif.exec(lignes[i] ?? '')) {
        items.push(m[1]);
        i++;
      }
      i--; // the loop's own step moves to the line that ended the list
      blocs.push({ type: motif === NUMERO ? 'ol' : 'ul', items });
      continue;
    }
    if (ligne.trim() === '') fermer();
    else paragraphe.push(ligne);
  }
  fermer();
  return blocs;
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

interface ProprietesBloc {
  bloc: Bloc;
  curseur: boolean;
  surLien: SurLien;
}

function memesBlocs(a: ProprietesBloc, b: ProprietesBloc): boolean {
  if (a.curseur !== b.curseur || a.surLien !== b.surLien || a.bloc.type !== b.bloc.type) return false;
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
        <Liste>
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
              {enLigne(l, surLien)}
            </Fragment>
          ))}
          {curseur && <Curseur />}
        </p>
      );
    }
  }
}, memesBlocs);

export interface ProprietesTexteRiche {
  texte: string;
  surLien: SurLien;
  enCours?: boolean;
}

export function TexteRiche({ texte, surLien, enCours = false }: ProprietesTexteRiche) {
  const blocs = analyserBlocs(texte);
  const dernier = blocs.length - 1;
  return (
    <div class="texte-riche selectionnable">
      {enCours && blocs.length === 0 && (
        <p>
          <Curseur />
        </p>
      )}
      {blocs.map((bloc, i) => (
        <VueBloc
          key={i}
          bloc={bloc}
          surLien={surLien}
          curseur={enCours && i === dernier && bloc.type !== 'code' && bloc.type !== 'h'}
        />
      ))}
    </div>
  );
}

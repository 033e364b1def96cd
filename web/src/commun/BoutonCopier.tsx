// "Copier": puts a text on the clipboard, then says "Copié" for a moment, to the eye and to a screen reader.
import './bouton-copier.css';
import { useEffect, useState } from 'preact/hooks';
import { Icone } from '../composants';
import { annoncer } from './annonce';
import { copierTexte } from './pressePapiers';
import { toast } from '../session';
import { texteErreur } from '../pont';
import { typo } from '../typo';

export const DUREE_COPIE_MS = 2000;

export interface ProprietesBoutonCopier {
  texte: string;
  classe?: string;
  // The message's action: an icon alone, named by its tooltip.
  icone?: boolean;
  // What a button showing "Copier" copies, in its accessible name ("Copier le code"): several on one screen are
  // told apart.
  nom?: string;
}

export function BoutonCopier({ texte, classe, icone = false, nom }: ProprietesBoutonCopier) {
  const [copie, setCopie] = useState(false);
  useEffect(() => {
    if (!copie) return;
    const minuterie = setTimeout(() => setCopie(false), DUREE_COPIE_MS);
    return () => clearTimeout(minuterie);
  }, [copie]);
  const copier = () => {
    copierTexte(texte).then(
      () => {
        setCopie(true);
        annoncer('Copié', DUREE_COPIE_MS);
      },
      (e: unknown) => toast(typo`Je n’ai pas pu copier : ${texteErreur(e)}`, true),
    );
  };
  const libelle = copie ? 'Copié' : 'Copier';
  return (
    <button
      type="button"
      class={`${icone ? 'icone-btn ' : ''}bouton-copier${copie ? ' copie' : ''}${classe ? ` ${classe}` : ''}`}
      aria-label={icone || copie ? undefined : nom}
      title={icone ? libelle : undefined}
      onClick={copier}
    >
      {icone ? (
        <Icone nom={copie ? 'check' : 'copy'} taille={15} />
      ) : (
        // Drawn by the stylesheet: a long answer has a button per code block, and each inline SVG element costs
        // the web view several milliseconds to insert once hundreds are in the page.
        <span class="icone-copier" aria-hidden="true" />
      )}
      {!icone && libelle}
    </button>
  );
}

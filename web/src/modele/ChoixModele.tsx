import './modele.css';
import { useRef } from 'preact/hooks';
import { Icone } from '../composants';
import { useFocusRetenu } from '../commun/focus';
import { deplacerDansGroupe } from '../commun/clavier';
import { typo } from '../typo';
import { cleFournisseur, fournisseursModele, type FournisseurModele } from './fournisseurs';
import { ouvrirLienCle, useChoixModele, type Champ, type ResultatVerification } from './modele';

const ID_RESULTAT = 'resultat-modele';

function invalide(resultat: ResultatVerification | null, champ: Champ) {
  return resultat && !resultat.ok && resultat.champs.includes(champ)
    ? { 'aria-invalid': true as const, 'aria-describedby': ID_RESULTAT }
    : {};
}

// `enregistrer`: the save button's words, "Enregistrer et continuer" in the onboarding, where a step follows.
export function ChoixModele({
  surSuite,
  enregistrer = 'Enregistrer et continuer',
}: {
  surSuite: () => void;
  enregistrer?: string;
}) {
  const c = useChoixModele(surSuite);
  const { choisi, cle, adresse, resultat, occupe } = c;
  const sauver = resultat?.ok === true;
  const libelle = occupe ? (sauver ? 'Enregistrement…' : 'Vérification…') : sauver ? enregistrer : 'Vérifier la clé';
  const bloque = occupe || (choisi.cleRequise && !cle.trim()) || (choisi.baseUrlModifiable && !adresse.trim());
  // The button turns disabled while it checks, then offers to save: the focus waits for it there.
  const zone = useRef<HTMLDivElement>(null);
  useFocusRetenu(zone, (z) => z.querySelector<HTMLElement>('.btn.principal.grand'));

  return (
    <div ref={zone}>
      <h1 class="t-titre1">Avec quel service d’IA dois-je réfléchir ?</h1>
      <p class="t-lead haut-10">
        {typo`Votre clé reste sur cet ordinateur, dans le dossier de Qel. Vous payez le service directement : je n’ajoute aucun frais.`}
      </p>
      <ListeFournisseurs choisi={choisi} surChoix={c.choisir} />
      <div class="section champs">
        {choisi.baseUrlModifiable && (
          <ChampAdresse valeur={adresse} surSaisie={c.changerAdresse} etat={invalide(resultat, 'adresse')} />
        )}
        {(choisi.cleRequise || choisi.baseUrlModifiable) && (
          <ChampCle
            choisi={choisi}
            cle={cle}
            visible={c.cleVisible}
            surSaisie={c.changerCle}
            basculer={c.basculerCle}
            etat={invalide(resultat, 'cle')}
          />
        )}
        <ChampModele modele={c.modele} modeles={c.modeles} surChoix={c.setModele} etat={invalide(resultat, 'modele')} />
        {resultat && (
          <div id={ID_RESULTAT} class={resultat.ok ? 'bandeau' : 'bandeau erreur'} role="status">
            <Icone nom={resultat.ok ? 'circle-check' : 'circle-alert'} />
            <div class="corps selectionnable">{typo`${resultat.message}`}</div>
          </div>
        )}
      </div>
      <div class="rangee-btn haut-28">
        <button
          type="button"
          class="btn principal grand"
          disabled={bloque}
          onClick={sauver ? c.enregistrer : c.verifier}
        >
          {libelle}
        </button>
      </div>
    </div>
  );
}

interface ProprietesListe {
  choisi: FournisseurModele;
  surChoix: (f: FournisseurModele) => void;
}

function ListeFournisseurs({ choisi, surChoix }: ProprietesListe) {
  return (
    <div class="fournisseurs section" role="radiogroup" aria-label="Service d’IA" onKeyDown={deplacerDansGroupe}>
      {fournisseursModele.map((f) => (
        <button
          key={cleFournisseur(f)}
          type="button"
          role="radio"
          aria-checked={cleFournisseur(f) === cleFournisseur(choisi)}
          tabIndex={cleFournisseur(f) === cleFournisseur(choisi) ? 0 : -1}
          class="fournisseur"
          onClick={() => surChoix(f)}
        >
          <span>
            <span class="nom">
              {f.nom}
              {f.recommande && <span class="pastille qel basse">Conseillé</span>}
              {f.local && <Icone nom="laptop" taille={16} />}
            </span>
            <span class="desc">{typo`${f.description}`}</span>
          </span>
        </button>
      ))}
    </div>
  );
}

type EtatChamp = ReturnType<typeof invalide>;

interface ProprietesChampAdresse {
  valeur: string;
  surSaisie: (valeur: string) => void;
  etat: EtatChamp;
}

function ChampAdresse({ valeur, surSaisie, etat }: ProprietesChampAdresse) {
  return (
    <div class="champ">
      <label for="adresse">Adresse du service</label>
      <input
        {...etat}
        id="adresse"
        class="saisie mono"
        spellcheck={false}
        placeholder="http://127.0.0.1:11434/v1"
        value={valeur}
        onInput={(e) => surSaisie(e.currentTarget.value)}
      />
    </div>
  );
}

interface ProprietesChampCle {
  choisi: FournisseurModele;
  cle: string;
  visible: boolean;
  surSaisie: (valeur: string) => void;
  basculer: () => void;
  etat: EtatChamp;
}

function ChampCle({ choisi, cle, visible, surSaisie, basculer, etat }: ProprietesChampCle) {
  return (
    <div class="champ">
      <label for="cle">{choisi.cleRequise ? 'Clé d’accès' : 'Clé d’accès (facultative)'}</label>
      <div class="saisie-groupe">
        <input
          {...etat}
          id="cle"
          class="saisie mono"
          // One element for both looks, so that showing the key keeps the focus and the caret.
          type={(visible ? 'text' : 'password') as 'text'}
          spellcheck={false}
          autoComplete="off"
          placeholder={choisi.prefixeCle ? `${choisi.prefixeCle}…` : ''}
          value={cle}
          onInput={(e) => surSaisie(e.currentTarget.value)}
        />
        <button
          type="button"
          class="icone-btn"
          aria-label={visible ? 'Masquer la clé' : 'Afficher la clé'}
          onClick={basculer}
        >
          <Icone nom={visible ? 'eye-off' : 'eye'} taille={18} />
        </button>
      </div>
      {choisi.lienCle && (
        <p class="aide">
          {typo`Pas encore de clé ?`}{' '}
          <a
            href={choisi.lienCle}
            onClick={(e) => {
              e.preventDefault();
              if (choisi.lienCle) ouvrirLienCle(choisi.lienCle);
            }}
          >
            {typo`Créer une clé chez ${choisi.nom}`}
          </a>
        </p>
      )}
    </div>
  );
}

interface ProprietesChampModele {
  modele: string;
  modeles: readonly string[];
  surChoix: (modele: string) => void;
  etat: EtatChamp;
}

function ChampModele({ modele, modeles, surChoix, etat }: ProprietesChampModele) {
  return (
    <div class="champ">
      <label for="modele">Modèle</label>
      {modeles.length > 0 ? (
        <select {...etat} id="modele" class="saisie" value={modele} onChange={(e) => surChoix(e.currentTarget.value)}>
          {modeles.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
      ) : (
        <input
          {...etat}
          id="modele"
          class="saisie mono"
          spellcheck={false}
          placeholder={typo`Je propose la liste après vérification de la clé`}
          value={modele}
          onInput={(e) => surChoix(e.currentTarget.value)}
        />
      )}
    </div>
  );
}

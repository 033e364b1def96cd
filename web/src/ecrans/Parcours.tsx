import { useEffect, useRef, useState } from 'preact/hooks';
import { depot } from '../depot';
import { GLISSER } from '../glisser';
import { texteErreur } from '../pont';
import { changerReglages, lireEtatQel, toast } from '../session';
import { citer, typo } from '../typo';
import { EtapeRapports } from '../rapports/EtapeRapports';
import { ChoixModele } from '../modele/ChoixModele';
import { EtapeInstallation } from '../installation/EtapeInstallation';
import { Bienvenue, EtapeControle, EtapeOu, EtapePret } from './EtapesParcours';
import './ecrans.css';

export type IdEtape = 'bienvenue' | 'ou' | 'controle' | 'rapports' | 'installation' | 'modele' | 'pret';

export interface EntreesParcours {
  termine: boolean;
  consentementIndecis: boolean;
  installe: boolean;
  configure: boolean;
}

export function listeEtapes(e: EntreesParcours, serveur: boolean): IdEtape[] {
  const liste: IdEtape[] = [];
  if (!e.termine) liste.push('bienvenue', 'ou', 'controle');
  if (e.consentementIndecis) liste.push('rapports');
  if (!serveur && !e.installe) liste.push('installation');
  if (!serveur && !e.configure) liste.push('modele');
  liste.push('pret');
  return liste;
}

function Pagination({ rang, total }: { rang: number; total: number }) {
  return (
    <div class="pagination" role="img" aria-label={`Étape ${rang + 1} sur ${total}`}>
      {Array.from({ length: total }, (_, i) => (
        <i key={i} class={i === rang ? 'on' : undefined} />
      ))}
    </div>
  );
}

export function Parcours({ surFin }: { surFin: () => void }) {
  // Read once, not selected: later snapshots neither add nor remove steps.
  const [entrees] = useState<EntreesParcours>(() => {
    const etat = lireEtatQel();
    return {
      termine: depot.lire().reglages.parcoursTermine,
      consentementIndecis: etat.rapportsAutomatiques === null,
      installe: etat.installe,
      configure: etat.configure,
    };
  });
  const [serveur, setServeur] = useState(() => lireEtatQel().connexion.mode !== 'local');
  const [position, setPosition] = useState(0);
  const colonne = useRef<HTMLDivElement>(null);

  const liste = listeEtapes(entrees, serveur);
  const rang = Math.min(position, liste.length - 1);
  const courante = liste[rang];
  const retour = position > 0 && courante !== 'pret' && courante !== 'installation';

  const avancer = (longueur = liste.length) => setPosition((p) => Math.min(p + 1, longueur - 1));
  const fin = async () => {
    try {
      await changerReglages({ parcoursTermine: true });
    } catch (erreur) {
      toast(typo`Je n’ai pas pu enregistrer vos réglages : ${citer(texteErreur(erreur))}. Réessayez.`, true);
      return;
    }
    surFin();
  };

  // A step that does not place the focus itself gets it on its title, so the keyboard starts from the top.
  useEffect(() => {
    const actif = document.activeElement;
    if (actif && actif !== document.body && actif.isConnected) return;
    const titre = colonne.current?.querySelector<HTMLElement>('h1');
    if (!titre) return;
    titre.tabIndex = -1;
    titre.focus();
  }, [courante]);

  const pagination = <Pagination rang={rang} total={liste.length} />;

  if (courante === 'bienvenue') return <Bienvenue key="bienvenue" pagination={pagination} surSuite={() => avancer()} />;

  let etape;
  switch (courante) {
    case 'ou':
      etape = (
        <EtapeOu
          surChoix={(choix) => {
            setServeur(choix);
            avancer(listeEtapes(entrees, choix).length);
          }}
        />
      );
      break;
    case 'controle':
      etape = <EtapeControle surSuite={() => avancer()} />;
      break;
    case 'rapports':
      etape = <EtapeRapports surSuite={() => avancer()} />;
      break;
    case 'installation':
      etape = <EtapeInstallation surSuite={() => avancer()} />;
      break;
    case 'modele':
      etape = <ChoixModele surSuite={() => avancer()} />;
      break;
    default:
      etape = <EtapePret surSuite={() => void fin()} />;
  }

  return (
    <main class="parcours">
      <div class="barre-glisser" {...GLISSER} />
      <div class="contenu-parcours defile">
        <div class="colonne" key={courante} ref={colonne}>
          {etape}
        </div>
      </div>
      <footer class="pied-parcours">
        {pagination}
        {retour ? (
          <button type="button" class="btn texte" onClick={() => setPosition(rang - 1)}>
            Retour
          </button>
        ) : (
          <span />
        )}
      </footer>
    </main>
  );
}

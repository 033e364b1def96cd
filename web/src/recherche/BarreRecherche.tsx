// The find bar over the conversation (Ctrl+F): the text, the matches' count, next and previous, Escape to close.
// The engine finds only what is drawn: while older messages are not, the bar says so and offers to draw them.
import { useEffect, useRef, useState } from 'preact/hooks';
import { annoncer } from '../commun/annonce';
import { Icone } from '../composants';
import { typo } from '../typo';
import { CHARGER_TOUT } from '../conversations/ListeFil';
import { chercher, finirRecherche, rangSuivant, texteCompte, type Sens } from './recherche';

const DUREE_ANNONCE_MS = 4000;

interface Compte {
  index: number;
  nombre: number;
}

const zoneFil = () => document.querySelector<HTMLElement>('.fil.defile');
const restants = () => Number(zoneFil()?.dataset.restants ?? 0);

// The older elements not drawn yet, followed as they are drawn.
function useRestants(): number {
  const [n, setN] = useState(restants);
  useEffect(() => {
    let observe: Element | null = null;
    const lire = () => setN(restants());
    const attributs = new MutationObserver(lire);
    // The thread's area comes and goes with the conversation shown: looked for again when the page changes.
    const page = new MutationObserver(() => {
      const z = zoneFil();
      if (z === observe) return;
      attributs.disconnect();
      observe = z;
      if (z) attributs.observe(z, { attributes: true, attributeFilter: ['data-restants'] });
      lire();
    });
    const principal = document.querySelector('main') ?? document.body;
    page.observe(principal, { childList: true, subtree: true });
    observe = zoneFil();
    if (observe) attributs.observe(observe, { attributes: true, attributeFilter: ['data-restants'] });
    return () => {
      attributs.disconnect();
      page.disconnect();
    };
  }, []);
  return n;
}

export function BarreRecherche({ surFermer }: { surFermer: () => void }) {
  const champ = useRef<HTMLInputElement>(null);
  const [texte, setTexte] = useState('');
  const [compte, setCompte] = useState<Compte | null>(null);
  const demande = useRef(0);
  const nonCharges = useRestants();
  const chargement = useRef(false);

  useEffect(() => {
    champ.current?.focus();
    return finirRecherche;
  }, []);

  const dire = (c: Compte) => annoncer(texteCompte(c.index, c.nombre), DUREE_ANNONCE_MS);

  const lancer = async (t: string, sens: Sens, avant: Compte | null) => {
    const numero = ++demande.current;
    if (t.trim() === '') {
      finirRecherche();
      setCompte(null);
      return;
    }
    try {
      const r = await chercher(t, sens);
      if (numero !== demande.current) return;
      const nombre = sens === 'nouvelle' ? (r.nombre ?? 0) : r.trouve ? (avant?.nombre ?? 0) : 0;
      const c = { index: rangSuivant(avant?.index ?? 0, nombre, sens), nombre };
      setCompte(c);
      dire(c);
    } catch {
      if (numero === demande.current) setCompte(null);
    }
  };

  // Drawn at last, the whole thread is searched again from its first match.
  useEffect(() => {
    if (nonCharges === 0 && chargement.current) {
      chargement.current = false;
      void lancer(texte, 'nouvelle', null);
    }
  }, [nonCharges]);

  const aller = (sens: Sens) => {
    if (!compte || compte.nombre === 0) return;
    void lancer(texte, sens, compte);
  };

  return (
    <div
      class="barre-recherche"
      role="search"
      aria-label="Rechercher dans la conversation"
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        surFermer();
      }}
    >
      <div class="ligne-recherche">
        <Icone nom="search" taille={16} />
        <input
          ref={champ}
          type="search"
          class="saisie"
          aria-label="Rechercher dans la conversation"
          aria-keyshortcuts="Enter Shift+Enter Escape"
          placeholder="Rechercher…"
          maxLength={200}
          value={texte}
          onInput={(e) => {
            const t = e.currentTarget.value;
            setTexte(t);
            void lancer(t, 'nouvelle', null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              aller(e.shiftKey ? 'precedente' : 'suivante');
            }
          }}
        />
        <span class="compte-recherche t-sub" aria-hidden="true">
          {compte ? texteCompte(compte.index, compte.nombre) : ''}
        </span>
        <button
          type="button"
          class="icone-btn"
          title="Résultat précédent (Maj+Entrée)"
          aria-label="Résultat précédent"
          aria-keyshortcuts="Shift+Enter"
          disabled={!compte || compte.nombre === 0}
          onClick={() => aller('precedente')}
        >
          <Icone nom="chevron-up" taille={16} />
        </button>
        <button
          type="button"
          class="icone-btn"
          title="Résultat suivant (Entrée)"
          aria-label="Résultat suivant"
          aria-keyshortcuts="Enter"
          disabled={!compte || compte.nombre === 0}
          onClick={() => aller('suivante')}
        >
          <Icone nom="chevron-down" taille={16} />
        </button>
        <button
          type="button"
          class="icone-btn"
          title="Fermer la recherche (Échap)"
          aria-label="Fermer la recherche"
          aria-keyshortcuts="Escape"
          onClick={surFermer}
        >
          <Icone nom="x" taille={16} />
        </button>
      </div>
      {nonCharges > 0 && (
        <p class="note-recherche t-sub">
          {typo`Les messages plus anciens ne sont pas encore chargés : la recherche ne les voit pas.`}{' '}
          <button
            type="button"
            class="btn texte petit"
            onClick={() => {
              chargement.current = true;
              zoneFil()?.dispatchEvent(new Event(CHARGER_TOUT));
              champ.current?.focus();
            }}
          >
            Charger toute la conversation
          </button>
        </p>
      )}
    </div>
  );
}

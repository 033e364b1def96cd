import { delaiPage } from './coquille/delais';

export interface ActionToast {
  libelle: string;
  faire: () => void;
  // The action undoes what the toast tells (a deletion, an archiving): Ctrl+Z runs it too while it shows.
  annulation?: boolean;
}

// `duree`: the toast's whole life in ms; `pause`: its time stands still (under the pointer or the focus);
// `echeance`: a deadline that is not the toast's own (a deletion sent when it runs out), which nothing pauses.
export interface Toast {
  id: number;
  texte: string;
  erreur: boolean;
  action?: ActionToast;
  duree: number;
  pause: boolean;
  echeance: boolean;
  // The gateway's generation the toast tells about: a change of gateway takes it away.
  passerelle?: number;
}

export interface OptionsToast {
  duree?: number;
  action?: ActionToast;
  echeance?: boolean;
  passerelle?: number;
}

export type RaisonPause = 'survol' | 'focus';

export interface FileToasts {
  ajouter(texte: string, erreur?: boolean, options?: OptionsToast): number;
  fermer(id: number): void;
  suspendre(id: number, raison: RaisonPause): void;
  reprendre(id: number, raison: RaisonPause): void;
  annulerDernier(): boolean;
  // The toast whose undo Ctrl+Z would run now, or null.
  offreAnnulation(): number | null;
  // Closes the toasts about a gateway's generation before `generation`.
  oublierPasserelle(generation: number): void;
  lire(): readonly Toast[];
  arreter(): void;
}

interface Minuteur {
  minuteur: ReturnType<typeof setTimeout> | null;
  fin: number;
  reste: number;
  raisons: Set<RaisonPause>;
}

// At most three toasts show, and at most one of them carries an action. A toast with an action waits while the
// pointer is over it or the focus in it, and then goes on with the time it had left.
export function creerFileToasts(surChangement: (toasts: readonly Toast[]) => void): FileToasts {
  let prochain = 1;
  let liste: readonly Toast[] = [];
  const minuteurs = new Map<number, Minuteur>();

  const publier = (nouvelle: readonly Toast[]) => {
    liste = nouvelle;
    surChangement(liste);
  };

  const remplacer = (nouvelle: readonly Toast[]) => {
    for (const t of liste) {
      if (!nouvelle.some((n) => n.id === t.id)) {
        const m = minuteurs.get(t.id);
        if (m?.minuteur) clearTimeout(m.minuteur);
        minuteurs.delete(t.id);
      }
    }
    publier(nouvelle);
  };

  const fermer = (id: number) => {
    if (liste.some((t) => t.id === id)) remplacer(liste.filter((t) => t.id !== id));
  };

  const armer = (id: number, m: Minuteur, duree: number) => {
    m.fin = Date.now() + duree;
    m.minuteur = setTimeout(() => fermer(id), duree);
  };

  const derniereOffre = () => [...liste].reverse().find((x) => x.action?.annulation);

  const marquer = (id: number, pause: boolean) => {
    if (liste.some((t) => t.id === id && t.pause !== pause))
      publier(liste.map((t) => (t.id === id ? { ...t, pause } : t)));
  };

  return {
    ajouter(texte, erreur = false, options = {}) {
      const id = prochain++;
      const duree =
        options.duree ??
        (erreur
          ? delaiPage('page_toast_erreur')
          : options.action
            ? delaiPage('page_toast_action')
            : delaiPage('page_toast'));
      const toast: Toast = {
        id,
        texte,
        erreur,
        action: options.action,
        duree,
        pause: false,
        echeance: options.echeance ?? false,
        ...(options.passerelle === undefined ? {} : { passerelle: options.passerelle }),
      };
      const restants = toast.action ? liste.filter((t) => !t.action) : liste;
      remplacer([...restants.slice(-2), toast]);
      const m: Minuteur = { minuteur: null, fin: 0, reste: duree, raisons: new Set() };
      minuteurs.set(id, m);
      armer(id, m, duree);
      return id;
    },
    fermer,
    suspendre(id, raison) {
      const m = minuteurs.get(id);
      const t = liste.find((x) => x.id === id);
      if (!m || !t?.action || t.echeance) return;
      m.raisons.add(raison);
      if (m.minuteur === null) return;
      clearTimeout(m.minuteur);
      m.minuteur = null;
      m.reste = Math.max(0, m.fin - Date.now());
      marquer(id, true);
    },
    reprendre(id, raison) {
      const m = minuteurs.get(id);
      if (!m || !m.raisons.delete(raison) || m.raisons.size > 0 || m.minuteur !== null) return;
      armer(id, m, m.reste);
      marquer(id, false);
    },
    annulerDernier() {
      const t = derniereOffre();
      if (!t?.action) return false;
      fermer(t.id);
      t.action.faire();
      return true;
    },
    offreAnnulation: () => derniereOffre()?.id ?? null,
    oublierPasserelle(generation) {
      const gardes = liste.filter((t) => t.passerelle === undefined || t.passerelle >= generation);
      if (gardes.length !== liste.length) remplacer(gardes);
    },
    lire: () => liste,
    arreter() {
      for (const m of minuteurs.values()) if (m.minuteur) clearTimeout(m.minuteur);
      minuteurs.clear();
    },
  };
}

import { delaiPage } from './coquille/delais';

export interface ActionToast {
  libelle: string;
  faire: () => void;
}

export interface Toast {
  id: number;
  texte: string;
  erreur: boolean;
  action?: ActionToast;
}

export interface OptionsToast {
  duree?: number;
  action?: ActionToast;
}

export interface FileToasts {
  ajouter(texte: string, erreur?: boolean, options?: OptionsToast): number;
  fermer(id: number): void;
  lire(): readonly Toast[];
  arreter(): void;
}

// At most three toasts show, and at most one of them carries an action.
export function creerFileToasts(surChangement: (toasts: readonly Toast[]) => void): FileToasts {
  let prochain = 1;
  let liste: readonly Toast[] = [];
  const minuteurs = new Map<number, ReturnType<typeof setTimeout>>();

  const remplacer = (nouvelle: readonly Toast[]) => {
    for (const t of liste) {
      if (!nouvelle.includes(t)) {
        clearTimeout(minuteurs.get(t.id));
        minuteurs.delete(t.id);
      }
    }
    liste = nouvelle;
    surChangement(liste);
  };

  const fermer = (id: number) => {
    if (liste.some((t) => t.id === id)) remplacer(liste.filter((t) => t.id !== id));
  };

  return {
    ajouter(texte, erreur = false, options = {}) {
      const id = prochain++;
      const toast: Toast = { id, texte, erreur, action: options.action };
      const restants = toast.action ? liste.filter((t) => !t.action) : liste;
      remplacer([...restants.slice(-2), toast]);
      const duree =
        options.duree ??
        (erreur
          ? delaiPage('page_toast_erreur')
          : toast.action
            ? delaiPage('page_toast_action')
            : delaiPage('page_toast'));
      minuteurs.set(
        id,
        setTimeout(() => fermer(id), duree),
      );
      return id;
    },
    fermer,
    lire: () => liste,
    arreter() {
      for (const m of minuteurs.values()) clearTimeout(m);
      minuteurs.clear();
    },
  };
}

// Every keyboard shortcut of the window, as the shortcuts list shows it and the navigation's tooltips name them.
// `touches` as shown (French key names); `aria` in the form of aria-keyshortcuts.
export interface Raccourci {
  touches: string;
  aria: string;
  action: string;
}

export const RACCOURCI_NOUVELLE: Raccourci = {
  touches: 'Ctrl+N',
  aria: 'Control+N',
  action: 'Nouvelle conversation',
};
export const RACCOURCI_REGLAGES: Raccourci = {
  touches: 'Ctrl+,',
  aria: 'Control+Comma',
  action: 'Ouvrir les réglages',
};
export const RACCOURCI_AIDE: Raccourci = {
  touches: 'F1 ou Ctrl+/',
  aria: 'F1 Control+Slash',
  action: 'Afficher cette liste des raccourcis',
};

export const groupesRaccourcis: readonly { titre: string; raccourcis: readonly Raccourci[] }[] = [
  {
    titre: 'Fenêtre',
    raccourcis: [
      RACCOURCI_NOUVELLE,
      RACCOURCI_REGLAGES,
      { touches: 'Ctrl+F', aria: 'Control+F', action: 'Rechercher dans la conversation' },
      {
        touches: 'Ctrl+Z',
        aria: 'Control+Z',
        action:
          'Annuler la dernière suppression ou le dernier archivage, tant que son avis est affiché (ce que vous avez tapé depuis s’annule d’abord)',
      },
      { touches: 'Ctrl++', aria: 'Control+Plus', action: 'Agrandir le texte' },
      { touches: 'Ctrl+−', aria: 'Control+Minus', action: 'Réduire le texte' },
      { touches: 'Ctrl+0', aria: 'Control+0', action: 'Revenir à la taille normale' },
      RACCOURCI_AIDE,
    ],
  },
  {
    titre: 'Conversation',
    raccourcis: [
      { touches: 'Entrée', aria: 'Enter', action: 'Envoyer la demande' },
      { touches: 'Maj+Entrée', aria: 'Shift+Enter', action: 'Aller à la ligne dans la demande' },
      { touches: 'Échap', aria: 'Escape', action: 'Depuis la demande, aller à l’accord attendu' },
      { touches: 'Début', aria: 'Home', action: 'Aller au premier message de la conversation' },
    ],
  },
  {
    titre: 'Recherche',
    raccourcis: [
      { touches: 'Entrée', aria: 'Enter', action: 'Résultat suivant' },
      { touches: 'Maj+Entrée', aria: 'Shift+Enter', action: 'Résultat précédent' },
      { touches: 'Échap', aria: 'Escape', action: 'Fermer la recherche' },
    ],
  },
  {
    titre: 'Partout',
    raccourcis: [
      { touches: 'Échap', aria: 'Escape', action: 'Fermer un dialogue ou un menu' },
      {
        touches: 'Flèches',
        aria: 'ArrowUp ArrowDown',
        action: 'Passer d’une entrée à l’autre d’un menu ou d’un choix',
      },
    ],
  },
];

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
export const RACCOURCI_DEMANDE: Raccourci = {
  touches: 'Ctrl+L',
  aria: 'Control+L',
  action: 'Aller au champ de la demande, dans la conversation',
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
      RACCOURCI_DEMANDE,
      { touches: 'F6', aria: 'F6', action: 'Aller à la liste des conversations, ou d’elle à la page' },
      RACCOURCI_REGLAGES,
      { touches: 'Échap', aria: 'Escape', action: 'Depuis les réglages ou le journal, revenir à la page d’avant' },
      { touches: 'Ctrl+F', aria: 'Control+F', action: 'Rechercher dans la conversation' },
      {
        touches: 'Ctrl+Z',
        aria: 'Control+Z',
        action:
          'Annuler ce que vous venez de taper, sinon la dernière suppression ou le dernier archivage, tant que son avis est affiché',
      },
      { touches: 'Ctrl+Maj+Z', aria: 'Control+Shift+Z', action: 'Rétablir ce que vous avez annulé en tapant' },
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
        aria: 'ArrowUp ArrowDown ArrowLeft ArrowRight',
        action:
          'Passer d’une entrée à l’autre d’un menu, d’un choix, de la liste des conversations ou des actions d’une réponse',
      },
      { touches: 'Maj+F10', aria: 'Shift+F10', action: 'Ouvrir le menu de la conversation choisie dans la liste' },
    ],
  },
];

export type PageNav = 'conversation' | 'lentille' | 'accords' | 'journal' | 'reglages';

export const pagesNav: readonly { page: PageNav; icone: string; texte: string }[] = [
  { page: 'conversation', icone: 'message-circle', texte: 'Conversation' },
  { page: 'lentille', icone: 'network', texte: 'Lentille' },
  { page: 'accords', icone: 'hand', texte: 'Accords' },
  { page: 'journal', icone: 'scroll-text', texte: 'Journal' },
  { page: 'reglages', icone: 'settings', texte: 'Réglages' },
];

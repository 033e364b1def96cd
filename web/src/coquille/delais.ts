// The waits the page times itself (toasts, the delete undo). Runs of the real window under test set them through
// QEL_DESKTOP_TEST_DELAIS (names `page_…`), which the native window hands over only under automation, so that a
// test acts within a wait it chose instead of racing ours; a normal session always has these values. The README's
// list of test delays is written from this table (scripts/delais_test.py).
export const DELAIS_PAGE = {
  page_toast: { defaut: 4000, role: 'how long a toast stays' },
  page_toast_erreur: { defaut: 7000, role: 'how long an error toast stays' },
  page_toast_action: { defaut: 8000, role: 'how long a toast with an action stays' },
  page_annulation: { defaut: 8000, role: 'before a deleted conversation is really deleted' },
} as const;

export type NomDelaiPage = keyof typeof DELAIS_PAGE;

export function delaiPage(nom: NomDelaiPage): number {
  const defaut = DELAIS_PAGE[nom].defaut;
  const v = window.__QEL_DELAIS_TEST__?.[nom];
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : defaut;
}

// The waits the page times itself (toasts, the delete undo). Runs of the real window under test set them through
// QEL_DESKTOP_TEST_DELAIS (names `page_…`), which the native window hands over only under automation, so that a
// test acts within a wait it chose instead of racing ours; a normal session always has these values.
export function delaiPage(nom: string, defaut: number): number {
  const v = window.__QEL_DELAIS_TEST__?.[nom];
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : defaut;
}

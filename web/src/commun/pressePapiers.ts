// The clipboard, through the web platform: this web view grants it to a page served by the program, on a click or
// a key press.
export async function copierTexte(texte: string): Promise<void> {
  const web = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!web || typeof web.writeText !== 'function') throw new Error('Le presse-papiers n’est pas accessible ici.');
  try {
    await web.writeText(texte);
  } catch {
    throw new Error('Le presse-papiers a refusé la copie.');
  }
}

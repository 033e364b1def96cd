// The clipboard: the web platform's where the web view grants it (on a click or a key press, to a page the program
// serves), else the program's own command.
import { pontPret } from '../session';

export async function copierTexte(texte: string): Promise<void> {
  const web = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (web && typeof web.writeText === 'function') {
    try {
      await web.writeText(texte);
      return;
    } catch {
      // Refused (the gesture was not seen, the page is not focused): the native side has the clipboard too.
    }
  }
  await pontPret().copierTexte(texte);
}

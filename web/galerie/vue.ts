// The first module of the screens' gallery: before the page's own modules run, it freezes the clock and puts a
// bridge in the window's place that answers from the scene named by `?scene=`. The page that follows is the
// application as it is embedded, same modules, same stylesheet.
import { SCENES, type Scene } from './scenes';

// Pages of the gallery load one after the other in one view: none finds what another stored.
localStorage.clear();
sessionStorage.clear();

const parametres = new URLSearchParams(location.search);
const nom = parametres.get('scene') ?? 'conversation';
export const scene: Scene = SCENES[nom] ?? { reponses: {} };
// A name mistyped by hand is said, not shown as another scene.
if (!(nom in SCENES)) document.title = `ERREUR : pas de scène « ${nom} »`;
const theme = parametres.get('theme');
const lus = scene.reponses.lire_reglages;
if (theme && typeof lus === 'object') scene.reponses.lire_reglages = { ...lus, theme };

// The caret blinks, and motion is caught at any point: photographs hold neither (the page's reduced motion, from
// the first frame, the splash included).
const fige = document.createElement('style');
fige.textContent = `*, *::before, *::after {
  caret-color: transparent !important;
  transition-duration: 0s !important;
  animation-duration: 0s !important;
  animation-delay: 0s !important;
}`;
document.head.append(fige);

// One instant for every date the page reads, so relative times and days say the same thing on every run.
export const MAINTENANT = Date.UTC(2026, 2, 14, 9, 30);
const DateReelle = Date;
class DateFigee extends DateReelle {
  constructor(...a: ConstructorParameters<DateConstructor> | []) {
    if (a.length === 0) super(MAINTENANT);
    else super(...(a as [number]));
  }
  static now(): number {
    return MAINTENANT;
  }
}
globalThis.Date = DateFigee as DateConstructor;

type Gestionnaire = (e: { event: string; id: number; payload: unknown }) => void;
const ecoutes = new Map<number, { nom: string; gestionnaire: Gestionnaire }>();
let suivant = 1;

// Pushes an event to the page as the native window would.
export function emettre(nom: string, payload: unknown): void {
  for (const [id, e] of ecoutes) if (e.nom === nom) e.gestionnaire({ event: nom, id, payload });
}

window.__QEL_IPC__ = {
  listen(nom, gestionnaire) {
    const id = suivant++;
    ecoutes.set(id, { nom, gestionnaire });
    return id;
  },
  unlisten(id) {
    ecoutes.delete(id);
  },
};

window.webkit = {
  messageHandlers: {
    qel: {
      postMessage({ cmd, args }) {
        const reponse = scene.reponses[cmd];
        if (reponse === 'jamais') return new Promise(() => {});
        try {
          return Promise.resolve(typeof reponse === 'function' ? reponse(args ?? {}) : (reponse ?? null));
        } catch (e) {
          return Promise.reject(e instanceof Error ? e.message : e);
        }
      },
    },
  },
};

// Test-only page: the application over a bridge of fixed answers, in one screen or state chosen by `?scene=`
// (galerie/scenes.ts) and one theme chosen by `?theme=` (the setting's word). Photographed by
// scripts/comparer_ecrans.py to compare two builds of the page pixel by pixel.
import { emettre, scene } from './vue';
import '../src/main';
import type { Outils } from './scenes';

const DELAI = 8000;

function attendreQue<T>(lire: () => T | null | undefined, quoi: string): Promise<T> {
  const fin = performance.now() + DELAI;
  return new Promise((resolve, reject) => {
    const tour = () => {
      const v = lire();
      if (v) resolve(v);
      else if (performance.now() > fin) reject(new Error(`galerie : ${quoi} n’apparaît pas`));
      else setTimeout(tour, 20);
    };
    tour();
  });
}

const outils: Outils = {
  attendre: (selecteur) => attendreQue(() => document.querySelector<HTMLElement>(selecteur), selecteur),
  attendreTexte: (selecteur, texte) =>
    attendreQue(
      () => [...document.querySelectorAll<HTMLElement>(selecteur)].find((e) => e.textContent?.includes(texte)),
      `${selecteur} « ${texte} »`,
    ),
  async cliquer(texte, selecteur = 'button') {
    const el = await attendreQue(
      () =>
        [...document.querySelectorAll<HTMLElement>(selecteur)].find(
          (e) => !texte || e.textContent?.trim().includes(texte) || e.getAttribute('aria-label') === texte,
        ),
      `${selecteur} « ${texte} »`,
    );
    el.click();
  },
  async saisir(selecteur, texte) {
    const champ = await outils.attendre(selecteur);
    (champ as HTMLInputElement).focus();
    (champ as HTMLInputElement).value = texte;
    champ.dispatchEvent(new InputEvent('input', { bubbles: true }));
  },
  touche(cle, options = {}) {
    const cible = document.activeElement ?? document.body;
    cible.dispatchEvent(new KeyboardEvent('keydown', { key: cle, bubbles: true, cancelable: true, ...options }));
  },
  emettre,
};

const image = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

// The window takes the desktop's focus at some point after it shows: focus rings and the page's own focus moves
// depend on it, so every scene starts once it has come (or, on a desktop that never gives it, after a while).
async function fenetreActive(): Promise<void> {
  const fin = performance.now() + 5000;
  while (!document.hasFocus() && performance.now() < fin) await new Promise((r) => setTimeout(r, 20));
}

async function preparer(): Promise<void> {
  await fenetreActive();
  await outils.attendre(scene.pret ?? '.conv-item');
  if (scene.geste) await scene.geste(outils);
  // Settled: the page's own effects and timers that follow a gesture.
  for (let i = 0; i < 10; i++) await image();
  await new Promise((r) => setTimeout(r, 300));
  // A focus ring depends on whether the window has the desktop's focus, and the page may move the focus as it
  // settles: the photograph is taken with nothing focused, but in an open dialog, which holds its own.
  for (let i = 0; i < 5; i++) {
    const actif = document.activeElement;
    if (actif instanceof HTMLElement && actif !== document.body && !actif.closest('[role="dialog"]')) actif.blur();
    await image();
  }
}

const pret = preparer().catch((e: unknown) => {
  document.title = `ERREUR ${String(e)}`;
  throw e;
});
(window as unknown as { __qelPret: (p: Promise<void>) => void }).__qelPret(pret);

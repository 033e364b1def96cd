// The status line of the orbit scene: what Qel is doing, in words, with a dot of the matching tone.
import { aligner, cleImage, dessinerIndicateur, memoCle, type Pinceau, type TonStatut } from './apparences';
import type { CacheImages } from './images';
import { BLANC, rgba } from './couleurs';
import type { Marges } from './modele';
import { police, _statusText } from './textes';
import type { Geo, SceneOrbite } from './trame';
import type { VueScene } from './vue';

const SANS_MARGES: Marges = {};

/** The status line's kept picture, drawn when missing (apart: see `garderCorps`). */
function garderStatut(
  images: CacheImages,
  cle: string,
  largeur: number,
  h: number,
  dpr: number,
  f: string,
  court: string,
): HTMLCanvasElement | null {
  return images.obtenir(cle, Math.ceil((largeur + 4) * dpr), Math.ceil(h * dpr), (c) => {
    c.setTransform(dpr, 0, 0, dpr, 0, 0);
    c.font = f;
    c.textAlign = 'left';
    c.textBaseline = 'middle';
    c.fillStyle = rgba(BLANC, 0.92);
    c.fillText(court, 2, h / 2);
  });
}

export function _statusTone(vue: VueScene): TonStatut {
  const agents = vue.actifs();
  // Counted in one loop: called at every frame, where closures would each be a new object.
  let attente = false;
  let occupe = false;
  let erreur = false;
  let finis = 0;
  for (let i = 0; i < agents.length; i++) {
    const e = agents[i].state;
    if (e === 'waiting') attente = true;
    else if (e === 'thinking' || e === 'acting') occupe = true;
    else if (e === 'error') erreur = true;
    else if (e === 'done') finis++;
  }
  if (vue.phase === 'done' || (vue.validant() && !attente)) return 'done';
  if (vue.phase === 'rest' && attente) return 'waiting';
  if (vue.phase === 'executing') {
    if (attente) return 'waiting';
    if (erreur && !occupe) return 'error';
    if (agents.length > 0 && finis === agents.length) return 'done';
  }
  return vue.phase === 'rest' ? 'rest' : 'active';
}

export class RenduStatut {
  private memo = memoCle();
  private cache = { rev: -1, valide: false, texte: '' };

  /** The status line above the scene: its tone's indicator and its text, kept as a picture. */
  _drawStatus(vue: VueScene, pinceau: Pinceau, g: Geo, scene: SceneOrbite): void {
    const cache = this.cache;
    const valide = vue.validant();
    if (cache.rev !== vue.rev || cache.valide !== valide) {
      cache.rev = vue.rev;
      cache.valide = valide;
      cache.texte = _statusText(vue);
    }
    const texte = cache.texte;
    if (texte === '') return;
    const { ctx } = pinceau;
    const ts = g.ts;
    const ins = vue.opts.inset ?? SANS_MARGES;
    const il = ins.left ?? 0;
    const it = ins.top ?? 0;
    dessinerIndicateur(pinceau, _statusTone(vue), il + 21 * ts, it + 22 * ts, ts);
    const f = police(500, 12.5 * ts, pinceau.C.fontUI);
    const court = vue.mesureur.raccourcir(f, texte, vue.W - il - 58 * ts);
    const x = il + 32 * ts;
    const largeur = vue.mesureur.largeur(f, court);
    const y = it + 22 * ts + 0.5;
    // The line is kept as a picture on whole device pixels.
    const dpr = pinceau.dpr;
    const h = Math.ceil(2 * 12.5 * ts);
    const cle = cleImage(this.memo, 's', court, f, dpr, 0, 0, 0, 0);
    const image = pinceau.images
      ? (pinceau.images.trouver(cle) ?? garderStatut(pinceau.images, cle, largeur, h, dpr, f, court))
      : null;
    if (image) {
      ctx.drawImage(image, aligner(x - 2, dpr), aligner(y - h / 2, dpr), image.width / dpr, image.height / dpr);
    } else {
      ctx.font = f;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = rgba(BLANC, 0.92);
      ctx.fillText(court, x, y);
    }
    const fin = x + largeur + 8;
    scene.obstacle(0, 0, fin, it + 34 * ts, 3, null);
  }
}

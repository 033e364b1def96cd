// The nodes of the orbit scene: the agents, their humans and the user node, drawn whole or, for the still
// ones, as kept bodies copied into the layer they belong to.
import {
  _drawHuman,
  _drawNodeLook,
  dessinerVous,
  nouveauRegard,
  type CorpsNote,
  type Pinceau,
  type Regard,
  type Visage,
} from './apparences';
import type { Noeud } from './modele';
import { smoothstep, vider } from './nombres';
import type { Geo, Item, SceneOrbite } from './trame';
import type { VueScene } from './vue';

export class RenduNoeuds {
  /** The kept bodies noted for the layers behind and before the core. */
  readonly corpsArriere: CorpsNote[] = [];
  readonly corpsAvant: CorpsNote[] = [];
  private regard: Regard = nouveauRegard();
  private visage: Visage = { x: 0, y: 0, h: 0, depth: 1, sf: 1, alpha: 1, state: 'idle', initial: '', phi: 0 };

  /**
   * Notes the kept bodies of one depth group (and puts what they depend on
   * into the layer's signature). Without kept pictures nothing is noted and
   * the nodes are drawn whole after the layer.
   */
  noterCorps(
    vue: VueScene,
    pinceau: Pinceau,
    g: Geo,
    ordre: readonly Item[],
    derriere: boolean,
    sig: number[],
    cles: string[],
    scene: SceneOrbite,
  ): void {
    const liste = derriere ? this.corpsArriere : this.corpsAvant;
    vider(liste);
    if (!pinceau.images) return;
    pinceau.passe = 1;
    pinceau.corps = liste;
    for (let iIt = 0; iIt < ordre.length; iIt++) {
      const it = ordre[iIt];
      if (it.derriere === derriere && it.kind !== 'you') this.dessiner(vue, pinceau, g, it, scene);
    }
    pinceau.passe = 0;
    for (let iC = 0; iC < liste.length; iC++) {
      const c = liste[iC];
      sig.push(c.x, c.y, c.cote, c.alpha);
      cles.push(c.cle, c.filtre);
    }
  }

  /** One node: the user node, a human's face or an agent, fading from its previous look to its new one. */
  dessiner(vue: VueScene, pinceau: Pinceau, g: Geo, it: Item, scene: SceneOrbite): void {
    const sf = g.sf;
    if (it.kind === 'you') {
      if (pinceau.passe === 1) return;
      const ferme = it.you?.fermeture && scene.fermeture ? scene.fermeture : null;
      const sweep = ferme ? ferme.sweep : 0;
      dessinerVous(pinceau, it.x, it.y, it.r, sf, it.alpha, sweep, ferme ? ferme.sweep * ferme.I : 0);
      return;
    }
    const r = it.n as Noeud;
    if (it.kind === 'human') {
      const visage = this.visage;
      visage.x = it.x;
      visage.y = it.y;
      visage.h = it.r;
      visage.depth = it.depth;
      visage.sf = sf;
      visage.alpha = it.alpha;
      visage.state = it.state;
      visage.initial = it.initial;
      visage.phi = it.phi;
      visage.memo = it.memo;
      _drawHuman(pinceau, visage);
      return;
    }
    const regard = this.regard;
    regard.x = it.x;
    regard.y = it.y;
    regard.h = it.r;
    regard.depth = it.depth;
    regard.sf = sf;
    regard.phi = it.phi;
    regard.icon = it.icon;
    regard.age = vue.clock - r.since;
    const duree = vue.reduced ? 0.2 : 0.45;
    if (r.prev !== null && r.prev !== 'off' && regard.age >= 0 && regard.age < duree) {
      const k = smoothstep(regard.age / duree);
      regard.look = r.prev === 'idle' && vue.phase === 'planning' ? 'ready' : r.prev;
      regard.alpha = it.alpha * (1 - k);
      regard.sortant = true;
      regard.memo = it.memoSortant;
      _drawNodeLook(pinceau, regard);
      regard.alpha = it.alpha * k;
    } else regard.alpha = it.alpha;
    regard.look = it.look;
    regard.sortant = false;
    regard.memo = it.memo;
    _drawNodeLook(pinceau, regard);
  }
}

// The lens graph: the drawing module (installed as the window global
// `QelGraph` on import) and the component that shows it, rehearsed once
// when the page is first idle (see `repeterLentille`).

import { repeterLentille } from './GrapheLentille';

export { QelGraph, drawNode, installerQelGraph, type QelGraphApi } from './global';
export { GrapheLentille, equipeInitiale, noeudNoyau, type ProprietesGrapheLentille } from './GrapheLentille';
export type { InstanceGraphe } from './instance';
export type { EntreeNoeud, Etat, Marges, Options, Phase } from './modele';

repeterLentille();

// Test-only page: the lens graph in every phase, variant and node state,
// frozen at one time so that photographs of it can be compared. The time
// comes from `?t=` (12 by default); each scene places its events before it.

import '../src/styles/polices.css';
import '../src/styles/jetons.css';
import './galerie.css';
import { QelGraph, equipeInitiale, type EntreeNoeud, type InstanceGraphe, type Options } from '../src/graphe';
import { enregistrerIconesGraphe } from '../src/icones';

const T = Number(new URLSearchParams(location.search).get('t') ?? '12') || 12;

interface Scene {
  titre: string;
  w: number;
  h: number;
  options: Partial<Options>;
  /** Changes made before T, as (seconds before T, change). */
  avant?: [number, (g: InstanceGraphe) => void][];
}

const equipe = equipeInitiale as EntreeNoeud[];

const travail: EntreeNoeud[] = [
  { id: 'qel', kind: 'core' },
  { id: 'terminal', label: 'Terminal', icon: 'square-terminal', state: 'acting', caption: 'lit le fichier' },
  { id: 'web', label: 'Web', icon: 'globe', state: 'thinking', caption: 'cherche la documentation' },
  { id: 'fichiers', label: 'Fichiers', icon: 'file-text', state: 'done', caption: 'Rapport écrit' },
  { id: 'memoire', label: 'Mémoire', icon: 'database', state: 'idle' },
  { id: 'planning', label: 'Planning', icon: 'calendar-clock', state: 'error', caption: 'Calendrier injoignable' },
  {
    id: 'messages',
    label: 'Messages',
    icon: 'mail',
    state: 'waiting',
    caption: 'votre accord',
    subject: 'envoyer le courriel',
  },
];

const fini = equipe.map((n) => (n.kind === 'core' ? n : { ...n, state: 'done' }));

const etats: EntreeNoeud[] = [
  { id: 'qel', kind: 'core' },
  ...['off', 'idle', 'thinking', 'acting', 'waiting', 'done', 'error', 'handoff'].map((s, i) => ({
    id: `e${i}`,
    label: s,
    state: s,
    icon: ['truck', 'wrench', 'globe', 'square-terminal', 'mail', 'file-text', 'calendar-clock', 'hand-helping'][i],
    caption: s === 'idle' ? '' : `état ${s}`,
  })),
];

const humains: EntreeNoeud[] = [
  { id: 'qel', kind: 'core' },
  { id: 'conseil', label: 'Conseil', icon: 'headset', state: 'handoff', caption: 'transfère le dossier' },
  { id: 'marie', kind: 'human', parent: 'conseil', label: 'Marie, conseillère', initial: 'marie', state: 'handoff' },
  { id: 'appel', label: 'Téléphone', icon: 'phone', state: 'idle' },
  { id: 'paul', kind: 'human', parent: 'appel', label: 'Paul', initial: 'P', state: 'acting' },
  { id: 'dossier', label: 'Dossier', icon: 'file-text', state: 'done' },
  { id: 'lea', kind: 'human', parent: 'dossier', label: 'Léa', initial: 'L', state: 'done' },
  { id: 'banque', label: 'Banque', icon: 'stamp', state: 'idle' },
  {
    id: 'hugo',
    kind: 'human',
    parent: 'banque',
    label: 'Hugo',
    initial: 'H',
    state: 'error',
    caption: 'Ligne occupée',
  },
  { id: 'agenda', label: 'Agenda', icon: 'calendar-clock', state: 'idle' },
  { id: 'anon', kind: 'human', parent: 'agenda', label: 'Secrétariat', state: 'waiting' },
];

const phases = ['rest', 'listening', 'understanding', 'planning', 'executing', 'done'] as const;
const tailles = { hero: [358, 300], compact: [358, 168], bar: [358, 56] } as const;

function scenePhase(variante: keyof typeof tailles, phase: (typeof phases)[number]): Scene {
  const [w, h] = tailles[variante];
  const nodes = phase === 'executing' ? travail : phase === 'done' ? fini : equipe;
  const depart =
    phase === 'rest' || phase === 'executing' ? null : phase === 'planning' ? 1.3 : phase === 'done' ? 0.5 : 2;
  return {
    titre: `${variante} · ${phase}`,
    w,
    h,
    options: { variant: variante, nodes, phase: depart === null ? phase : phase === 'done' ? 'executing' : 'rest' },
    avant: depart === null ? [] : [[depart, (g) => g.setPhase(phase)]],
  };
}

const scenes: Scene[] = [];
for (const v of ['hero', 'compact', 'bar'] as const) for (const p of phases) scenes.push(scenePhase(v, p));
scenes.push(
  { titre: 'hero · tous les états', w: 480, h: 400, options: { nodes: etats, phase: 'executing' } },
  {
    titre: 'compact · tous les états',
    w: 480,
    h: 226,
    options: { variant: 'compact', nodes: etats, phase: 'executing' },
  },
  { titre: 'bar · tous les états', w: 480, h: 56, options: { variant: 'bar', nodes: etats, phase: 'executing' } },
  { titre: 'hero · humains et badges', w: 520, h: 440, options: { nodes: humains, phase: 'executing' } },
  { titre: 'compact · humains', w: 480, h: 226, options: { variant: 'compact', nodes: humains, phase: 'executing' } },
  {
    titre: 'hero · vous arrivez (0,35 s)',
    w: 358,
    h: 300,
    options: { nodes: equipe, phase: 'rest' },
    avant: [[0.35, (g) => g.setState('terminal', 'waiting', 'votre accord')]],
  },
  {
    titre: 'hero · accord donné (0,7 s)',
    w: 358,
    h: 300,
    options: { nodes: travail, phase: 'executing' },
    avant: [[0.7, (g) => g.setState('messages', 'done', 'Courriel envoyé')]],
  },
  {
    titre: 'bar · vous arrivez (0,35 s)',
    w: 358,
    h: 56,
    options: { variant: 'bar', nodes: equipe, phase: 'rest' },
    avant: [[0.35, (g) => g.setState('terminal', 'waiting', 'votre accord')]],
  },
  {
    titre: 'bar · accord donné (0,7 s)',
    w: 358,
    h: 56,
    options: { variant: 'bar', nodes: travail, phase: 'executing' },
    avant: [[0.7, (g) => g.setState('messages', 'done', 'Courriel envoyé')]],
  },
  { titre: 'hero · sans nœud Vous', w: 358, h: 300, options: { nodes: travail, phase: 'executing', youNode: false } },
  { titre: 'hero · thème sombre', w: 358, h: 300, options: { nodes: travail, phase: 'executing', theme: 'dark' } },
  {
    titre: 'hero · animations réduites',
    w: 358,
    h: 300,
    options: { nodes: equipe, phase: 'rest', reducedMotion: true },
    avant: [[2, (g) => g.setPhase('understanding')]],
  },
  { titre: 'hero · grand (716 × 600)', w: 716, h: 600, options: { nodes: travail, phase: 'executing' } },
);

enregistrerIconesGraphe();
const racine = document.getElementById('galerie') as HTMLElement;
const apres: (() => void)[] = [];

for (const s of scenes) {
  const figure = document.createElement('figure');
  const cadre = document.createElement('div');
  cadre.className = 'cadre';
  cadre.style.width = `${s.w}px`;
  cadre.style.height = `${s.h}px`;
  const legende = document.createElement('figcaption');
  legende.textContent = s.titre;
  figure.append(cadre, legende);
  racine.append(figure);
  const g = QelGraph.create(cadre, { background: true, ...s.options, width: s.w, height: s.h, time: 0 });
  const changements = [...(s.avant ?? [])].sort((a, b) => b[0] - a[0]);
  apres.push(() => {
    for (const [avance, changer] of changements) {
      g.setTime(T - avance);
      changer(g);
    }
    g.setTime(T);
  });
}

// The changes happen at their own times; the photographer sets T again afterwards.
for (const f of apres) f();

// The node looks one by one, as drawNode draws them.
{
  const figure = document.createElement('figure');
  const c = document.createElement('canvas');
  const ratio = Math.min(3, Math.max(1, devicePixelRatio || 1));
  const etatsNoeud = ['idle', 'ready', 'thinking', 'acting', 'waiting', 'done', 'error', 'handoff'];
  c.width = 520 * ratio;
  c.height = 150 * ratio;
  c.style.width = '520px';
  c.style.height = '150px';
  c.className = 'planche';
  const ctx = c.getContext('2d');
  if (ctx) {
    ctx.scale(ratio, ratio);
    ['agent', 'human', 'you'].forEach((kind, ligne) => {
      etatsNoeud.forEach((state, i) => {
        QelGraph.drawNode(ctx, {
          kind,
          state,
          icon: 'wrench',
          initial: i % 2 ? 'a' : '',
          x: 34 + i * 62,
          y: 26 + ligne * 48,
          r: 15,
        });
      });
    });
  }
  const legende = document.createElement('figcaption');
  legende.textContent = 'drawNode · agent, humain, vous × états';
  figure.append(c, legende);
  racine.append(figure);
}

// Regenerates src/logo/dessins.ts, the path data of the mark: node scripts/generer-logo.mjs
// The orbit is a band between two concentric ellipses, cut by discs of clearance around the
// core and (lower right) around the place of the human disc; the ends are therefore concave.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const f = (n) => {
  const r = Math.round(n * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
};
const pt = ([x, y]) => `${f(x)} ${f(y)}`;

function surEllipse(e, A, B, t) {
  return [e.cx + A * Math.cos(t), e.cy + B * Math.sin(t)];
}

// The parameter where the ellipse (A, B) crosses the circle, searched around `pres`.
function croisement(e, A, B, c, pres) {
  const g = (t) => {
    const [x, y] = surEllipse(e, A, B, t);
    return Math.hypot(x - c.x, y - c.y) - c.r;
  };
  let a = pres - 1.2;
  let b = pres + 1.2;
  // Walk from the guess outwards to bracket the crossing nearest to it.
  const pas = 0.002;
  for (let d = 0; d < 1.2; d += pas) {
    for (const s of [1, -1]) {
      const t0 = pres + s * d;
      const t1 = pres + s * (d + pas);
      if (Math.sign(g(t0)) !== Math.sign(g(t1))) {
        a = Math.min(t0, t1);
        b = Math.max(t0, t1);
        d = 2;
        break;
      }
    }
  }
  for (let i = 0; i < 60; i++) {
    const m = (a + b) / 2;
    if (Math.sign(g(m)) === Math.sign(g(a))) a = m;
    else b = m;
  }
  return (a + b) / 2;
}

function arcCercle(c, de, vers) {
  const croix = (de[0] - c.x) * (vers[1] - c.y) - (de[1] - c.y) * (vers[0] - c.x);
  return `A${f(c.r)} ${f(c.r)} 0 0 ${croix > 0 ? 1 : 0} ${pt(vers)}`;
}

// One piece of band running clockwise from the clearance disc `debut` to `fin`.
function troncon(e, debut, fin) {
  const [Ao, Bo, Ai, Bi] = [e.a + e.h, e.b + e.h, e.a - e.h, e.b - e.h];
  const to1 = croisement(e, Ao, Bo, debut.c, debut.t);
  const ti1 = croisement(e, Ai, Bi, debut.c, debut.t);
  const to2 = croisement(e, Ao, Bo, fin.c, fin.t);
  const ti2 = croisement(e, Ai, Bi, fin.c, fin.t);
  const o1 = surEllipse(e, Ao, Bo, to1);
  const o2 = surEllipse(e, Ao, Bo, to2);
  const i1 = surEllipse(e, Ai, Bi, ti1);
  const i2 = surEllipse(e, Ai, Bi, ti2);
  const grand = (x) => (x > Math.PI ? 1 : 0);
  return (
    `M${pt(o1)}A${f(Ao)} ${f(Bo)} 0 ${grand(to2 - to1)} 1 ${pt(o2)}` +
    arcCercle(fin.c, o2, i2) +
    `A${f(Ai)} ${f(Bi)} 0 ${grand(ti2 - ti1)} 0 ${pt(i1)}` +
    arcCercle(debut.c, i1, o1) +
    'Z'
  );
}

const disque = (x, y, r) => `M${f(x + r)} ${f(y)}A${f(r)} ${f(r)} 0 1 1 ${f(x - r)} ${f(y)}A${f(r)} ${f(r)} 0 1 1 ${f(x + r)} ${f(y)}Z`;

const deg = (d) => (d * Math.PI) / 180;

// e: ellipse {cx, cy, a, b, h}; noyau: clearance disc; trou: clearance disc at the lower right or null.
function orbite(e, noyau, trou, satellites) {
  const n = { x: noyau.x, y: noyau.y, r: noyau.r };
  // Parameters near the two sides of the core, found from the core's horizontal offset.
  const haut = -Math.PI / 2 + Math.asin(Math.max(-1, Math.min(1, (noyau.x - e.cx) / e.a)));
  const droiteNoyau = { c: n, t: haut + deg(25) };
  const gaucheNoyau = { c: n, t: haut - deg(25) + 2 * Math.PI };
  let d;
  if (trou) {
    const t = Math.atan2((trou.y - e.cy) / e.b, (trou.x - e.cx) / e.a);
    d =
      troncon(e, droiteNoyau, { c: trou, t: t - deg(8) }) +
      troncon(e, { c: trou, t: t + deg(8) }, gaucheNoyau);
  } else {
    d = troncon(e, droiteNoyau, gaucheNoyau);
  }
  return d + satellites.map(([x, y, r]) => disque(x, y, r)).join('');
}

const echelle = (e, k) => Object.fromEntries(Object.entries(e).map(([c, v]) => [c, v * k]));
const echelleDisque = (d, k) => ({ x: d.x * k, y: d.y * k, r: d.r * k });

// The regular symbol.
const ellipse = { cx: 74.14, cy: 50.095, a: 70.39, b: 35.771, h: 3.75 };
const noyau = { x: 74.78, y: 20, r: 20 };
const humain = { x: 111.87, y: 82.38, r: 10.5 };
const degage = (d, marge) => ({ x: d.x, y: d.y, r: d.r + marge });
const satellites = [
  [9, 63.65, 9],
  [134.14, 31.39, 6],
];
const symbole = orbite(ellipse, degage(noyau, 4), degage(humain, 3.5), satellites);
const symboleFait = orbite(ellipse, degage(noyau, 4), null, satellites);

// The small cut: heavier band, one larger satellite.
const ellipseP = { cx: 74.125, cy: 54.48, a: 68.625, b: 36.02, h: 5.5 };
const noyauP = { x: 73.88, y: 22, r: 22 };
const humainP = { x: 109.91, y: 85.23, r: 14 };
const satellitesP = [[17.5, 74.83, 16.5]];
const petit = orbite(ellipseP, degage(noyauP, 4), degage(humainP, 4), satellitesP);
const petitFait = orbite(ellipseP, degage(noyauP, 4), null, satellitesP);

// The lockup's symbol is the regular one at 2.5 times the size.
const k = 2.5;
const orbiteLockup = orbite(
  echelle(ellipse, k),
  degage(echelleDisque(noyau, k), 4 * k),
  degage(echelleDisque(humain, k), 3.5 * k),
  satellites.map(([x, y, r]) => [x * k, y * k, r * k]),
);

// Tiles: the mark on a rounded square.
const fond =
  'M22.37 0H77.63C93.44 0 100 6.56 100 22.37V77.63C100 93.44 93.44 100 77.63 100H22.37' +
  'C6.56 100 0 93.44 0 77.63V22.37C0 6.56 6.56 0 22.37 0Z';
const ellipseT = { cx: 50, cy: 51.88, a: 33.5, b: 18.28, h: 2.6 };
const noyauT = { x: 50, y: 36.6, r: 10.72 };
const trouT = { x: 50 + 33.5 * Math.cos(deg(57)), y: 51.88 + 18.28 * Math.sin(deg(57)), r: 5.5 };
const tuile = orbite(ellipseT, degage(noyauT, 2.4), trouT, [[22.53, 62.34, 8.04]]);
const ellipseTG = { cx: 50, cy: 50.92, a: 33, b: 13.48, h: 1.8 };
const noyauTG = { x: 50.28, y: 37.93, r: 8.9 };
const trouTG = { x: 50 + 33 * Math.cos(deg(57)), y: 50.92 + 13.48 * Math.sin(deg(57)), r: 4.5 };
const tuileGrande = orbite(ellipseTG, degage(noyauTG, 2), trouTG, [
  [21.01, 57.36, 4.01],
  [76.71, 43, 2.67],
]);

// The word "Qel": a round Q with a crossing tail, an open e with its bar, an l with a foot.
function mot(s, g, largeur) {
  const parties = [];
  // Q
  const q = { x: 54, y: 50, rx: 54, ry: 48 };
  parties.push(
    `M${f(q.x + q.rx)} ${f(q.y)}A${f(q.rx)} ${f(q.ry)} 0 1 1 ${f(q.x - q.rx)} ${f(q.y)}A${f(q.rx)} ${f(q.ry)} 0 1 1 ${f(q.x + q.rx)} ${f(q.y)}Z` +
      `M${f(q.x + q.rx - s)} ${f(q.y)}A${f(q.rx - s)} ${f(q.ry - s)} 0 1 0 ${f(q.x - q.rx + s)} ${f(q.y)}A${f(q.rx - s)} ${f(q.ry - s)} 0 1 0 ${f(q.x + q.rx - s)} ${f(q.y)}Z`,
  );
  const [hx, hy, bx, by] = [68, 68, 96, 103.2];
  const epaisseur = s / Math.sin(Math.atan2(by - hy, bx - hx));
  parties.push(`M${f(hx)} ${f(hy)}H${f(hx + epaisseur)}L${f(bx + epaisseur)} ${f(by)}H${f(bx)}Z`);
  // e
  const e = { x: 2 * q.rx + g + 44, y: 64, rx: 44, ry: 34 };
  const ouverture = deg(35);
  const ext = (t) => [e.x + e.rx * Math.cos(t), e.y + e.ry * Math.sin(t)];
  const int = (t) => [e.x + (e.rx - s) * Math.cos(t), e.y + (e.ry - s) * Math.sin(t)];
  parties.push(
    `M${pt(ext(ouverture))}A${f(e.rx)} ${f(e.ry)} 0 1 1 ${pt(ext(2 * Math.PI))}` +
      `L${pt(int(2 * Math.PI))}A${f(e.rx - s)} ${f(e.ry - s)} 0 1 0 ${pt(int(ouverture))}Z` +
      `M${f(e.x - e.rx + s / 2)} ${f(e.y - s)}H${f(e.x + e.rx)}V${f(e.y)}H${f(e.x - e.rx + s / 2)}Z`,
  );
  // l
  const xl = e.x + e.rx + g;
  const R = 40;
  const pied = 98;
  parties.push(
    `M${f(xl)} 0H${f(xl + s)}V${f(pied - R)}A${f(R - s)} ${f(R - s)} 0 0 0 ${f(xl + R)} ${f(pied - s)}` +
      `H${f(largeur)}V${f(pied)}H${f(xl + R)}A${R} ${R} 0 0 1 ${f(xl)} ${f(pied - R)}Z`,
  );
  return parties.join('');
}

const motRegulier = mot(14, 22, 313);
const motTexte = mot(16, 29, 327);

const cercleNoyau = (d) => disque(d.x, d.y, d.r);

const dessins = {
  symbol: { vb: '-0.5 -0.5 149.28 93.00', orbit: symbole, core: cercleNoyau(noyau) },
  small: { vb: '-0.5 -0.5 148.75 97.95', orbit: petit, core: cercleNoyau(noyauP) },
  waiting: { vb: '-0.5 -0.5 149.28 93.00', orbit: symbole, core: cercleNoyau(noyau), human: cercleNoyau(humain) },
  waitingSmall: { vb: '-0.5 -0.5 148.75 97.95', orbit: petit, core: cercleNoyau(noyauP), human: cercleNoyau(humainP) },
  done: { vb: '-0.5 -0.5 149.28 93.00', orbit: symboleFait, core: cercleNoyau(noyau) },
  doneSmall: { vb: '-0.5 -0.5 148.75 97.95', orbit: petitFait, core: cercleNoyau(noyauP) },
  wordmark: { vb: '0 0 313.00 103.20', d: motRegulier },
  wordmarkText: { vb: '0 0 327.00 103.20', d: motTexte },
  lockup: {
    vb: '-1 -1 730.70 232.00',
    orbit: orbiteLockup,
    core: cercleNoyau(echelleDisque(noyau, k)),
    word: motRegulier,
    wx: 415.7,
    wy: 63.4,
  },
  lockupText: {
    vb: '-1 -1 744.70 232.00',
    orbit: orbiteLockup,
    core: cercleNoyau(echelleDisque(noyau, k)),
    word: motTexte,
    wx: 415.7,
    wy: 63.4,
  },
  tile: { vb: '0 0 100 100', bg: fond, orbit: tuile, core: cercleNoyau(noyauT) },
  tileLarge: { vb: '0 0 100 100', bg: fond, orbit: tuileGrande, core: cercleNoyau(noyauTG) },
};

const dest = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'logo', 'dessins.ts');
const corps = Object.entries(dessins)
  .map(([nom, d]) => {
    const champs = Object.entries(d).map(([c, v]) => `    ${c}: ${typeof v === 'number' ? v : `'${v}'`},`);
    return `  ${nom}: {\n${champs.join('\n')}\n  },`;
  })
  .join('\n');
writeFileSync(
  dest,
  '// Path data of the mark, generated by scripts/generer-logo.mjs.\n' +
    "import type { Dessin } from './types';\n\n" +
    `export const dessins: Readonly<Record<string, Dessin>> = {\n${corps}\n};\n`,
);
console.log(`écrit : ${dest}`);

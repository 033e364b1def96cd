// A page without a browser, for the JavaScript engine's shell: the canvas and the DOM answer without
// allocating, so that what a frame allocates is the drawing code's own.
const g = globalThis as any;
function permissif(nom = 'x'): any {
  const cible: any = function () {};
  return new Proxy(cible, {
    get(t, k) {
      if (k === Symbol.toPrimitive) return () => 0;
      if (k === 'then') return undefined;
      if (!(k in t)) t[k] = permissif(String(k));
      return t[k];
    },
    set(t, k, v) { t[k] = v; return true; },
    apply() { return permissif(nom); },
    construct() { return permissif(nom); },
  });
}
const degrade = { addColorStop() {} };
// Native objects the browser would allocate for the collector to find, counted per kind (the shell cannot see them).
export const creations = { degrades: 0, motifs: 0, toiles: 0 };
g.__creations = creations;
const tirets: number[] = [];
const pixels = { data: new Uint8ClampedArray(4) };
const metrique = { width: 10, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2, fontBoundingBoxAscent: 9, fontBoundingBoxDescent: 3 };
class Ctx {
  canvas: any; font = '10px sans-serif'; fillStyle: any = '#000'; strokeStyle: any = '#000'; globalAlpha = 1;
  globalCompositeOperation = 'source-over'; lineWidth = 1; lineCap = 'butt'; lineJoin = 'miter'; lineDashOffset = 0;
  textAlign = 'start'; textBaseline = 'alphabetic'; filter = 'none'; shadowBlur = 0; shadowColor = ''; imageSmoothingEnabled = true;
  constructor(c: any) { this.canvas = c; }
  measureText() { return metrique; }
  getLineDash() { return tirets; }
  createLinearGradient() { creations.degrades++; return degrade; }
  createRadialGradient() { creations.degrades++; return degrade; }
  createPattern() { creations.motifs++; return {}; }
  getImageData() { return pixels; }
  createImageData(w: number, h: number) { return { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }; }
}
for (const n of ['setTransform','clearRect','fillRect','beginPath','closePath','moveTo','lineTo','arc','arcTo','quadraticCurveTo','bezierCurveTo','ellipse','rect','fill','stroke','clip','translate','scale','rotate','drawImage','putImageData','setLineDash','save','restore','fillText','strokeText','strokeRect','resetTransform','roundRect','transform'])
  (Ctx.prototype as any)[n] = function () {};
class Toile { width = 300; height = 150; style: any = {}; private c: Ctx | null = null;
  getContext() { return (this.c ??= new Ctx(this)); } setAttribute() {} removeAttribute() {} addEventListener() {} removeEventListener() {}
  getBoundingClientRect() { return { left: 0, top: 0, width: this.width, height: this.height }; } remove() {} }
g.HTMLCanvasElement = Toile;
g.window = g;
g.document = { createElement: (t: string) => (t === 'canvas' ? (creations.toiles++, new Toile()) : permissif(t)), body: permissif('body'),
  hidden: false, addEventListener() {}, removeEventListener() {}, documentElement: permissif('html'), querySelector: () => null };
const style = { getPropertyValue: () => '' };
g.getComputedStyle = () => style;
g.devicePixelRatio = 1;
g.performance = { now: () => Date.now() };
g.Path2D = class { addPath() {} moveTo() {} lineTo() {} arc() {} closePath() {} rect() {} bezierCurveTo() {} quadraticCurveTo() {} ellipse() {} };
g.requestAnimationFrame = () => 1; g.cancelAnimationFrame = () => {};
g.setTimeout = () => 1; g.clearTimeout = () => {};

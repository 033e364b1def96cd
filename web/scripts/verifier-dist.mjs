// The executable embeds dist/ as it stands: it must hold exactly the page, its script and
// stylesheet, the shell's two modules and the five fonts, within the size budget.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

// The folder to check: the one given (a build folder's output), else web/dist.
const dist = process.argv[2] ? resolve(process.argv[2]) : fileURLToPath(new URL('../dist', import.meta.url));
const attendus = [
  /^index\.html$/,
  /^assets\/index-[\w-]+\.js$/,
  /^assets\/index-[\w-]+\.css$/,
  /^assets\/core-[\w-]+\.js$/,
  /^assets\/event-[\w-]+\.js$/,
  /^assets\/onest-latin-400-normal-[\w-]+\.woff2$/,
  /^assets\/onest-latin-500-normal-[\w-]+\.woff2$/,
  /^assets\/onest-latin-600-normal-[\w-]+\.woff2$/,
  /^assets\/geist-mono-latin-400-normal-[\w-]+\.woff2$/,
  /^assets\/geist-mono-latin-500-normal-[\w-]+\.woff2$/,
];
// Gzip, level 9; the Markdown parser alone weighs about 40 KiB of it. Embedded and read from memory, never fetched:
// the budget guards against a dependency pulled in by mistake, not against a few screens more.
const BUDGET = 192 * 1024;

function lister(dossier) {
  return readdirSync(dossier).flatMap((nom) => {
    const chemin = join(dossier, nom);
    return statSync(chemin).isDirectory() ? lister(chemin) : [relative(dist, chemin).split('\\').join('/')];
  });
}

const fichiers = lister(dist).sort();
const fautes = [];
for (const f of fichiers) if (!attendus.some((m) => m.test(f))) fautes.push(`fichier en trop : ${f}`);
for (const m of attendus) if (fichiers.filter((f) => m.test(f)).length !== 1) fautes.push(`attendu une fois : ${m}`);

let brut = 0;
let compresse = 0;
for (const f of fichiers.filter((f) => /\.(js|css|html)$/.test(f))) {
  const octets = readFileSync(join(dist, f));
  brut += octets.length;
  compresse += gzipSync(octets, { level: 9 }).length;
}
if (compresse > BUDGET) fautes.push(`page trop lourde : ${compresse} octets compressés (plafond ${BUDGET})`);

if (fautes.length) {
  console.error(`${dist} ne convient pas :\n  ${fautes.join('\n  ')}`);
  process.exit(1);
}
console.log(`${dist} : ${fichiers.length} fichiers ; page ${(brut / 1024).toFixed(1)} Kio, ${(compresse / 1024).toFixed(1)} Kio compressés`);

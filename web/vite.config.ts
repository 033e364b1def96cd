import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { demarrageStatique } from './demarrage-statique';
import { themeSombre } from './theme-sombre';

// The executable embeds dist/ as it stands: keep the output to the page, its
// script and stylesheet, the two shell modules and the fonts.
export default defineConfig({
  plugins: [preact(), demarrageStatique()],
  base: './',
  css: { postcss: { plugins: [themeSombre()] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    target: 'es2022',
    rollupOptions: {
      output: {
        // One stylesheet, named after the page like its script.
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});

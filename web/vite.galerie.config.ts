import { defineConfig } from 'vite';
import { resolve } from 'node:path';
import { themeSombre } from './theme-sombre';

// Test-only pages of the lens graph (gallery and bench), never embedded in the application.
export default defineConfig({
  root: resolve(__dirname, 'galerie'),
  base: './',
  css: { postcss: { plugins: [themeSombre()] } },
  build: {
    outDir: resolve(__dirname, 'dist-galerie'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: 'es2022',
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'galerie/index.html'),
        banc: resolve(__dirname, 'galerie/banc.html'),
      },
    },
  },
});

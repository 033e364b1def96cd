import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { resolve } from 'node:path';
import { themeSombre } from './theme-sombre';

// Test-only page of every screen (galerie/ecrans.html), never embedded in the application. Built as the page is:
// one stylesheet, in the same order.
export default defineConfig({
  plugins: [preact()],
  root: resolve(import.meta.dirname, 'galerie'),
  base: './',
  css: { postcss: { plugins: [themeSombre()] } },
  build: {
    outDir: resolve(import.meta.dirname, 'dist-ecrans'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    target: 'es2022',
    rollupOptions: { input: { ecrans: resolve(import.meta.dirname, 'galerie/ecrans.html') } },
  },
});

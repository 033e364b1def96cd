import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

export default defineConfig({
  plugins: [preact()],
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/test/preparation.ts'],
    env: { TZ: 'Europe/Paris' },
    // A limit for a stuck test, not a speed check: a loaded two-core machine takes several seconds for a whole
    // first start rendered step by step.
    testTimeout: 120_000,
  },
});

import { availableParallelism } from 'node:os';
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
    // A worker per processor: Vitest's own default leaves one to its main process, which mostly waits for them, and
    // on two processors that halves the run.
    maxWorkers: availableParallelism(),
  },
});

// Set-up shared by every test file: the screens reach the native side through the bridge the test chose
// (test/pontCourant.ts), the rest of the bridge module as it is.
import { vi } from 'vitest';

vi.mock('../pont', async (original) => {
  const { obtenirPontCourant } = await import('./pontCourant');
  return { ...(await original<typeof import('../pont')>()), obtenirPont: obtenirPontCourant };
});

import { vi } from 'vitest';

// The page's animation frames held until the test runs them: each callback asked for lands in the array returned.
export function retenirImages(): FrameRequestCallback[] {
  const images: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => images.push(f));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  return images;
}

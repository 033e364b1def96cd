import type { ComponentChildren } from 'preact';

// Placeholder until the error barrier is written: it shows its children as they are.
export function BarriereErreur({ children }: { children: ComponentChildren }) {
  return <>{children}</>;
}

import type { EvenementNatif } from './ipc';

// The shell's event subscription. Loaded on first use by the bridge only.
export async function listen<T>(nom: string, gestionnaire: (e: EvenementNatif<T>) => void): Promise<() => void> {
  const centre = window.__QEL_IPC__;
  if (!centre) throw 'Le canal des événements est absent.';
  const id = centre.listen(nom, gestionnaire as (e: EvenementNatif) => void);
  return () => centre.unlisten(id);
}

// Sends still waiting for `envoyer_message`, by thread key: until the reply comes the thread counts as busy,
// so that a second send cannot start a second conversation at the gateway.
import { useEffect, useState } from 'preact/hooks';

const enVol = new Set<string>();
const ecouteurs = new Set<() => void>();

function prevenir(): void {
  for (const e of [...ecouteurs]) e();
}

export async function pendantEnvoi<T>(cleFil: string, envoi: () => Promise<T>): Promise<T> {
  enVol.add(cleFil);
  prevenir();
  try {
    return await envoi();
  } finally {
    enVol.delete(cleFil);
    prevenir();
  }
}

export function useEnvoiEnCours(cleFil: string): boolean {
  const [, rafraichir] = useState(0);
  useEffect(() => {
    const e = () => rafraichir((n) => n + 1);
    ecouteurs.add(e);
    return () => {
      ecouteurs.delete(e);
    };
  }, []);
  return enVol.has(cleFil);
}

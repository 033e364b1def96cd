// Sends still waiting for `envoyer_message`, by thread key: until the reply comes the thread counts as busy,
// so that a second send cannot start a second conversation at the gateway.
import { creerMagasin } from '../magasin';

const enVol = creerMagasin<ReadonlySet<string>>(new Set());

export async function pendantEnvoi<T>(cleFil: string, envoi: () => Promise<T>): Promise<T> {
  enVol.changer((cles) => new Set(cles).add(cleFil));
  try {
    return await envoi();
  } finally {
    enVol.changer((cles) => {
      const suite = new Set(cles);
      suite.delete(cleFil);
      return suite;
    });
  }
}

export const useEnvoiEnCours = (cleFil: string): boolean => enVol.use((cles) => cles.has(cleFil));

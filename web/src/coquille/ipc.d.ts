// What the native window installs in the page before any of our scripts run.
export interface EvenementNatif<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface CentreEvenements {
  listen(nom: string, gestionnaire: (e: EvenementNatif) => void): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __QEL_IPC__?: CentreEvenements;
    // Test runs of the real window only (see delais.ts).
    __QEL_DELAIS_TEST__?: Readonly<Record<string, number>>;
    webkit?: {
      messageHandlers: {
        qel: { postMessage(message: { cmd: string; args: Record<string, unknown> | null }): Promise<unknown> };
      };
    };
  }
}

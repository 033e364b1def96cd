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
    webkit?: {
      messageHandlers: {
        qel: { postMessage(message: { cmd: string; args: Record<string, unknown> | null }): Promise<unknown> };
      };
    };
  }
}

import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './core';
import { listen } from './event';

afterEach(() => {
  delete window.webkit;
  delete window.__QEL_IPC__;
});

describe('shell modules', () => {
  it('posts the command with its arguments, or null without them', async () => {
    const postMessage = vi.fn(async () => 'réponse');
    window.webkit = { messageHandlers: { qel: { postMessage } } };
    expect(await invoke('etat_qel')).toBe('réponse');
    await invoke('lire_journal', { limite: 3 });
    expect(postMessage.mock.calls).toEqual([
      [{ cmd: 'etat_qel', args: null }],
      [{ cmd: 'lire_journal', args: { limite: 3 } }],
    ]);
  });

  it('rejects with the error text alone', async () => {
    window.webkit = {
      messageHandlers: { qel: { postMessage: async () => Promise.reject(new Error('Ce fichier n’est plus là.')) } },
    };
    await expect(invoke('ouvrir', { quoi: 'fichier', cible: '/x' })).rejects.toBe('Ce fichier n’est plus là.');
  });

  it('subscribes through the hub and ends with unlisten', async () => {
    const unlisten = vi.fn();
    const hub = { listen: vi.fn(() => 7), unlisten };
    window.__QEL_IPC__ = hub;
    const fin = await listen('qel://etat', () => {});
    expect(hub.listen).toHaveBeenCalledWith('qel://etat', expect.any(Function));
    fin();
    expect(unlisten).toHaveBeenCalledWith(7);
  });
});

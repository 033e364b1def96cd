// The shell's command call. Loaded on first use by the bridge only.
export async function invoke(cmd: string, args?: Record<string, unknown>) {
  const canal = window.webkit?.messageHandlers?.qel;
  if (!canal) throw 'Le canal des commandes est absent.';
  try {
    return await canal.postMessage({ cmd, args: args ?? null });
  } catch (e) {
    // The native side rejects with a plain message; hand the page its text alone.
    throw e instanceof Error ? e.message : e;
  }
}

// One polite live region for the page's short confirmations ("Copié"): a region per button would put thousands of
// out-of-flow elements in a long thread, which every scroll of it pays for.
let region: HTMLElement | null = null;
let minuterie: ReturnType<typeof setTimeout> | undefined;

export function annoncer(texte: string, dureeMs: number): void {
  if (typeof document === 'undefined') return;
  if (!region || !region.isConnected) {
    region = document.createElement('p');
    region.className = 'sr-only';
    region.setAttribute('role', 'status');
    document.body.append(region);
  }
  clearTimeout(minuterie);
  region.textContent = texte;
  const r = region;
  minuterie = setTimeout(() => {
    r.textContent = '';
  }, dureeMs);
}

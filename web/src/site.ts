// The project site, which the native side reaches with the same host.
export const HOTE_SITE = 'qel.mervale.fr';

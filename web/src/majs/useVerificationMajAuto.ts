import { useEffect } from 'preact/hooks';
import { useDepot } from '../depot';
import { verifierMajsMaintenant } from './etatMaj';

const PREMIERE = 8000;
const CHAQUE_JOUR = 24 * 60 * 60 * 1000;

// The automatic check: a few seconds after start (or after the setting is switched on), then once a day, each
// time with the snapshot of that moment.
export function useVerificationMajAuto(): void {
  const majAuto = useDepot((e) => e.reglages.majAuto);
  useEffect(() => {
    if (!majAuto) return;
    const verifier = () => void verifierMajsMaintenant();
    const une = setTimeout(verifier, PREMIERE);
    const jour = setInterval(verifier, CHAQUE_JOUR);
    return () => {
      clearTimeout(une);
      clearInterval(jour);
    };
  }, [majAuto]);
}

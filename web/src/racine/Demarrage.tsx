import { Logo } from '../composants';
import { GLISSER } from '../glisser';

// Also written into the page at build time (demarrage-statique.ts), rendered alone: it reads no store and has no
// effect, so that markup is what its first render gives.
export function Demarrage() {
  return (
    <div class="demarrage" {...GLISSER}>
      <Logo cle="symbol" hauteur={60} className="symbole" />
    </div>
  );
}

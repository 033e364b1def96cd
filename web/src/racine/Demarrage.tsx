import { Logo } from '../composants';
import { GLISSER } from '../glisser';

export function Demarrage() {
  return (
    <div class="demarrage" {...GLISSER}>
      <Logo cle="symbol" hauteur={60} className="symbole" />
    </div>
  );
}

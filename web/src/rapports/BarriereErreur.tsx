import './erreur.css';
import { Component, createRef, type ComponentChildren } from 'preact';
import { typo } from '../typo';
import { BoutonRapport } from './BoutonRapport';
import { signalerErreurInterface } from './rapports';

interface EtatBarriere {
  erreur: Error | null;
  enFile: boolean;
}

function enErreur(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

// Catches a rendering error of any screen: an error view in place of the interface, with a reload and, unless
// an automatic report already left, a report button.
export class BarriereErreur extends Component<{ children: ComponentChildren }, EtatBarriere> {
  state: EtatBarriere = { erreur: null, enFile: false };
  // The screen that replaces the interface takes the focus on its first action: the control that had it is gone.
  private recharger = createRef<HTMLButtonElement>();

  componentDidMount() {
    if (this.state.erreur) this.recharger.current?.focus();
  }

  componentDidUpdate(_: unknown, avant: EtatBarriere) {
    if (!avant.erreur && this.state.erreur) this.recharger.current?.focus();
  }

  static getDerivedStateFromError(e: unknown): Partial<EtatBarriere> {
    return { erreur: enErreur(e) };
  }

  componentDidCatch(e: unknown, info?: { componentStack?: string }) {
    const erreur = enErreur(e);
    const pile = `${erreur.stack ?? ''}\n${info?.componentStack ?? ''}`;
    signalerErreurInterface(erreur.message, pile)
      .then((enFile) => this.setState({ enFile }))
      .catch(() => {});
  }

  render() {
    const { erreur, enFile } = this.state;
    if (!erreur) return this.props.children;
    return (
      // The window's main area, as every screen has one: the error replaces the whole interface.
      <main class="erreur-interface">
        <div role="alert">
          <h1 class="t-titre1">{typo`Je suis désolé : l’affichage a rencontré une erreur.`}</h1>
          <p class="t-lead haut-10">
            {enFile
              ? typo`Rechargez la fenêtre pour reprendre. Un rapport d’erreur va partir, comme vous l’avez accepté.`
              : typo`Rechargez la fenêtre pour reprendre. Vous pouvez aussi envoyer un rapport : vous le relirez avant.`}
          </p>
          <div class="rangee-btn haut-24">
            <button type="button" class="btn principal" ref={this.recharger} onClick={() => window.location.reload()}>
              Recharger
            </button>
            {!enFile && (
              <BoutonRapport
                etape="autre"
                message={`Erreur de l’interface : ${erreur.message}`}
                className="btn secondaire"
              />
            )}
          </div>
        </div>
      </main>
    );
  }
}

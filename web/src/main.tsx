import { render } from 'preact';

function Provisoire() {
  return <main>Qel</main>;
}

render(<Provisoire />, document.getElementById('racine')!);

import { render } from 'preact';
import './styles/qel.css';
import './logo/qel-logo';
import { Application } from './racine/Application';

render(<Application />, document.getElementById('racine')!);

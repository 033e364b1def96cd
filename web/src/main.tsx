import { render } from 'preact';
import './styles/qel.css';
import './logo/qel-logo';
import { Application } from './racine/Application';
import { preparerAnnonces } from './commun/annonce';

// #racine already holds the splash, written into the page at build time: render takes its nodes over as they are.
preparerAnnonces();
render(<Application />, document.getElementById('racine')!);

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installerCanevasFactice } from './essais';
import { GrapheLentille, QelGraph, equipeInitiale, type ProprietesGrapheLentille } from './index';

const DEG = Math.PI / 180;
let racine: HTMLDivElement;

beforeAll(() => installerCanevasFactice());
afterEach(() => {
  act(() => render(null, racine));
  racine.remove();
});

function monter(p: ProprietesGrapheLentille) {
  racine = document.createElement('div');
  document.body.appendChild(racine);
  act(() => render(<GrapheLentille {...p} />, racine));
  return (q: Partial<ProprietesGrapheLentille>) => act(() => render(<GrapheLentille {...p} {...q} />, racine));
}

describe('GrapheLentille', () => {
  it('shows the initial team as six idle agents evenly spread', () => {
    monter({ noeuds: equipeInitiale });
    expect(QelGraph.instances).toHaveLength(1);
    const g = QelGraph.instances[0];
    expect(g.coreData?.id).toBe('qel');
    expect(g.actifs().map((n) => [n.label, n.state])).toEqual([
      ['Terminal', 'idle'],
      ['Web', 'idle'],
      ['Fichiers', 'idle'],
      ['Mémoire', 'idle'],
      ['Planning', 'idle'],
      ['Messages', 'idle'],
    ]);
    expect(g.actifs().map((n) => Math.round(n.targetAngle! / DEG))).toEqual([115, 165, 215, 265, 315, 365]);
    expect(g.opts).toMatchObject({ background: false, status: false, chevron: false, theme: 'lens', labels: 'auto' });
    expect(g.phase).toBe('rest');
    const canvas = racine.querySelector('.lentille > .graphe > canvas');
    expect(canvas?.getAttribute('aria-label')).toBe(
      'Qel est prêt. 6\u00A0agents sont disponibles\u00A0: Terminal, Web, Fichiers, Mémoire, Planning et Messages.',
    );
  });

  it('shows the core alone for an empty list', () => {
    monter({ noeuds: [] });
    const g = QelGraph.instances[0];
    expect(g.nodes).toEqual([]);
    expect(g.coreData?.id).toBe('qel');
  });

  it('replaces the picture when the variant changes, and passes other changes on', () => {
    const changer = monter({ noeuds: equipeInitiale, phase: 'rest' });
    const avant = QelGraph.instances[0];
    const canvasAvant = racine.querySelector('canvas');
    changer({ variante: 'bar' });
    expect(QelGraph.instances).toHaveLength(1);
    const apres = QelGraph.instances[0];
    expect(apres).not.toBe(avant);
    expect(apres.opts).toMatchObject({ variant: 'bar', chevron: true });
    expect(racine.querySelectorAll('canvas')).toHaveLength(1);
    expect(racine.querySelector('canvas')).not.toBe(canvasAvant);
    expect(racine.firstElementChild?.className).toBe('barre-activite');

    const phase = vi.spyOn(apres, 'setPhase');
    const noeuds = vi.spyOn(apres, 'setNodes');
    changer({ variante: 'bar', phase: 'executing', noeuds: [{ id: 'x', state: 'acting' }] });
    expect(phase).toHaveBeenCalledWith('executing');
    expect(noeuds).toHaveBeenCalledTimes(1);
    expect(apres.actifs().map((n) => n.id)).toEqual(['x']);
  });

  it('toggles the dark theme on the same picture', () => {
    const changer = monter({ noeuds: equipeInitiale });
    const g = QelGraph.instances[0];
    changer({ sombre: true });
    expect(QelGraph.instances[0]).toBe(g);
    expect(g.opts.theme).toBe('dark');
    expect(g.themeSombre()).toBe(true);
    changer({ sombre: false });
    expect(g.opts.theme).toBe('lens');
  });

  it('follows the system preference unless reduced motion is given', () => {
    const changer = monter({ noeuds: equipeInitiale });
    const g = QelGraph.instances[0];
    expect(g.opts.reducedMotion).toBeUndefined();
    expect(g.reduced).toBe(matchMedia('(prefers-reduced-motion: reduce)').matches);
    const options = vi.spyOn(g, 'setOptions');
    changer({ reduireAnimations: true, marge: { top: 10 } });
    expect(g.reduced).toBe(true);
    expect(options).toHaveBeenCalledWith({ labels: 'auto', inset: { top: 10 } });
    changer({ reduireAnimations: true, marge: { top: 10 } });
    expect(options).toHaveBeenCalledTimes(1);
  });

  it('is a focusable button announcing its description when it can be clicked', () => {
    const clic = vi.fn();
    monter({ noeuds: equipeInitiale, variante: 'bar', surClic: clic, description: 'Déplier la Lentille', hauteur: 56 });
    const bouton = racine.querySelector('button');
    expect(bouton).not.toBeNull();
    expect(bouton?.getAttribute('type')).toBe('button');
    expect(bouton?.getAttribute('aria-label')).toBe('Déplier la Lentille');
    expect(bouton?.className).toBe('barre-activite');
    expect(bouton?.style.height).toBe('56px');
    bouton?.focus();
    expect(document.activeElement).toBe(bouton);
    bouton?.click();
    expect(clic).toHaveBeenCalledTimes(1);
  });

  it('lays the page’s overlays over the picture', () => {
    monter({
      noeuds: [],
      statut: 'Prêt',
      actions: <button>×</button>,
      dessus: 'Bonjour',
      className: 'nuit',
      hauteur: '100%',
    });
    const panneau = racine.firstElementChild as HTMLElement;
    expect(panneau.tagName).toBe('DIV');
    expect(panneau.className).toBe('lentille nuit');
    expect(panneau.style.height).toBe('100%');
    expect([...panneau.children].map((e) => e.className)).toEqual([
      'graphe',
      'etat-lentille',
      'actions-lentille',
      'dessus',
    ]);
    expect(panneau.querySelector('.graphe')?.getAttribute('aria-label')).toBe(
      'La Lentille\u00A0: ce que fait Qel en ce moment',
    );
  });

  it('destroys its picture when it leaves', () => {
    monter({ noeuds: equipeInitiale });
    act(() => render(null, racine));
    expect(QelGraph.instances).toHaveLength(0);
  });
});

import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { modifierDepot } from '../depot';
import { bouton, cliquer, creerBanc, patienter, saisir, toasts } from '../test/banc';
import { etatQel, pontFactice, reglagesLus, type ReponsesFactices } from '../test/pontFactice';
import { typographier } from '../typo';
import type { CapacitesVoix, Reglages } from '../types';
import { BoutonLire } from './BoutonLire';
import { ControleLecture } from './ControleLecture';
import { arreterLecture, majLecture } from './lecture';
import { ligneVoixQel, ReglagesVoix } from './ReglagesVoix';
import { useLectureAuto } from '../conversations/useLectureAuto';
import type { Tache } from '../conversations/formes';
import { poserOuvertes, viderOuvertes } from '../test/conversationsFactices';
import { tacheFactice } from '../test/tacheFactice';
import { utiliserPont } from '../test/pontCourant';

class FauxEnonce {
  onend: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public text: string) {}
}
const dits: FauxEnonce[] = [];
const synthese = {
  speak: (e: FauxEnonce) => dits.push(e),
  cancel: vi.fn(),
  pause: vi.fn(),
  resume: vi.fn(),
  getVoices: () => [{ name: 'Amélie', lang: 'fr-FR', default: true }],
  addEventListener: vi.fn(),
  removeEventListener: vi.fn(),
};

const banc = creerBanc();
beforeEach(() => {
  dits.length = 0;
  vi.stubGlobal('speechSynthesis', synthese);
  vi.stubGlobal('SpeechSynthesisUtterance', FauxEnonce);
});
afterEach(() => {
  act(() => arreterLecture());
  banc.demonter();
  vi.unstubAllGlobals();
  viderOuvertes();
});
const h = () => banc.hote;
let serveur = 0;

// Each test its own connection label: the capabilities cache lives for the page.
async function montrer(
  contenu: preact.ComponentChildren,
  reponses: ReponsesFactices = {},
  reglages: Partial<Reglages> = {},
) {
  const etat = etatQel({
    connexion: { mode: 'direct', libelle: `serveur-${serveur++}`, nom: null, versionServeur: null, trousseau: true },
  });
  const pont = pontFactice({
    etat,
    reglages: reglagesLus(reglages),
    capacitesVoix: { qel: false, fournisseur: null, disponible: false },
    ...reponses,
  });
  utiliserPont(pont);
  await banc.monter(contenu);
  return pont;
}

describe('BoutonLire and ControleLecture', () => {
  it('follow the reading of their message', async () => {
    await montrer(
      <>
        <ControleLecture />
        <BoutonLire id="m1" texte="Bonjour **toi**." genre="reponse" />
        <BoutonLire id="m2" texte="Autre." genre="reponse" />
      </>,
      {},
      { voixSource: 'systeme' },
    );
    expect(h().querySelector('.controle-lecture')).toBeNull();
    const [lire1, lire2] = h().querySelectorAll<HTMLButtonElement>('[title="Lire à voix haute"]');
    await cliquer(lire1);
    expect(dits.map((d) => d.text)).toEqual(['Bonjour toi.']);
    const controle = h().querySelector('.controle-lecture')!;
    const libelle = () => controle.querySelector('.libelle-lecture')!.textContent;
    expect(controle.getAttribute('role')).toBe('status');
    expect(libelle()).toBe('Voix de l’ordinateur');
    expect(h().querySelectorAll('[title="Lire à voix haute"]')).toHaveLength(1);

    await cliquer(bouton(h().querySelector('.boutons-lecture')!, 'Mettre la lecture en pause'));
    expect(synthese.pause).toHaveBeenCalled();
    expect(libelle()).toBe('Lecture en pause');
    expect(h().querySelector('.bouton-lire.actif')!.getAttribute('title')).toBe('Reprendre');
    await cliquer(bouton(controle, 'Reprendre la lecture'));
    expect(synthese.resume).toHaveBeenCalled();

    // Another message's speaker stops this reading at once.
    await cliquer(lire2);
    expect(synthese.cancel).toHaveBeenCalled();
    expect(dits.map((d) => d.text)).toEqual(['Bonjour toi.', 'Autre.']);
    await cliquer(bouton(h(), 'Arrêter la lecture'));
    expect(h().querySelector('.controle-lecture')).toBeNull();
  });

  it('offer "Lire la suite" past the limit, and show the loading of Qel’s voice', async () => {
    await montrer(<BoutonLire id="m1" texte="x" genre="sortie" />);
    await act(() => majLecture({ id: 'm1', statut: 'arret', suite: 'Le reste.' }));
    const suite = h().querySelector<HTMLButtonElement>('.bouton-suite')!;
    expect(suite.textContent!.trim()).toBe('Lire la suite');
    await cliquer(suite);
    expect(dits.map((d) => d.text)).toEqual(['Le reste.']);

    await act(() => majLecture({ id: 'm1', statut: 'chargement', source: null }));
    expect(h().querySelector('.bouton-lire.actif .anneau.tourne')).not.toBeNull();
  });

  it('tell once in the page’s life why the computer’s voice replaces Qel’s', async () => {
    const pont = await montrer(
      <>
        <BoutonLire id="m1" texte="Un." genre="reponse" />
        <BoutonLire id="m2" texte="Deux." genre="reponse" />
      </>,
      {
        capacitesVoix: { qel: true, fournisseur: 'edge', disponible: false },
        synthetiserVoix: () => Promise.reject('Voix de Qel indisponible : pas de clé.'),
      },
    );
    for (const i of [0, 1]) {
      await cliquer(h().querySelectorAll<HTMLButtonElement>('.bouton-lire[title="Lire à voix haute"]')[i]);
      dits.at(-1)!.onend!();
      await patienter();
    }
    expect(pont.synthetiserVoix).toHaveBeenCalledTimes(2);
    expect(dits.map((d) => d.text)).toEqual(['Un.', 'Deux.']);
    expect(toasts(h())).toEqual([
      {
        texte: typographier('Voix de Qel indisponible : pas de clé. La voix de l’ordinateur la remplace.'),
        erreur: false,
      },
    ]);
  });
});

describe('ReglagesVoix', () => {
  it.each<[string, CapacitesVoix | null, boolean, string]>([
    ['unknown yet', null, false, 'Vérification…'],
    [
      'too old a Qel',
      { qel: false, fournisseur: null, disponible: false },
      false,
      'Pas avec ce Qel : il faut Qel 0.2.3 ou plus récent.',
    ],
    [
      'ready, on a server',
      { qel: true, fournisseur: 'elevenlabs', disponible: true },
      true,
      'ElevenLabs, sur votre serveur.',
    ],
    ['no provider named', { qel: true, fournisseur: null, disponible: true }, false, 'la voix réglée dans Qel.'],
    [
      'not ready',
      { qel: true, fournisseur: 'maison', disponible: false },
      false,
      'maison n’est pas prête : la voix de l’ordinateur la remplace.',
    ],
  ])('server voice line: %s', (_cas, capacites, distant, attendu) => {
    expect(ligneVoixQel(capacites, distant)).toBe(attendu);
  });

  it('shows both voices and writes the three settings', async () => {
    const pont = await montrer(<ReglagesVoix />, {
      capacitesVoix: { qel: true, fournisseur: 'piper', disponible: true },
    });
    const section = h().querySelector('section')!;
    expect(section.querySelector('h2')!.textContent).toBe('Voix');
    const lignes = [...section.querySelectorAll('.reglage')];
    expect(lignes[0].querySelector('.t-fort')!.textContent).toBe('Lecture avec la voix de Qel');
    expect(lignes[0].querySelector('.t-sub')!.textContent).toBe(
      typographier('Voix de Qel : Piper (sur la machine), sur votre serveur.') +
        typographier('Voix de l’ordinateur : Amélie (fr-FR).'),
    );
    expect(lignes[1].querySelector('.t-sub')!.textContent).toBe('1,0 ×');

    await cliquer(bouton(section, 'Ordinateur'));
    expect(bouton(section, 'Ordinateur').getAttribute('aria-checked')).toBe('true');
    expect(lignes[0].querySelector('.t-fort')!.textContent).toBe(typographier('Lecture avec la voix de l’ordinateur'));
    await saisir(section.querySelector<HTMLInputElement>('input[type="range"]')!, '1.3');
    expect(lignes[1].querySelector('.t-sub')!.textContent).toBe('1,3 ×');
    await cliquer(section.querySelector<HTMLInputElement>('input[role="switch"]')!);
    await patienter();
    expect(pont.ecrireReglages).toHaveBeenLastCalledWith(
      expect.objectContaining({ voixSource: 'systeme', voixVitesse: 1.3, voixAuto: true }),
    );

    await cliquer(bouton(section, 'Essayer'));
    expect(dits.map((d) => d.text)).toEqual(['Bonjour, je suis Qel. Voici la voix qui vous lira mes réponses.']);
  });
});

function LectureAuto() {
  useLectureAuto();
  return null;
}

describe('useLectureAuto', () => {
  const fil = {
    cle: [
      { type: 'qel', id: 'q1', texte: 'Ancienne.' },
      { type: 'qel', id: 'q2', texte: 'Nouvelle.' },
      { type: 'qel', id: 'q3', texte: 'Muette.' },
    ],
  };
  // Only the fields automatic reading looks at; the rest of a task does not matter here.
  const tache = (runId: string, statut: Tache['statut'], qelMsgId: string) =>
    tacheFactice({ runId, statut, cleFil: 'cle', qelMsgId });

  it('reads only the answers finished after the page opened, while the setting is on', async () => {
    poserOuvertes({ fils: fil as never, taches: [tache('r1', 'terminee', 'q1'), tache('r2', 'en-cours', 'q2')] });
    await montrer(<LectureAuto />, {}, { voixAuto: true });
    expect(dits).toHaveLength(0);
    await act(() => poserOuvertes({ taches: [tache('r2', 'terminee', 'q2')] }));
    expect(dits.map((d) => d.text)).toEqual(['Nouvelle.']);

    // Finished while the setting was off: never read later.
    await act(() => modifierDepot((e) => ({ ...e, reglages: { ...e.reglages, voixAuto: false } })));
    await act(() => poserOuvertes({ taches: [tache('r3', 'terminee', 'q3')] }));
    await act(() => modifierDepot((e) => ({ ...e, reglages: { ...e.reglages, voixAuto: true } })));
    await act(() => poserOuvertes({ taches: [tache('r4', 'echec', 'q3')] }));
    expect(dits.map((d) => d.text)).toEqual(['Nouvelle.']);
  });
});

import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bouton, cliquer, creerBanc, patienter, saisir } from '../test/banc';
import { etatQel, pontFactice, type PontFactice } from '../test/pontFactice';
import { BarriereErreur } from './BarriereErreur';
import { BoutonRapport } from './BoutonRapport';
import { libelleEtapeRapport, rapportAEnvoyer, type EtapeRapport, type Rapport } from './rapports';
import { utiliserPont } from '../test/pontCourant';

const banc = creerBanc();
afterEach(() => banc.demonter());
const hote = () => banc.hote;

function rapport(modif: Partial<Rapport> = {}): Rapport {
  return {
    source: 'qel-desktop',
    consentement: false,
    version: '0.1.5',
    systeme: {
      os: 'linux',
      version: 'Debian 12',
      arch: 'x86_64',
      detail: 'Qel Doveroz 0.1.5 · Qel 1.2.0 · passerelle prête',
    },
    etape: 'autre',
    message: '',
    journal: 'ligne 1\nligne 2',
    ...modif,
  };
}

async function ouvrir(pont: PontFactice, props: { etape?: EtapeRapport; message?: string; installeur?: boolean } = {}) {
  utiliserPont(pont);
  await banc.monter(
    <BoutonRapport etape={props.etape ?? 'autre'} message={props.message ?? ''} installeur={props.installeur} />,
  );
  await cliquer(bouton(hote(), 'Envoyer un rapport'));
}

const dialogue = () => hote().querySelector<HTMLElement>('[role="dialog"]');
const description = () => hote().querySelector<HTMLTextAreaElement>('#rapport-description')!;
const envoyer = () => hote().querySelector<HTMLButtonElement>('.dialogue-rapport .rangee-btn .btn.principal')!;

describe('rapports', () => {
  it('labels steps and derives the report to send', () => {
    expect(libelleEtapeRapport('mise-a-jour')).toBe('Mise à jour de Qel');
    expect(libelleEtapeRapport('interface')).toBe('');
    const r = rapportAEnvoyer(rapport({ contact: 'ancien' }), 'texte', '  a@b.fr ');
    expect(Object.keys(r)).toEqual([
      'source',
      'consentement',
      'version',
      'systeme',
      'etape',
      'message',
      'journal',
      'contact',
    ]);
    expect(r).toMatchObject({ consentement: true, message: 'texte', contact: 'a@b.fr' });
    expect('contact' in rapportAEnvoyer(rapport(), 't', '   ')).toBe(false);
  });
});

describe('DialogueRapport', () => {
  it('previews the report, cleans an e-mail address on the first click and sends on the second', async () => {
    const envoi = vi.fn(async () => ({ id: 'R-42' }));
    const pont = pontFactice({
      preparerRapport: rapport({ message: 'Qel ne démarre pas' }),
    });
    (pont as unknown as Record<string, unknown>).nettoyerTexte = vi.fn(async (t: string) =>
      t.replace('jean@exemple.fr', '<e-mail retiré>'),
    );
    (pont as unknown as Record<string, unknown>).envoyerRapport = envoi;
    await ouvrir(pont, { etape: 'passerelle', message: 'Qel ne démarre pas' });
    expect(pont.preparerRapport).toHaveBeenCalledWith('passerelle', 'Qel ne démarre pas');
    expect(dialogue()!.className).toBe('dialogue dialogue-rapport');
    expect(dialogue()!.getAttribute('aria-label')).toBe('Envoyer un rapport');
    expect([...hote().querySelectorAll('.lignes-rapport dd')].map((d) => d.textContent)).toEqual([
      'Démarrage de Qel',
      'Qel Doveroz 0.1.5 · Qel 1.2.0 · passerelle prête',
      'Debian 12 (x86_64)',
    ]);
    expect(hote().querySelector('.journal-rapport')!.textContent).toBe('ligne 1\nligne 2');
    expect(description().value).toBe('Qel ne démarre pas');
    expect(envoyer().textContent).toBe('Envoyer le rapport');

    await saisir(description() as unknown as HTMLInputElement, 'écrire à jean@exemple.fr');
    await saisir(hote().querySelector<HTMLInputElement>('#rapport-contact')!, '   ');
    await cliquer(envoyer());
    expect(envoi).not.toHaveBeenCalled();
    expect(description().value).toBe('écrire à <e-mail retiré>');
    expect(hote().querySelector('[role="status"]')!.textContent).toContain(
      'Des informations personnelles ont été retirées',
    );
    expect(document.activeElement).toBe(description());

    await cliquer(bouton(hote(), 'Voir le contenu exact'));
    const exact = JSON.parse(hote().querySelector('.contenu-exact')!.textContent!) as Rapport;
    expect(exact.consentement).toBe(true);
    expect('contact' in exact).toBe(false);

    await cliquer(envoyer());
    expect(envoi).toHaveBeenCalledTimes(1);
    expect(envoi.mock.calls[0]).toEqual([
      expect.objectContaining({ message: 'écrire à <e-mail retiré>', consentement: true, journal: 'ligne 1\nligne 2' }),
    ]);
    expect(dialogue()!.textContent).toContain('Merci, le rapport est envoyé.');
    expect(hote().querySelector('.reference-rapport')!.textContent).toBe('R-42');
    expect(document.activeElement?.textContent).toBe('Fermer');
    await cliquer(bouton(hote(), 'Fermer'));
    expect(dialogue()).toBeNull();
  });

  it('shows a sending failure and keeps what was typed', async () => {
    const pont = pontFactice({ preparerRapport: rapport({ message: 'm' }) });
    (pont as unknown as Record<string, unknown>).nettoyerTexte = vi.fn(async (t: string) => t);
    (pont as unknown as Record<string, unknown>).envoyerRapport = vi.fn(async () => {
      throw 'Le rapport est trop gros. Raccourcissez la description.';
    });
    await ouvrir(pont);
    await saisir(hote().querySelector<HTMLInputElement>('#rapport-contact')!, 'moi');
    await cliquer(envoyer());
    expect(hote().querySelector('[role="alert"] .corps')!.textContent).toBe(
      'Le rapport est trop gros. Raccourcissez la description.',
    );
    expect(hote().querySelector<HTMLInputElement>('#rapport-contact')!.value).toBe('moi');
    // The focus that the disabled button let fall comes back to it, now a way to try again.
    expect(envoyer().disabled).toBe(false);
    expect(envoyer().textContent).toBe('Réessayer');
    expect(document.activeElement).toBe(envoyer());
  });

  it('keeps the send button off with nothing to send, and on a preparation failure', async () => {
    await ouvrir(pontFactice({ preparerRapport: rapport({ journal: '  ' }) }));
    expect(hote().querySelector('.contenu-rapport')!.textContent).toContain('Aucun journal technique joint.');
    expect(envoyer().disabled).toBe(true);
    banc.demonter();

    const pont = pontFactice();
    (pont as unknown as Record<string, unknown>).preparerRapport = vi.fn(async () => {
      throw 'Préparation impossible.';
    });
    await ouvrir(pont);
    expect(hote().querySelector('[role="alert"] .corps')!.textContent).toBe('Préparation impossible.');
    expect(hote().querySelector('.contenu-rapport')!.textContent).toBe('Ce qui sera envoyé');
    expect(envoyer().disabled).toBe(true);
  });

  it('prefers the installer’s own report and falls back to a prepared one', async () => {
    const pont = pontFactice({ rapportInstalleur: rapport({ source: 'install.sh', version: '0.4.2', message: 'x' }) });
    await ouvrir(pont, { etape: 'installation', installeur: true });
    expect(pont.preparerRapport).not.toHaveBeenCalled();
    expect([...hote().querySelectorAll('.lignes-rapport dt')].map((d) => d.textContent)[1]).toBe('Installeur');
    expect(hote().querySelectorAll('.lignes-rapport dd')[1].textContent).toBe(
      'install.sh · Qel 0.4.2 · Qel Doveroz 0.1.5 · Qel 1.2.0 · passerelle prête',
    );
    banc.demonter();
    const vide = pontFactice({ rapportInstalleur: null, preparerRapport: rapport() });
    await ouvrir(vide, { etape: 'installation', installeur: true });
    expect(vide.preparerRapport).toHaveBeenCalledWith('installation', '');
  });

  it('sends with one click a cleaning the user has seen, not one that lands during the press', async () => {
    const envoi = vi.fn(async () => ({ id: 'R-7' }));
    const pont = pontFactice({ preparerRapport: rapport() });
    (pont as unknown as Record<string, unknown>).nettoyerTexte = vi.fn(async (t: string) =>
      t.replace('/home/alice', '~'),
    );
    (pont as unknown as Record<string, unknown>).envoyerRapport = envoi;
    const flou = () => act(() => void description().dispatchEvent(new Event('blur')));
    const appuyer = () => act(() => void envoyer().dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    await ouvrir(pont);

    // The press moves the focus: the blur's cleaning lands before the release, unseen.
    await saisir(description() as unknown as HTMLInputElement, '/home/alice/a');
    await appuyer();
    await flou();
    await patienter();
    await cliquer(envoyer());
    expect(envoi).not.toHaveBeenCalled();
    expect(hote().querySelector('[role="status"]')!.textContent).toContain('Relisez-la');

    // The field left earlier: the cleaned text was on screen before the press, one click sends.
    await saisir(description() as unknown as HTMLInputElement, '/home/alice/b');
    await flou();
    await patienter();
    expect(description().value).toBe('~/b');
    await appuyer();
    await cliquer(envoyer());
    expect(envoi).toHaveBeenCalledTimes(1);
    expect(envoi.mock.calls[0]).toEqual([expect.objectContaining({ message: '~/b' })]);
  });

  it('keeps what the user typed while a blur cleaning runs', async () => {
    let finir!: (t: string) => void;
    const pont = pontFactice({ preparerRapport: rapport() });
    (pont as unknown as Record<string, unknown>).nettoyerTexte = vi.fn(() => new Promise<string>((r) => (finir = r)));
    await ouvrir(pont);
    await saisir(description() as unknown as HTMLInputElement, '/home/alice/x');
    await act(() => {
      description().dispatchEvent(new Event('blur'));
    });
    await saisir(description() as unknown as HTMLInputElement, '/home/alice/x et plus');
    await act(async () => finir('~/x'));
    await patienter();
    expect(description().value).toBe('/home/alice/x et plus');
  });
});

function Casse(): never {
  throw new Error('rendu impossible');
}

describe('BarriereErreur', () => {
  async function monter(enFile: boolean) {
    const pont = pontFactice({
      etat: etatQel({ rapportsAutomatiques: enFile }),
      signalerErreurInterface: enFile,
      preparerRapport: rapport(),
    });
    utiliserPont(pont);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await banc.monter(
      <BarriereErreur>
        <Casse />
      </BarriereErreur>,
    );
    return pont;
  }

  it('reports the error and, once queued, offers no report button', async () => {
    const pont = await monter(true);
    expect(pont.signalerErreurInterface).toHaveBeenCalledWith('rendu impossible', expect.stringContaining('\n'));
    expect(hote().querySelector('main.erreur-interface > [role="alert"]')).not.toBeNull();
    expect(hote().textContent).toContain('Un rapport d’erreur va partir');
    expect(hote().querySelector('.erreur-interface')!.querySelectorAll('button').length).toBe(1);
    // The control that had the focus is gone with the interface: the screen's first action takes it.
    expect(document.activeElement).toBe(bouton(hote(), 'Recharger'));
  });

  it('offers a report of the error when nothing was queued', async () => {
    const pont = await monter(false);
    expect(hote().textContent).toContain('Vous pouvez aussi envoyer un rapport');
    await cliquer(bouton(hote(), 'Envoyer un rapport'));
    expect(pont.preparerRapport).toHaveBeenCalledWith('autre', 'Erreur de l’interface : rendu impossible');
  });
});

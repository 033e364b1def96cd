// The screens and states the gallery shows: what the bridge answers in each, and what a user does before the
// photograph. The data is fixed, so that two builds of the page can be compared pixel by pixel.
import type { Conversation, EtatQel, MessageConversation, Reglages } from '../src/commandes.gen';

type Reponse = unknown | 'jamais' | ((args: Record<string, unknown>) => unknown);

export interface Scene {
  reponses: Record<string, Reponse>;
  // What shows that the page has drawn the scene's state, before the gesture: the listed conversations unless said.
  pret?: string;
  // Run in the page once it shows its window: clicks and events, awaited before the photograph.
  geste?: (outils: Outils) => Promise<void>;
}

export interface Outils {
  attendre(selecteur: string): Promise<HTMLElement>;
  attendreTexte(selecteur: string, texte: string): Promise<HTMLElement>;
  cliquer(texte: string, selecteur?: string): Promise<void>;
  saisir(selecteur: string, texte: string): Promise<void>;
  touche(cle: string, options?: KeyboardEventInit): void;
  emettre(nom: string, charge: unknown): void;
}

const JOUR = 86400;
const T = Date.UTC(2026, 2, 14, 9, 30) / 1000;

function etatQel(modif: Partial<EtatQel> = {}): EtatQel {
  return {
    plateforme: 'linux',
    versionApp: '0.1.5',
    installe: true,
    installationIncomplete: null,
    versionQel: '1.2.0',
    lanceur: '/home/camille/.local/bin/qel',
    qelHome: '~/.qel',
    configure: true,
    modele: { fournisseur: 'openrouter', modele: 'modele-essai', baseUrl: null, cleRenseignee: true },
    modeAccords: 'manual',
    passerelle: { statut: 'prete', port: 8642, gereeParApp: true, message: null },
    premierLancement: false,
    installationPossible: true,
    raisonInstallationImpossible: null,
    rapportsAutomatiques: false,
    connexion: { mode: 'local', libelle: null, nom: null, versionServeur: null, trousseau: true },
    copieAbimee: null,
    generation: 1,
    ...modif,
  };
}

const reglages = (modif: Partial<Reglages> = {}): Reglages => ({
  theme: 'systeme',
  reduireAnimations: true,
  garderActif: false,
  notifications: true,
  parcoursTermine: true,
  voixSource: 'qel',
  voixVitesse: 1,
  voixAuto: false,
  majAuto: false,
  ...modif,
});

const conv = (id: string, titre: string, ilYa: number, modif: Partial<Conversation> = {}): Conversation => ({
  id,
  titre,
  apercu: `À propos de ${titre.toLowerCase()}`,
  debut: T - ilYa - 600,
  derniere: T - ilYa,
  messages: 6,
  source: 'desktop',
  epinglee: false,
  archivee: false,
  ...modif,
});

const CONVERSATIONS: Conversation[] = [
  conv('s-pain', 'Recette du pain', 300, { epinglee: true }),
  conv('s-velo', 'Réviser le vélo', 3 * 3600),
  conv('s-impots', 'Déclaration d’impôts', 2 * JOUR),
  conv('s-voyage', 'Voyage à Lisbonne', 9 * JOUR),
  conv('s-sans-titre', '', 40 * JOUR, { titre: null }),
];

const RICHE = [
  '## Pain de campagne',
  '',
  'Pour **un pain de 800 g**, comptez *une nuit* de pousse. Voir [la méthode](https://exemple.fr/pain).',
  '',
  '1. Mélanger 500 g de farine et 350 g d’eau.',
  '2. Ajouter le levain, puis le sel.',
  '   - pétrir dix minutes ;',
  '   - laisser reposer.',
  '',
  '> La pâte doit doubler de volume.',
  '',
  '| Étape | Durée |',
  '|---|---|',
  '| Autolyse | 30 min |',
  '| Pointage | 4 h |',
  '',
  '```python',
  'def hydratation(farine, eau):',
  '    return round(eau / farine * 100)',
  '```',
  '',
  'Le four à `250 °C`, puis 230 °C.',
].join('\n');

const MESSAGES: MessageConversation[] = [
  { role: 'user', contenu: 'Comment faire un pain de campagne ?', outil: null, horodatage: T - 900 },
  { role: 'tool', contenu: '', outil: 'web_search', horodatage: T - 890 },
  { role: 'assistant', contenu: RICHE, outil: null, horodatage: T - 880 },
  { role: 'user', contenu: 'Et sans levain ?', outil: null, horodatage: T - 400 },
  {
    role: 'assistant',
    contenu: 'Avec 5 g de levure fraîche, la pousse dure **deux heures**.',
    outil: null,
    horodatage: T - 390,
  },
];

const base = (modifEtat: Partial<EtatQel> = {}, modifReglages: Partial<Reglages> = {}): Record<string, Reponse> => ({
  etat_qel: etatQel(modifEtat),
  lire_reglages: reglages(modifReglages),
  lire_journal: [],
  lister_conversations: CONVERSATIONS,
  lister_archivees: [conv('s-vieux', 'Ancien projet', 60 * JOUR, { archivee: true })],
  lire_conversation: MESSAGES,
  capacites_conversations: { archivees: true, filtreTexte: true, recherche: true, export: true },
  capacites_voix: { qel: true, fournisseur: 'edge', disponible: true },
  verifier_maj_app: { actuelle: '0.1.5', disponible: null, notes: null, date: null, mode: 'aucune', message: null },
  verifier_mise_a_jour: {
    installee: '1.2.0',
    disponible: null,
    aJour: true,
    message: null,
    distant: false,
    bloquee: false,
  },
  modifier_conversation: (a: Record<string, unknown>) => ({ ...CONVERSATIONS[0], id: String(a.sessionId) }),
  rechercher_conversations: [
    {
      sessionId: 's-pain',
      titre: 'Recette du pain',
      extrait: 'la pâte doit **doubler** de volume',
      role: 'assistant',
      derniere: T - 300,
    },
    {
      sessionId: 's-velo',
      titre: 'Réviser le vélo',
      extrait: 'changer la chaîne du vélo',
      role: 'user',
      derniere: T - 3 * 3600,
    },
  ],
  verifier_espace: { suffisant: true, manque: 0, volumes: [] },
});

// A gateway that is not running stays so: its start answers the same state.
function arretee(passerelle: EtatQel['passerelle']): Record<string, Reponse> {
  const r = base({ passerelle });
  for (const c of ['demarrer_passerelle', 'redemarrer_passerelle', 'reconnecter_serveur']) r[c] = r.etat_qel;
  return r;
}

const JOURNAL = [
  { t: (T - 3600) * 1000, type: 'tache', titre: 'Recette du pain', detail: 'Qel a répondu.', etat: 'ok', runId: 'r0' },
  { t: (T - 1800) * 1000, type: 'accord', titre: 'rm -rf build/', detail: 'Refusé', etat: 'refuse' },
  { t: (T - 600) * 1000, type: 'passerelle', titre: 'Qel a démarré', detail: null, etat: 'ok' },
  { t: (T - 60) * 1000, type: 'erreur', titre: 'La tâche n’a pas abouti', detail: 'délai dépassé', etat: 'erreur' },
];

const ouvrirPremiere = async (o: Outils) => {
  await o.cliquer('Recette du pain', '.conv-item');
  await o.attendre('.fil pre, .fil table');
};

// A task that is running: the question sent, a text piece, a tool at work and an approval asked.
const tacheEnCours = async (o: Outils) => {
  await o.cliquer('Nouvelle conversation');
  await o.saisir('.compositeur textarea', 'Nettoie le dossier de construction');
  o.touche('Enter');
  await o.attendre('.conv-ligne[data-conv="s-neuve"]');
  await o.attendreTexte('.entete button', 'Arrêter');
  const run = { run_id: 'r1', generation: 1, timestamp: T };
  o.emettre('qel://evenement', { ...run, event: 'message.delta', delta: 'Je regarde le dossier ' });
  o.emettre('qel://evenement', { ...run, event: 'tool.started', tool: 'terminal', preview: 'du -sh build/' });
  o.emettre('qel://evenement', {
    ...run,
    event: 'approval.request',
    command: 'rm -rf build/',
    description: 'Supprimer le dossier de construction',
    reason: 'commande destructrice',
    choices: ['once', 'session', 'always', 'deny'],
    request_id: 'a1',
  });
  await o.attendreTexte('.fil', 'Je veux exécuter cette commande');
};

export const SCENES: Record<string, Scene> = {
  demarrage: { reponses: { ...base(), etat_qel: 'jamais' }, pret: '.demarrage' },
  'parcours-bienvenue': { reponses: base({}, { parcoursTermine: false }), pret: '.parcours' },
  'parcours-ou': {
    reponses: base({}, { parcoursTermine: false }),
    pret: '.parcours',
    geste: async (o) => o.cliquer('', '.btn.lin.grand'),
  },
  'parcours-rapports': { reponses: base({ rapportsAutomatiques: null, configure: false }), pret: '.parcours' },
  'parcours-installation': {
    reponses: base({ installe: false, configure: false, versionQel: null }),
    pret: '.parcours',
  },
  'parcours-modele': { reponses: base({ configure: false }), pret: '.parcours' },
  conversation: { reponses: base(), geste: ouvrirPremiere },
  'conversation-vide': { reponses: base() },
  'conversation-tache': {
    reponses: { ...base(), envoyer_message: { runId: 'r1', sessionId: 's-neuve', generation: 1 } },
    geste: tacheEnCours,
  },
  'passerelle-arretee': {
    reponses: arretee({ statut: 'arretee', port: 8642, gereeParApp: true, message: null }),
    pret: '.laterale',
  },
  'passerelle-erreur': {
    reponses: arretee({ statut: 'erreur', port: 8642, gereeParApp: true, message: 'Le port 8642 est déjà pris.' }),
    pret: '.laterale',
  },
  'menu-conversation': {
    reponses: base(),
    geste: async (o) => {
      await o.cliquer('', '.conv-ligne[data-conv="s-velo"] .menu-conv-btn');
      await o.attendre('.menu-conv [role="menuitem"]');
    },
  },
  suppression: {
    reponses: base(),
    geste: async (o) => {
      await o.cliquer('', '.conv-ligne[data-conv="s-velo"] .menu-conv-btn');
      await o.cliquer('Supprimer', '.menu-conv [role="menuitem"]');
    },
  },
  raccourcis: { reponses: base(), geste: async (o) => o.touche('?', { ctrlKey: true }) },
  recherche: {
    reponses: base(),
    geste: async (o) => {
      o.touche('k', { ctrlKey: true });
      await o.saisir('input[type="search"]', 'pain');
    },
  },
  lentille: { reponses: base(), geste: async (o) => o.cliquer('Lentille', '.nav-item') },
  accords: {
    reponses: { ...base(), envoyer_message: { runId: 'r1', sessionId: 's-neuve', generation: 1 } },
    geste: async (o) => {
      await tacheEnCours(o);
      await o.cliquer('Accords', '.nav-item');
    },
  },
  journal: { reponses: { ...base(), lire_journal: JOURNAL }, geste: async (o) => o.cliquer('Journal', '.nav-item') },
  reglages: { reponses: base(), geste: async (o) => o.cliquer('Réglages', '.nav-item') },
  'reglages-serveur': {
    reponses: base({
      connexion: { mode: 'ssh', libelle: 'camille@atelier', nom: 'atelier', versionServeur: '1.2.0', trousseau: true },
      passerelle: { statut: 'externe', port: 8642, gereeParApp: false, message: null },
    }),
    geste: async (o) => o.cliquer('Réglages', '.nav-item'),
  },
  'maj-disponible': {
    reponses: {
      ...base({}, { majAuto: true }),
      verifier_maj_app: {
        actuelle: '0.1.5',
        disponible: '0.2.0',
        notes: 'Corrections et nouvelle lentille.',
        date: '2026-03-10',
        mode: 'paquet',
        message: null,
      },
    },
  },
  'copie-abimee': {
    reponses: base({ copieAbimee: 'La copie de Qel est abîmée : un fichier manque.' }),
    pret: '.laterale',
  },
};

// How the assistant's tools are named and grouped for the user.

export interface FamilleOutil {
  id: string;
  libelle: string;
  icone: string;
}

// Tried in order on the lower-case name: the first two only at its start, the others anywhere.
export const famillesOutils: readonly (FamilleOutil & { motif: RegExp })[] = [
  {
    motif: /^(terminal|process|execute_code|shell|bash|run_command)/,
    id: 'terminal',
    libelle: 'Terminal',
    icone: 'square-terminal',
  },
  { motif: /^(web_|browser|search_web|fetch|http|url)/, id: 'web', libelle: 'Web', icone: 'globe' },
  {
    motif: /(file|patch|read|write|edit|search_files|list_dir|glob|grep)/,
    id: 'fichiers',
    libelle: 'Fichiers',
    icone: 'file-text',
  },
  { motif: /(memory|session_search|recall|todo)/, id: 'memoire', libelle: 'Mémoire', icone: 'database' },
  { motif: /(skill)/, id: 'competences', libelle: 'Compétences', icone: 'book-open' },
  { motif: /(cron|schedule|reminder)/, id: 'planning', libelle: 'Planning', icone: 'calendar-clock' },
  { motif: /(send_message|email|mail|messag|notify)/, id: 'messages', libelle: 'Messages', icone: 'mail' },
  { motif: /(image|vision|screenshot|tts|audio|voice)/, id: 'medias', libelle: 'Médias', icone: 'image' },
  { motif: /(computer|desktop|mouse|keyboard)/, id: 'ordinateur', libelle: 'Ordinateur', icone: 'monitor' },
];

const AUTRES: FamilleOutil = { id: 'outils', libelle: 'Outils', icone: 'wrench' };

export function familleOutil(nom: string | null | undefined): FamilleOutil {
  const bas = (nom ?? '').toLowerCase();
  const trouvee = famillesOutils.find((f) => f.motif.test(bas));
  return trouvee ? { id: trouvee.id, libelle: trouvee.libelle, icone: trouvee.icone } : AUTRES;
}

const NOMS: Readonly<Record<string, string>> = {
  terminal: 'Terminal',
  process: 'Processus',
  execute_code: 'Exécution de code',
  web_search: 'Recherche web',
  web_extract: 'Lecture d’une page web',
  read_file: 'Lecture d’un fichier',
  write_file: 'Écriture d’un fichier',
  patch: 'Modification d’un fichier',
  search_files: 'Recherche de fichiers',
  memory: 'Mémoire',
  clarify: 'Question',
  session_search: 'Recherche dans les conversations',
  delegate_task: 'Délégation',
  todo: 'Liste de tâches',
  skill_view: 'Compétence',
  skills_list: 'Compétences',
  cronjob: 'Tâche planifiée',
  send_message: 'Envoi d’un message',
  vision_analyze: 'Analyse d’image',
  image_generate: 'Création d’image',
  text_to_speech: 'Synthèse vocale',
  browser_navigate: 'Navigateur',
};

export function nomOutil(nom: string | null | undefined): string {
  const bas = (nom ?? '').toLowerCase();
  if (Object.hasOwn(NOMS, bas)) return NOMS[bas];
  if (bas.startsWith('browser_')) return 'Navigateur';
  if (bas.startsWith('mcp_')) return `Extension ${bas.slice(4).replace(/_/g, ' ')}`;
  const espace = bas.replace(/_/g, ' ');
  return espace.charAt(0).toUpperCase() + espace.slice(1);
}

// The model providers offered on the model screen, and how a saved provider is named.
import type { Fournisseur } from '../types';

export interface FournisseurModele {
  id: Fournisseur;
  nom: string;
  recommande: boolean;
  local: boolean;
  description: string;
  baseUrl: string | null;
  baseUrlModifiable: boolean;
  cleRequise: boolean;
  prefixeCle: string | null;
  lienCle: string | null;
  suggestions: readonly string[];
  prefere: readonly string[];
}

export const fournisseursModele: readonly FournisseurModele[] = [
  {
    id: 'openrouter',
    nom: 'OpenRouter',
    recommande: true,
    local: false,
    description: 'Une seule clé pour les principaux modèles du marché.',
    baseUrl: 'https://openrouter.ai/api/v1',
    baseUrlModifiable: false,
    cleRequise: true,
    prefixeCle: 'sk-or-v1-',
    lienCle: 'https://openrouter.ai/keys',
    suggestions: [],
    prefere: ['anthropic/claude-sonnet', 'openai/gpt-5', 'google/gemini'],
  },
  {
    id: 'anthropic',
    nom: 'Anthropic',
    recommande: false,
    local: false,
    description: 'Les modèles Claude, directement.',
    baseUrl: 'https://api.anthropic.com',
    baseUrlModifiable: false,
    cleRequise: true,
    prefixeCle: 'sk-ant-',
    lienCle: 'https://console.anthropic.com/settings/keys',
    suggestions: [],
    prefere: ['claude-sonnet', 'claude-opus'],
  },
  {
    id: 'openai-api',
    nom: 'OpenAI',
    recommande: false,
    local: false,
    description: 'Les modèles GPT, directement.',
    baseUrl: 'https://api.openai.com/v1',
    baseUrlModifiable: false,
    cleRequise: true,
    prefixeCle: 'sk-',
    lienCle: 'https://platform.openai.com/api-keys',
    suggestions: [],
    prefere: ['gpt-5', 'gpt-4.1'],
  },
  {
    id: 'custom',
    nom: 'Mistral AI',
    recommande: false,
    local: false,
    description: 'Un acteur français, modèles hébergés en Europe.',
    baseUrl: 'https://api.mistral.ai/v1',
    baseUrlModifiable: false,
    cleRequise: true,
    prefixeCle: null,
    lienCle: 'https://console.mistral.ai/api-keys',
    suggestions: ['mistral-large-latest', 'mistral-medium-latest'],
    prefere: ['mistral-large', 'mistral-medium'],
  },
  {
    id: 'gemini',
    nom: 'Google Gemini',
    recommande: false,
    local: false,
    description: 'Les modèles Gemini de Google AI Studio.',
    baseUrl: 'https://generativelanguage.googleapis.com/v1beta',
    baseUrlModifiable: false,
    cleRequise: true,
    prefixeCle: null,
    lienCle: 'https://aistudio.google.com/apikey',
    suggestions: [],
    prefere: ['gemini-2.5-pro', 'gemini-2.5-flash', 'gemini'],
  },
  {
    id: 'deepseek',
    nom: 'DeepSeek',
    recommande: false,
    local: false,
    description: 'Des modèles performants à bas coût.',
    baseUrl: 'https://api.deepseek.com/v1',
    baseUrlModifiable: false,
    cleRequise: true,
    prefixeCle: null,
    lienCle: 'https://platform.deepseek.com/api_keys',
    suggestions: ['deepseek-chat'],
    prefere: ['deepseek-chat'],
  },
  {
    id: 'custom',
    nom: 'Sur cet ordinateur',
    recommande: false,
    local: true,
    description: 'Ollama ou LM Studio : rien ne sort de votre machine.',
    baseUrl: 'http://127.0.0.1:11434/v1',
    baseUrlModifiable: true,
    cleRequise: false,
    prefixeCle: null,
    lienCle: null,
    suggestions: [],
    prefere: ['qwen', 'llama', 'mistral', 'gemma'],
  },
  {
    id: 'custom',
    nom: 'Autre service compatible',
    recommande: false,
    local: false,
    description: 'Toute adresse compatible avec l’API d’OpenAI.',
    baseUrl: null,
    baseUrlModifiable: true,
    cleRequise: false,
    prefixeCle: null,
    lienCle: null,
    suggestions: [],
    prefere: [],
  },
];

// Several cards share the id "custom": the name tells them apart.
export const cleFournisseur = (f: FournisseurModele) => `${f.id}:${f.nom}`;

export function modelePrefere(f: FournisseurModele, liste: readonly string[]): string {
  for (const mot of f.prefere) {
    const trouve = liste.find((id) => id.toLowerCase().includes(mot));
    if (trouve !== undefined) return trouve;
  }
  return liste[0] ?? f.suggestions[0] ?? '';
}

const NOMS: Readonly<Partial<Record<Fournisseur, string>>> = {
  openrouter: 'OpenRouter',
  anthropic: 'Anthropic',
  'openai-api': 'OpenAI',
  gemini: 'Google Gemini',
  deepseek: 'DeepSeek',
  lmstudio: 'LM Studio',
};

const DOMAINE_MISTRAL = 'api.mistral.ai';

export function nomFournisseur(fournisseur: Fournisseur, baseUrl: string | null): string {
  const nom = NOMS[fournisseur];
  if (nom) return nom;
  if (baseUrl?.includes(DOMAINE_MISTRAL)) return 'Mistral AI';
  if (baseUrl?.includes('127.0.0.1') || baseUrl?.includes('localhost')) return 'Sur cet ordinateur';
  return baseUrl || fournisseur;
}

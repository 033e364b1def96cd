#pragma once
// The application context: what the window shell is told about the application at build time (identity,
// its one window, the page's security policy and permissions, the updater's settings, the icons).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/erreur.h"

namespace qel::coquille {

inline constexpr const char* FICHIER_CONFIGURATION = "shell-config/application.json";

struct Couleur {
  double r = 0, g = 0, b = 0, a = 1;
};

struct ConfigFenetre {
  std::string label;
  bool creee_au_demarrage = false;
  std::string page = "index.html";
  std::string titre;
  int largeur = 800, hauteur = 600;
  int largeur_min = 0, hauteur_min = 0;
  bool centree = true;
  Couleur fond;
  bool deposer_fichiers = true;
  bool decorations = true;
};

struct ConfigMaj {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string mode_installation_windows;
};

struct Contexte {
  std::string nom_produit;
  std::string executable;
  std::string version;
  std::string identifiant;
  std::string description;
  std::vector<std::string> auteurs;
  std::vector<ConfigFenetre> fenetres;
  std::string csp;                       // the Content-Security-Policy header of HTML answers
  std::vector<std::string> permissions;  // of the window "principale", sets expanded
  ConfigMaj maj;
  std::vector<std::string> icones;
  std::span<const unsigned char> icone_rgba;  // 32 × 32 × 4
  std::string serveur_developpement;
};

// Reads the two configuration files; a value that does not parse (version, address, colour, sizes) fails.
Resultat<Contexte> analyser_contexte(std::string_view application_json, std::string_view permissions_json);

// The context of the embedded files, produced on a thread of its own with an 8 MiB stack.
Resultat<Contexte> produire_contexte();

// The first window entry with this label.
const ConfigFenetre* fenetre_par_label(const Contexte& c, std::string_view label);

Resultat<Couleur> analyser_couleur(std::string_view texte);

}  // namespace qel::coquille

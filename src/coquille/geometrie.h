#pragma once
// Window geometry kept between runs in ".window-state.json" of the per-user configuration folder, one entry
// per window label, with the six state flags and the page's zoom level.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/erreur.h"

namespace qel::coquille {

namespace fs = std::filesystem;

struct EtatFenetre {
  int largeur = 0, hauteur = 0;  // inner size of the window when it was last neither maximized nor full screen
  int x = 0, y = 0;              // its position then
  int prev_x = 0, prev_y = 0;    // the position before the last move
  bool maximisee = false;
  bool visible = true;
  bool decoree = true;
  bool plein_ecran = false;
  double zoom = 1.0;  // the web view's zoom level (1 is 100 %), within the zoom's bounds
};

// $XDG_CONFIG_HOME (else ~/.config) / <identifier> / .window-state.json
fs::path fichier_etat_fenetres(std::string_view identifiant);

// A missing, unreadable or malformed file (or entry) gives nothing.
std::optional<EtatFenetre> lire_etat_fenetre(const fs::path& fichier, std::string_view label);
// Replaces this label's entry and keeps the others, through a temporary file and a rename.
Vide ecrire_etat_fenetre(const fs::path& fichier, std::string_view label, const EtatFenetre& etat);

}  // namespace qel::coquille

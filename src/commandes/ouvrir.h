#pragma once
// What the page may hand to the desktop: web links, the application's folders, the project site, and the
// exports in the download folder.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/erreur.h"

namespace qel::commandes {

// The environment as the download folder's rules read it; injectable for tests.
struct SourcesTelechargements {
  std::optional<std::string> home;             // HOME, else the account database's home folder
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
  std::filesystem::path temporaire;

  static SourcesTelechargements du_processus();
};

// DOWNLOAD of user-dirs.dirs in the user's configuration folder; else the home folder; else the temporary
// folder.
std::filesystem::path dossier_telechargements(const SourcesTelechargements& s);

// The canonical path of `cible` when it names an existing regular file that lies, once `..` and symbolic
// links are resolved, inside the download folder; else the refusal "Ce fichier n’est plus là.".
Resultat<std::filesystem::path> fichier_telecharge(const std::filesystem::path& telechargements,
                                                   const std::string& cible);

}  // namespace qel::commandes

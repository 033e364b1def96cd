#pragma once
// The user's download folder: where exports are written and the only place whose files the page may reveal. One
// rule for both, so that a file just exported is always one the opener accepts.
#include <filesystem>
#include <optional>
#include <string>

namespace qel {

// The environment as the download folder's rules read it; injectable for tests.
struct SourcesTelechargements {
  std::optional<std::string> home;             // HOME, else the account database's home folder
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
  std::filesystem::path temporaire;

  static SourcesTelechargements du_processus();
};

// DOWNLOAD of user-dirs.dirs in the user's configuration folder ("$HOME/…" expanded); else the home folder; else
// the temporary folder. Reads a file: call it off the runtime's threads.
std::filesystem::path dossier_telechargements(const SourcesTelechargements& s);
inline std::filesystem::path dossier_telechargements() {
  return dossier_telechargements(SourcesTelechargements::du_processus());
}

}  // namespace qel

#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qel {

namespace fs = std::filesystem;

// The five folders and files the program works with; computed once at start-up, never changed.
struct Chemins {
  fs::path home;
  fs::path qel_home;
  fs::path prefixe;
  fs::path lanceur;
  fs::path dossier_app;
};

inline constexpr const char* IDENTIFIANT_APP = "fr.mervale.qel";

// The environment as the path rules read it; injectable for tests.
struct SourcesChemins {
  std::optional<std::string> home;           // HOME
  std::optional<std::string> home_compte;    // the account database's home folder
  std::optional<std::string> qel_home;       // QEL_HOME
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  fs::path temporaire;                       // the system's temporary folder

  static SourcesChemins du_processus();
};

// The per-user data folder of the application, or the private fallback under the temporary folder.
fs::path dossier_donnees_app(const SourcesChemins& s);
fs::path dossier_home(const SourcesChemins& s);
fs::path dossier_qel_home(const SourcesChemins& s, const fs::path& home);
// The first "# qel-prefixe:" line of the launcher naming an absolute path, else home/.local/share/qel.
fs::path prefixe_installation(const fs::path& lanceur, const fs::path& home);

// The five paths, in the start-up order; `dossier_app` when given is the folder already created.
Chemins calculer_chemins(const SourcesChemins& s, std::optional<fs::path> dossier_app = std::nullopt);

// Creates the data folder (and its parents); failures are left for later writes to report. The fallback
// under the shared temporary folder must be ours and private: when another account owns it, a per-user
// name is used instead.
void creer_dossier_app(fs::path& dossier, const SourcesChemins& s);

// Text for the user of a path that may not be valid UTF-8.
std::string texte_chemin(const fs::path& p);

}  // namespace qel

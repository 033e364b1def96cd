#pragma once
// What the installer prints: its lines read from both pipes, its progress marks recognised, every line
// written to installation.log and pushed to the page as "qel://installation", and the closing line and final
// event of each installation.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/contrat_page.h"
#include "lib/contrat_types.h"
#include "lib/runtime.h"

namespace qel::installation {

namespace fs = std::filesystem;

inline constexpr const char* FICHIER_JOURNAL_INSTALLATION = "installation.log";

// The payload of "qel://installation", a record of the page's contract. In the final event of a failure:
// `annulee`, the user cancelled it; `siteInjoignable`, the project site could not be reached (so a report to it
// cannot go either).
using qel::EvenementInstallation;

// Replaces the process-wide open installation.log (none: lines are dropped until the next installation).
void remplacer_fichier_installation(std::FILE* fichier);
// Appends one line and a line feed to the open log; nothing when none is open.
void journaliser_installation(std::string_view ligne);
void emettre_installation(const EvenementInstallation& e);
// The line (when given) to the log, then the event of a step or of a line.
void signaler_etape(EtapeInstallateur etape, StatutEtape statut, std::optional<std::string_view> ligne);
// The closing line ("=== installation terminée ===" or "=== échec : " and the message) and the final event.
void terminer_installation(bool reussi, const std::optional<std::string>& message, bool espace_insuffisant,
                           std::optional<RapportInstalleur> rapport_installeur, bool annulee = false,
                           bool site_injoignable = false);

// The step and status a line of the installer's standard output announces.
struct Classement {
  EtapeInstallateur etape;
  StatutEtape statut;
  bool operator==(const Classement&) const = default;
};
Classement classer_ligne_sortie(std::string_view ligne);

// Cuts a byte stream into lines at each line feed (a carriage return before it is dropped); every line comes
// out as UTF-8, invalid bytes replaced, so that no stray byte stops the reading.
class DecoupeurLignes {
 public:
  std::vector<std::string> ajouter(std::string_view octets);
  // The last line when the stream did not end with a line feed.
  std::optional<std::string> finir();

 private:
  std::string reste_;
};

// The installer's error-output lines, shared by its reader and the failure analysis.
using LignesErreurs = std::shared_ptr<Verrouille<std::vector<std::string>>>;

// One pipe read on a strand of its own until its end, or until `fermer` closes it.
class LecteurTube : public std::enable_shared_from_this<LecteurTube> {
 public:
  static std::shared_ptr<LecteurTube> creer(int fd);
  // The standard-output reader (progress marks) or the error-output reader (info lines kept for analysis).
  void lire_sortie_installeur();
  void lire_erreurs_installeur(LignesErreurs lignes_erreurs);
  // True when the reader ended within the duration.
  awaitable<bool> attendre_fin(std::chrono::steady_clock::duration limite);
  // Closes the pipe: a pending read ends at once, and so does the reader.
  void fermer();

 private:
  explicit LecteurTube(int fd);
  awaitable<void> boucle(LignesErreurs lignes, bool erreurs);
  asio::strand<asio::io_context::executor_type> brin_;
  asio::posix::stream_descriptor tube_;
  Signal fini_{true};
};

}  // namespace qel::installation

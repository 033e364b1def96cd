#pragma once
// The user-visible history of what the assistant and the user did: journal.jsonl in the data folder, one
// compact JSON value per line, appended by the page and read back when it starts.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::journal {

inline constexpr const char* FICHIER_JOURNAL = "journal.jsonl";
// Past this size (bytes) an append trims the file to its last lines: at most LIGNES_GARDEES_JOURNAL of them
// and TAILLE_GARDEE_JOURNAL bytes, half the bound, so that a trim is followed by many appends before the next.
inline constexpr uint64_t TAILLE_MAX_JOURNAL = 4'000'000;
inline constexpr uint64_t TAILLE_GARDEE_JOURNAL = TAILLE_MAX_JOURNAL / 2;
inline constexpr size_t LIGNES_GARDEES_JOURNAL = 5000;
inline constexpr uint32_t LECTURE_MAX_JOURNAL = 5000;
// The longest line of an entry, in bytes (without the line feed). A longer entry is kept with its longest
// texts cut and ended with MARQUE_COUPE_JOURNAL; one that has no text left to cut is refused.
inline constexpr size_t TAILLE_MAX_ENTREE_JOURNAL = 64 * 1024;
inline constexpr const char* MARQUE_COUPE_JOURNAL = "… [coupé]";

// Appends one entry (keys sorted, one line), on a line of its own even after a torn last line; a failed write
// is cut back. Appends, trims and reads are serialised with each other, and appends and trims with those of
// other processes (journal.jsonl.verrou); the trim writes a temporary file and renames it, so the journal is
// never seen empty or half-written.
Vide ajouter_au_journal(const std::filesystem::path& dossier_app, const nlohmann::json& entree);

// The entry's line as it is stored: compact, keys sorted, and within TAILLE_MAX_ENTREE_JOURNAL unless no text
// is left to cut.
std::string ligne_bornee_journal(const nlohmann::json& entree);

// The newest entries, oldest first, at most min(limite, 5000) lines counted (blank lines are not counted,
// lines that are not JSON are counted and dropped). Never fails.
nlohmann::json lire_le_journal(const std::filesystem::path& dossier_app, uint32_t limite);

// The journal of one data folder as the page's commands use it: appends queued one at a time, reads on the
// blocking pool.
class FichierJournal {
 public:
  explicit FichierJournal(std::filesystem::path dossier_app) : dossier_app_(std::move(dossier_app)) {}

  awaitable<Vide> ajouter(nlohmann::json entree);
  awaitable<nlohmann::json> lire(uint32_t limite) const;

 private:
  const std::filesystem::path dossier_app_;
  // Appends wait here rather than on the file lock, so a burst of them holds one blocking thread, not many.
  VerrouAsync ajouts_;
};

}  // namespace qel::journal

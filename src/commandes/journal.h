#pragma once
// The user-visible history of what the assistant and the user did: journal.jsonl in the data folder, one
// compact JSON value per line, appended by the page and read back when it starts.
#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "lib/erreur.h"

namespace qel::commandes {

inline constexpr const char* FICHIER_JOURNAL = "journal.jsonl";
// Past this size (bytes) an append trims the file to its last lines.
inline constexpr uint64_t TAILLE_MAX_JOURNAL = 4'000'000;
inline constexpr size_t LIGNES_GARDEES_JOURNAL = 5000;
inline constexpr uint32_t LECTURE_MAX_JOURNAL = 5000;

// Appends one entry (keys sorted, one line). Appends, trims and reads are serialised with each other; the
// trim goes through journal.jsonl.tmp and a rename, so the journal is never seen empty or half-written.
Vide ajouter_au_journal(const std::filesystem::path& dossier_app, const nlohmann::json& entree);

// The newest entries, oldest first, at most min(limite, 5000) lines counted (blank lines are not counted,
// lines that are not JSON are counted and dropped). Never fails.
nlohmann::json lire_le_journal(const std::filesystem::path& dossier_app, uint32_t limite);

}  // namespace qel::commandes

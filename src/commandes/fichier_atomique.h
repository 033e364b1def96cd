#pragma once
// Whole-file reads and crash-safe replacements of small state files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/erreur.h"

namespace qel::commandes {

// The whole content, or the system's error when the file is missing or cannot be read.
Resultat<std::string> lire_fichier(const std::filesystem::path& chemin);

// Writes `contenu` to `temporaire` (created or truncated, mode 0666 before the umask), flushes it to disk,
// renames it onto `chemin` and flushes the folder. On failure the temporary file is removed and `chemin`
// keeps its previous content. Callers serialise writers that share a temporary name.
Vide remplacer_fichier(const std::filesystem::path& chemin, const std::filesystem::path& temporaire,
                       std::string_view contenu);

// Creates a folder and its parents (mode 0777 before the umask).
Vide creer_dossiers(const std::filesystem::path& dossier);

}  // namespace qel::commandes

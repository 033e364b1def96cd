#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qel::config {

// A small file read whole. Only regular files are read (a FIFO or a device named like a configuration file
// must not block the caller); `erreur` is the errno of the failure, ENOENT for a missing file.
struct LectureFichier {
  std::optional<std::string> contenu;
  int erreur = 0;
};
LectureFichier lire_fichier(const std::filesystem::path& chemin);

}  // namespace qel::config

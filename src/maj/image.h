#pragma once
// The self-contained image this process runs from, and its replacement.
#include <filesystem>
#include <string_view>

#include "lib/erreur.h"

namespace qel::maj {

struct EnvironnementImage {
  const char* appimage = nullptr;    // APPIMAGE
  const char* appdir = nullptr;      // APPDIR, the image's mount
  std::filesystem::path executable;  // the running program
  static EnvironnementImage du_processus();
};

// The image file to replace: APPIMAGE must name, by an absolute path, a regular writable file (not a link), and
// the running program must lie inside APPDIR. APPIMAGE is inherited by children: without the second check a
// copy started from another self-contained application would overwrite that application.
Resultat<std::filesystem::path> image_a_remplacer(const EnvironnementImage& env);

// Writes the new image beside the old one, flushes it, makes it executable and renames it over the old one; on
// failure the old image is untouched and the temporary file removed.
Vide remplacer_image(const std::filesystem::path& image, std::string_view contenu);

}  // namespace qel::maj

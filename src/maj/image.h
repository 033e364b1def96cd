#pragma once
// The self-contained image this process runs from, and its replacement.
#include <filesystem>
#include <string_view>

#include "lib/erreur.h"
#include "lib/fichier.h"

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

// The new image, written beside the old one as it downloads (".<name>.maj-" and twelve random hexadecimal
// digits): removed when this object goes without having been installed, so that a failed or cancelled update
// leaves nothing behind.
inline constexpr std::string_view MARQUE_NOUVELLE_IMAGE = ".maj-";
class NouvelleImage {
 public:
  static Resultat<NouvelleImage> creer(const std::filesystem::path& image);

  int fd() const { return remplacement_.fd(); }
  // Flushes it, makes it executable and renames it over the old image; on failure the old image is untouched
  // and this file removed.
  Vide installer();

 private:
  explicit NouvelleImage(RemplacementFichier r) : remplacement_(std::move(r)) {}
  RemplacementFichier remplacement_;
};

}  // namespace qel::maj

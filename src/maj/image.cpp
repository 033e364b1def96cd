/*
 * Decides whether the running image may be replaced, then prepares and installs its successor. The
 * checks need only the environment values passed in and the file system, and a refusal comes back
 * as a sentence for the user. The path they accept is the one to give to creer(), whose object
 * holds the temporary file until installer() puts it in place. The caller fills that file through
 * its descriptor, between those two calls.
 */
#include "maj/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/systeme.h"

namespace qel::maj {

namespace {

const std::string REFUS = "Cette copie ne peut pas se remplacer elle-même";

Erreur refus(const std::string& raison) { return Erreur(REFUS + " : " + raison + "."); }

// Compares whole path components, so /tmp/ab is not under /tmp/a, while a folder counts as under
// itself. Both paths must be canonical, or a link would mislead it.
bool sous(const std::filesystem::path& chemin, const std::filesystem::path& dossier) {
  auto [fin_dossier, fin_chemin] = std::mismatch(dossier.begin(), dossier.end(), chemin.begin(), chemin.end());
  return fin_dossier == dossier.end();
}

// The step in our words, the system's reason in brackets.
Erreur echec_installation(const std::string& quoi, const Erreur& raison) {
  return Erreur("L’installation de la mise à jour a échoué", Erreur(quoi + " (" + raison.texte + ")"));
}

}  // namespace

EnvironnementImage EnvironnementImage::du_processus() {
  EnvironnementImage e;
  // The environment's own strings, not copies: a later change to these variables may invalidate
  // them.
  e.appimage = std::getenv("APPIMAGE");
  e.appdir = std::getenv("APPDIR");
  std::error_code ec;
  // On failure the path is empty, which image_a_remplacer refuses.
  e.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return e;
}

Resultat<std::filesystem::path> image_a_remplacer(const EnvironnementImage& env) {
  namespace fs = std::filesystem;
  if (!env.appimage || !*env.appimage) return refus("APPIMAGE ne nomme aucun fichier");
  const fs::path image(env.appimage);
  if (!image.is_absolute()) return refus("APPIMAGE n’est pas un chemin absolu");
  struct stat st {};
  // lstat looks at a link itself, so a link to an image is refused: the rename would replace the
  // link, not its target.
  if (::lstat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return refus("APPIMAGE ne nomme pas un fichier ordinaire");
  // The folder must be writable too, because a rename changes its entries.
  if (::access(image.c_str(), W_OK) != 0 || ::access(image.parent_path().c_str(), W_OK) != 0)
    return refus("l’image ou son dossier n’est pas modifiable");
  if (!env.appdir || !*env.appdir || !fs::path(env.appdir).is_absolute())
    return refus("l’image n’est pas montée (APPDIR)");
  std::error_code ec;
  const fs::path montage = fs::weakly_canonical(env.appdir, ec);
  // ec is tested again last because the second resolution overwrites it.
  if (ec || env.executable.empty() || !sous(fs::weakly_canonical(env.executable, ec), montage) || ec)
    return refus("ce programme ne tourne pas depuis l’image nommée par APPIMAGE");
  // An image is mounted, never inside its own mount: APPIMAGE naming a file there (the running program itself,
  // when a system package's copy is told APPIMAGE=/usr/bin/… and APPDIR=/usr) would replace a file the package
  // manager owns.
  if (sous(fs::weakly_canonical(image, ec), montage) || ec)
    return refus("APPIMAGE nomme un fichier du montage de l’image, pas l’image elle-même");
  return image;
}

Resultat<NouvelleImage> NouvelleImage::creer(const std::filesystem::path& image) {
  OptionsRemplacement options;
  options.mode = 0755;
  options.prefixe = ".";
  options.marque = MARQUE_NOUVELLE_IMAGE;
  auto r = RemplacementFichier::commencer(image, options);
  if (!r) return echec_installation("fichier temporaire impossible à créer", r.erreur());
  return NouvelleImage(std::move(*r));
}

Vide NouvelleImage::installer() {
  auto fait = remplacement_.terminer();
  if (fait) return {};
  const auto* echec = fait.erreur().detail_de<EchecRemplacement>();
  // An error without this detail is reported as a disk failure.
  const auto etape = echec ? echec->etape : EchecRemplacement::Etape::disque;
  const char* quoi = etape == EchecRemplacement::Etape::droits      ? "droits de la nouvelle image"
                     : etape == EchecRemplacement::Etape::renommage ? "remplacement de l’image"
                                                                    : "écriture sur le disque";
  return echec_installation(quoi, fait.erreur());
}

}  // namespace qel::maj

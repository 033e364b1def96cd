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

bool sous(const std::filesystem::path& chemin, const std::filesystem::path& dossier) {
  auto [fin_dossier, fin_chemin] = std::mismatch(dossier.begin(), dossier.end(), chemin.begin(), chemin.end());
  return fin_dossier == dossier.end();
}

Erreur erreur_systeme(const std::string& quoi, int numero) {
  return Erreur("L’installation de la mise à jour a échoué", Erreur(quoi + " (" + std::strerror(numero) + ")"));
}

}  // namespace

EnvironnementImage EnvironnementImage::du_processus() {
  EnvironnementImage e;
  e.appimage = std::getenv("APPIMAGE");
  e.appdir = std::getenv("APPDIR");
  std::error_code ec;
  e.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return e;
}

Resultat<std::filesystem::path> image_a_remplacer(const EnvironnementImage& env) {
  namespace fs = std::filesystem;
  if (!env.appimage || !*env.appimage) return refus("APPIMAGE ne nomme aucun fichier");
  const fs::path image(env.appimage);
  if (!image.is_absolute()) return refus("APPIMAGE n’est pas un chemin absolu");
  struct stat st {};
  if (::lstat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return refus("APPIMAGE ne nomme pas un fichier ordinaire");
  if (::access(image.c_str(), W_OK) != 0 || ::access(image.parent_path().c_str(), W_OK) != 0)
    return refus("l’image ou son dossier n’est pas modifiable");
  if (!env.appdir || !*env.appdir || !fs::path(env.appdir).is_absolute())
    return refus("l’image n’est pas montée (APPDIR)");
  std::error_code ec;
  const fs::path montage = fs::weakly_canonical(env.appdir, ec);
  if (ec || env.executable.empty() || !sous(fs::weakly_canonical(env.executable, ec), montage) || ec)
    return refus("ce programme ne tourne pas depuis l’image nommée par APPIMAGE");
  return image;
}

Resultat<NouvelleImage> NouvelleImage::creer(const std::filesystem::path& image) {
  std::string modele = (image.parent_path() / ("." + image.filename().string() + ".maj-XXXXXX")).string();
  int fd = ::mkostemp(modele.data(), O_CLOEXEC);
  if (fd < 0) return erreur_systeme("fichier temporaire impossible à créer", errno);
  return NouvelleImage(image, std::move(modele), fd);
}

NouvelleImage::NouvelleImage(NouvelleImage&& autre) noexcept
    : image_(std::move(autre.image_)), chemin_(std::move(autre.chemin_)), fd_(std::exchange(autre.fd_, -1)) {}

NouvelleImage::~NouvelleImage() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(chemin_.c_str());
}

Vide NouvelleImage::installer() {
  auto echouer = [&](const std::string& quoi) {
    const int numero = errno;
    ::close(std::exchange(fd_, -1));
    ::unlink(chemin_.c_str());
    return erreur_systeme(quoi, numero);
  };
  if (::fchmod(fd_, 0755) != 0) return echouer("droits de la nouvelle image");
  if (::fsync(fd_) != 0) return echouer("écriture sur le disque");
  if (::rename(chemin_.c_str(), image_.c_str()) != 0) return echouer("remplacement de l’image");
  ::close(std::exchange(fd_, -1));
  if (int dossier = ::open(image_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dossier >= 0) {
    ::fsync(dossier);
    ::close(dossier);
  }
  return {};
}

}  // namespace qel::maj

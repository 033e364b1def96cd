#include "maj/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

Vide remplacer_image(const std::filesystem::path& image, std::string_view contenu) {
  std::string modele = (image.parent_path() / ("." + image.filename().string() + ".maj-XXXXXX")).string();
  int fd = ::mkstemp(modele.data());
  if (fd < 0) return erreur_systeme("fichier temporaire impossible à créer", errno);
  Descripteur possede(fd);
  auto echouer = [&](const std::string& quoi) {
    const int numero = errno;
    ::unlink(modele.c_str());
    return erreur_systeme(quoi, numero);
  };
  for (size_t ecrit = 0; ecrit < contenu.size();) {
    ssize_t n = ::write(fd, contenu.data() + ecrit, contenu.size() - ecrit);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return echouer("écriture de la nouvelle image");
    ecrit += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0) return echouer("droits de la nouvelle image");
  if (::fsync(fd) != 0) return echouer("écriture sur le disque");
  if (::rename(modele.c_str(), image.c_str()) != 0) return echouer("remplacement de l’image");
  if (int dossier = ::open(image.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dossier >= 0) {
    ::fsync(dossier);
    ::close(dossier);
  }
  return {};
}

}  // namespace qel::maj

/*
 * Reads small files whole, and replaces them so that a reader finds either the old content or the
 * new. A replacement writes, flushes and closes a temporary file, and only then renames it over
 * the target, so a failure before the rename leaves the target untouched. System failures come
 * back as values built from errno.
 */
#include "commandes/fichier_atomique.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/systeme.h"

namespace qel::commandes {

Resultat<std::string> lire_fichier(const std::filesystem::path& chemin) {
  int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return erreur_systeme(errno);
  std::string contenu;
  char tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first: close may itself change errno and hide the reason the read failed.
      int numero = errno;
      ::close(fd);
      return erreur_systeme(numero);
    }
    if (n == 0) break;
    contenu.append(tampon, static_cast<size_t>(n));
  }
  ::close(fd);
  return contenu;
}

Vide remplacer_fichier(const std::filesystem::path& chemin, const std::filesystem::path& temporaire,
                       std::string_view contenu) {
  int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return erreur_systeme(errno);
  auto echec = [&](int numero) -> Vide {
    if (fd >= 0) ::close(fd);
    ::unlink(temporaire.c_str());
    return erreur_systeme(numero);
  };
  if (!ecrire_tout(fd, contenu)) return echec(errno);
  if (::fsync(fd) != 0) return echec(errno);
  int r = ::close(fd);
  // Marked closed whatever close returned, so that echec does not close the same number again, by
  // then possibly another thread's file.
  fd = -1;
  if (r != 0) return echec(errno);
  if (::rename(temporaire.c_str(), chemin.c_str()) != 0) return echec(errno);
  // Without this the rename itself may not survive a power cut.
  auto parent = chemin.parent_path();
  int d = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return {};
}

Vide creer_dossiers(const std::filesystem::path& dossier) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  if (ec) return Erreur(ec.message());
  return {};
}

}  // namespace qel::commandes

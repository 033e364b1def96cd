/*
 * Reads a regular file whole through one descriptor, and gives back either its contents or the
 * errno of the step that failed.
 */
#include "config/fichier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qel::config {

LectureFichier lire_fichier(const std::filesystem::path& chemin) {
  // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer: its type is known only
  // afterwards, from fstat.
  int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {std::nullopt, errno};
  struct Fermeture {
    int fd;
    ~Fermeture() { ::close(fd); }
  } fermeture{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {std::nullopt, errno};
  if (S_ISDIR(st.st_mode)) return {std::nullopt, EISDIR};
  if (!S_ISREG(st.st_mode)) return {std::nullopt, EINVAL};
  std::string contenu;
  char tampon[16384];
  while (true) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, errno};
    }
    if (n == 0) break;
    contenu.append(tampon, static_cast<size_t>(n));
  }
  return {std::move(contenu), 0};
}

}  // namespace qel::config

#include "lib/systeme.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace qel {

void Descripteur::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Erreur erreur_systeme(int numero) { return Erreur(std::strerror(numero)); }

bool ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    octets.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string hexadecimal(const unsigned char* octets, size_t taille) {
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string s;
  // Sized once: a secret encoded here leaves no stray copy behind in a released buffer.
  s.reserve(2 * taille);
  for (size_t i = 0; i < taille; ++i) {
    s += chiffres[octets[i] >> 4];
    s += chiffres[octets[i] & 0xF];
  }
  return s;
}

}  // namespace qel

#pragma once
// Small helpers over the C system interfaces that several modules share.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "lib/erreur.h"

namespace qel {

// An owned file descriptor, closed once when the owner goes (-1 owns nothing).
class Descripteur {
 public:
  Descripteur() = default;
  explicit Descripteur(int fd) : fd_(fd) {}
  Descripteur(Descripteur&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descripteur& operator=(Descripteur&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it (to close it by hand and read close's own result).
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// What an error number means, in French and for the user: why (lower case, to follow a colon or go between
// brackets), and what to do about it when there is something to do (a sentence, or nothing). The system's own
// messages are in the language of no one's desktop in particular, English most of the time.
struct TexteErreurSysteme {
  std::string raison;
  std::string conseil;
};
TexteErreurSysteme texte_erreur_systeme(int numero);

// The error of an error number as a sentence: its reason, then its advice ("Le disque est plein. Libérez de la
// place, puis réessayez.").
Erreur erreur_systeme(int numero);

// Writes all of `octets` to `fd`, resuming after short writes and signals; false with errno set on failure.
bool ecrire_tout(int fd, std::string_view octets);

// Whether an environment variable is set to "1" exactly.
bool variable_vaut_un(const char* nom);

// Lower-case hexadecimal, two digits per byte.
std::string hexadecimal(const unsigned char* octets, size_t taille);

}  // namespace qel

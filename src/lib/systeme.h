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

// The operating system's message for an error number ("Permission denied").
Erreur erreur_systeme(int numero);

// Writes all of `octets` to `fd`, resuming after short writes and signals; false with errno set on failure.
bool ecrire_tout(int fd, std::string_view octets);

// Lower-case hexadecimal, two digits per byte.
std::string hexadecimal(const unsigned char* octets, size_t taille);

}  // namespace qel

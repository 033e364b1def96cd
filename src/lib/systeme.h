#pragma once
// Small helpers over the C system interfaces that several modules share.
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/erreur.h"

namespace qel {

// The operating system's message for an error number ("Permission denied").
Erreur erreur_systeme(int numero);

// Writes all of `octets` to `fd`, resuming after short writes and signals; false with errno set on failure.
bool ecrire_tout(int fd, std::string_view octets);

// Lower-case hexadecimal, two digits per byte.
std::string hexadecimal(const unsigned char* octets, size_t taille);

// libcurl's global initialisation, done once for the whole process before any handle is created.
void initialiser_curl();

}  // namespace qel

/*
 * Converts bytes to and from base64 through OpenSSL's block functions, correcting the lengths they
 * work with.
 */
#include "lib/base64.h"

#include <openssl/evp.h>

namespace qel {

std::string base64(const uint8_t* donnees, size_t taille) {
  // Four characters for each started group of three bytes: 4 bytes give 8 characters.
  std::string s(4 * ((taille + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()), donnees, static_cast<int>(taille));
  s.resize(static_cast<size_t>(n));
  return s;
}

std::optional<std::vector<uint8_t>> depuis_base64(std::string_view texte) {
  if (texte.size() % 4) return std::nullopt;
  std::vector<uint8_t> o(texte.size() / 4 * 3);
  int n =
      EVP_DecodeBlock(o.data(), reinterpret_cast<const unsigned char*>(texte.data()), static_cast<int>(texte.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts padding as zero bytes: "QQ==" gives n = 3, less 2, so one byte remains.
  size_t bourrage = 0;
  if (!texte.empty() && texte.back() == '=') ++bourrage;
  if (texte.size() > 1 && texte[texte.size() - 2] == '=') ++bourrage;
  o.resize(static_cast<size_t>(n) - bourrage);
  return o;
}

}  // namespace qel

#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel::coquille {

// One file of the web interface, brotli-compressed at build time.
struct Actif {
  std::string_view cle;  // "/index.html", "/assets/…"
  const unsigned char* donnees;
  std::size_t taille;
  std::size_t taille_brute;
};

std::span<const Actif> actifs_embarques();

// The decompressed file for a request path ("/" means "/index.html"), or nothing.
std::optional<std::string> lire_actif(std::string_view chemin);
std::string_view type_mime(std::string_view chemin);

}  // namespace qel::coquille

/*
 * Looks up an embedded interface file by its exact path and decompresses it anew at each request,
 * while type_mime derives the content type from the same path's ending.
 */
#include "coquille/actifs.h"

#include <brotli/decode.h>

namespace qel::coquille {

std::optional<std::string> lire_actif(std::string_view chemin) {
  if (chemin.empty() || chemin == "/") chemin = "/index.html";
  for (const Actif& a : actifs_embarques()) {
    if (a.cle != chemin) continue;
    std::string sortie(a.taille_brute, '\0');
    // On entry the buffer's capacity, on return the bytes written; a count short of taille_brute
    // is treated as a failure, so a truncated file is not returned.
    size_t taille = sortie.size();
    auto r = BrotliDecoderDecompress(a.taille, a.donnees, &taille, reinterpret_cast<uint8_t*>(sortie.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || taille != a.taille_brute) return std::nullopt;
    return sortie;
  }
  return std::nullopt;
}

std::string_view type_mime(std::string_view chemin) {
  auto finit = [&](std::string_view ext) { return chemin.ends_with(ext); };
  // Empty and "/" count as HTML because lire_actif answers them with /index.html.
  if (chemin.empty() || chemin == "/" || finit(".html")) return "text/html; charset=utf-8";
  if (finit(".js")) return "text/javascript; charset=utf-8";
  if (finit(".css")) return "text/css; charset=utf-8";
  if (finit(".woff2")) return "font/woff2";
  if (finit(".svg")) return "image/svg+xml";
  if (finit(".png")) return "image/png";
  if (finit(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace qel::coquille

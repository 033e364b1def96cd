#pragma once
// Minisign signatures of the application's releases, checked with libsodium: the prehashed form ("ED",
// signed over the file's BLAKE2b-512 hash, minisign's default) and the legacy form ("Ed", signed over the
// file itself). Anything odd fails closed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "lib/erreur.h"

namespace qel::maj {

struct CleMinisign {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> publique{};
};

// The configured key: the base64 text of a minisign public-key file (its comment line and its key line).
Resultat<CleMinisign> lire_cle_minisign(std::string_view base64_fichier_pub);

// Checks `contenu` against a signature given as the base64 text of a whole .minisig file: the key id, the
// signature of the file, then the global signature that binds the trusted comment.
// `empreinte`, when given, is the BLAKE2b-512 hash of `contenu` already computed as it arrived: the prehashed
// form then never reads `contenu` again.
using EmpreinteMinisign = std::array<uint8_t, 64>;

// That hash, computed piece by piece as a package arrives.
class EmpreinteProgressive {
 public:
  EmpreinteProgressive();
  void ajouter(std::string_view morceau);
  EmpreinteMinisign finir();

 private:
  crypto_generichash_state etat_;
};

Vide verifier_minisign(std::string_view contenu, std::string_view base64_fichier_minisig, const CleMinisign& cle,
                       const EmpreinteMinisign* empreinte = nullptr);

}  // namespace qel::maj

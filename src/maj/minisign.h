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
// signature of the file, then the global signature that binds the trusted comment, which it returns.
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

Resultat<std::string> verifier_minisign(std::string_view contenu, std::string_view base64_fichier_minisig,
                                        const CleMinisign& cle, const EmpreinteMinisign* empreinte = nullptr);

// The trusted comment our release signing writes (scripts/signer_publication.sh): "qel-desktop", the version and
// the target, separated by single spaces. The signature then names what it was made for, and an older package
// (or another target's) validly signed cannot be offered as this version.
std::string commentaire_publication(std::string_view version, std::string_view cible);

// The comment `commentaire` of a verified signature names `version` for `cible`: its first three words are
// those of `commentaire_publication` (anything after a further space is left for the signer's own notes).
Vide verifier_commentaire_publication(std::string_view commentaire, std::string_view version, std::string_view cible);

}  // namespace qel::maj

/*
 * Reads minisign keys and signatures and decides whether a package is signed by the configured key
 * for the expected release. A signature goes through two layers of base64: the whole file is
 * encoded once more, and its lines hold the binary fields. The package's hash can be built while
 * it downloads and handed to the verification, which returns the trusted comment only after both
 * signatures hold. That comment is then compared with the version and target that were announced.
 */
#include "maj/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "lib/base64.h"
#include "lib/plantage.h"
#include "lib/texte.h"

namespace qel::maj {

namespace {

// The static makes the first caller initialise the library and concurrent ones wait for it.
// `sodium_init` returns 1 when it was already initialised, hence the test against 0 and not
// equality. Without the library nothing can be verified, so a failure ends in `panique`.
void initialiser_sodium() {
  static const bool pret = sodium_init() >= 0;
  if (!pret) panique("mise à jour : libsodium ne s’initialise pas");
}

// The lines of a minisign file, a final carriage return of each dropped.
std::vector<std::string_view> lignes(std::string_view texte) {
  // The views lead into `texte`, which must outlive them. A final newline adds no empty line:
  // "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> l;
  size_t debut = 0;
  while (debut < texte.size()) {
    size_t fin = texte.find('\n', debut);
    std::string_view ligne = texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    l.push_back(ligne);
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  return l;
}

// The exact size is checked here so that callers can index the fields at fixed offsets.
std::optional<std::vector<uint8_t>> binaire(std::string_view ligne, size_t taille) {
  auto octets = depuis_base64(ligne);
  if (!octets || octets->size() != taille) return std::nullopt;
  return octets;
}

std::optional<std::string> texte_base64(std::string_view b64) {
  auto octets = depuis_base64(b64);
  if (!octets) return std::nullopt;
  return std::string(octets->begin(), octets->end());
}

const Erreur SIGNATURE_ILLISIBLE("La signature de la mise à jour est illisible.");

}  // namespace

// No key, and a 64-byte output: BLAKE2b mixes the length into its result, so the length given here
// must be the one `finir` asks for. Where the pieces are cut does not change the hash.
EmpreinteProgressive::EmpreinteProgressive() {
  initialiser_sodium();
  crypto_generichash_init(&etat_, nullptr, 0, std::tuple_size_v<EmpreinteMinisign>);
}

void EmpreinteProgressive::ajouter(std::string_view morceau) {
  crypto_generichash_update(&etat_, reinterpret_cast<const uint8_t*>(morceau.data()), morceau.size());
}

// Ends the state: one object hashes one package, and nothing may be added afterwards.
EmpreinteMinisign EmpreinteProgressive::finir() {
  EmpreinteMinisign e{};
  crypto_generichash_final(&etat_, e.data(), e.size());
  return e;
}

Resultat<CleMinisign> lire_cle_minisign(std::string_view base64_fichier_pub) {
  const Erreur illisible("La clé de vérification des mises à jour de cette copie est absente ou illisible.");
  auto fichier = texte_base64(base64_fichier_pub);
  if (!fichier) return illisible;
  auto l = lignes(*fichier);
  if (l.size() < 2 || !l[0].starts_with("untrusted comment:")) return illisible;
  // The key line holds 42 bytes: a 2-byte algorithm mark, the 8-byte key id, then the 32-byte
  // public key from offset 10.
  auto octets = binaire(l[1], 2 + 8 + 32);
  if (!octets || (*octets)[0] != 'E' || (*octets)[1] != 'd') return illisible;
  CleMinisign cle;
  std::copy_n(octets->begin() + 2, 8, cle.id.begin());
  std::copy_n(octets->begin() + 10, 32, cle.publique.begin());
  return cle;
}

Resultat<std::string> verifier_minisign(std::string_view contenu, std::string_view base64_fichier_minisig,
                                        const CleMinisign& cle, const EmpreinteMinisign* empreinte_calculee) {
  initialiser_sodium();
  auto fichier = texte_base64(base64_fichier_minisig);
  if (!fichier) return SIGNATURE_ILLISIBLE;
  auto l = lignes(*fichier);
  constexpr std::string_view PREFIXE_CONFIANCE = "trusted comment: ";
  if (l.size() < 4 || !l[0].starts_with("untrusted comment:") || !l[2].starts_with(PREFIXE_CONFIANCE))
    return SIGNATURE_ILLISIBLE;
  // Same layout as the key line, with a 64-byte signature in place of the key: 74 bytes in all.
  // The fourth line is a bare signature without mark or id.
  auto sig = binaire(l[1], 2 + 8 + 64);
  auto globale = binaire(l[3], 64);
  if (!sig || !globale) return SIGNATURE_ILLISIBLE;
  const bool prehache = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool historique = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehache && !historique) return SIGNATURE_ILLISIBLE;
  // The id only tells which key was used, which gives a clearer message than a failed signature
  // would; the proof is the verification below.
  if (!std::equal(cle.id.begin(), cle.id.end(), sig->begin() + 2))
    return Erreur("La mise à jour est signée par une autre clé que celle de Qel Doveroz.");

  const uint8_t* signature = sig->data() + 10;
  bool valide;
  if (prehache) {
    static_assert(crypto_generichash_BYTES_MAX == std::tuple_size_v<EmpreinteMinisign>);
    EmpreinteMinisign empreinte{};
    // The caller vouches that this hash is that of `contenu`; nothing here compares them.
    if (empreinte_calculee)
      empreinte = *empreinte_calculee;
    else
      crypto_generichash(empreinte.data(), empreinte.size(), reinterpret_cast<const uint8_t*>(contenu.data()),
                         contenu.size(), nullptr, 0);
    valide = crypto_sign_verify_detached(signature, empreinte.data(), empreinte.size(), cle.publique.data()) == 0;
  } else {
    // The legacy form signs the bytes themselves, so `contenu` must be complete here even when a
    // hash was supplied.
    valide = crypto_sign_verify_detached(signature, reinterpret_cast<const uint8_t*>(contenu.data()), contenu.size(),
                                         cle.publique.data()) == 0;
  }
  if (!valide) return Erreur("La signature ne correspond pas au paquet téléchargé.");

  // The trusted comment is bound to the signature by a second one over both.
  const std::string_view commentaire = l[2].substr(PREFIXE_CONFIANCE.size());
  // The global signature covers the 64 signature bytes, without mark or id, followed by the
  // comment without its "trusted comment: " prefix. A comment taken from another signature
  // therefore fails.
  std::vector<uint8_t> lie(signature, signature + 64);
  lie.insert(lie.end(), commentaire.begin(), commentaire.end());
  if (crypto_sign_verify_detached(globale->data(), lie.data(), lie.size(), cle.publique.data()) != 0)
    return Erreur("La signature globale de la mise à jour est invalide.");
  return std::string(commentaire);
}

std::string commentaire_publication(std::string_view version, std::string_view cible) {
  return "qel-desktop " + std::string(version) + " " + std::string(cible);
}

Vide verifier_commentaire_publication(std::string_view commentaire, std::string_view version, std::string_view cible) {
  const std::string attendu = commentaire_publication(version, cible);
  // Reading the character after the prefix stays in bounds, since a text that starts with
  // `attendu` without being equal to it is longer. The space keeps a longer word from passing:
  // "linux-x86_64 note" is accepted for linux-x86_64, "linux-x86_64b" is not.
  if (commentaire == attendu || (commentaire.starts_with(attendu) && commentaire[attendu.size()] == ' ')) return {};
  // Signed by our key, yet shown cut: it is only there to tell what was offered instead.
  return Erreur("Le paquet téléchargé est signé pour « " +
                premiers_caracteres(texte_avec_remplacement(commentaire), 80) + " », pas pour la version " +
                std::string(version) + " (" + std::string(cible) + ") annoncée : il n’a pas été installé.");
}

}  // namespace qel::maj

#pragma once
// What the cleaning's patterns cannot say by themselves: whether a run of base64 decodes to a key or to
// credentials, and whether a long run of letters and digits is a random token rather than a word, a path, a hash
// or an identifier. Each is called by the engine with the bounds of what a pattern matched (see Verification),
// reads at most a bounded stretch, and never recurses.
#include <cstddef>
#include <string>
#include <string_view>

namespace qel::rapport {

// The bytes a run of base64 (standard or URL-safe alphabet, line breaks and indentation skipped) decodes to, at
// most `max` of them; the decoding stops at the padding or at the first other character.
std::string decoder_base64(std::string_view texte, size_t max);

// Whether the run's first bytes can start what the two checks below look for (a key's armour or header, a JSON
// document): most runs are told apart by their first two characters.
bool peut_etre_un_document(std::string_view suite);
// Whether the run holds capitals and small letters, as every random token the last check takes.
bool deux_casses(std::string_view suite);

// The run decodes to a private key: a PEM block of a private or secret key (alone or after certificates), an
// OpenSSH or PuTTY key, or a JSON document that holds a "private_key" (a service account's).
bool cle_encodee(std::string_view texte, size_t debut, size_t fin) noexcept;

// The run decodes to a JSON document with credentials: a registry's "auths", a password, a secret, a token.
bool identifiants_encodes(std::string_view texte, size_t debut, size_t fin) noexcept;

// Shannon entropy in bits per character, counted on bytes.
double entropie(std::string_view s);
// The least entropy of a random token of that length: the 0.1 percentile of random base62 and base64 strings,
// a little lower (measured with 20 000 draws of each length; see the test of ordinary text).
double seuil_entropie(size_t longueur);

// The run [debut, fin) (at least 32 characters of base64, base62 or hex) is a random token: capitals and small
// letters mixed like random draws (entropy, changes of kind, few words), and nothing that an ordinary log holds
// there: a labelled hash or identifier, a URL's path, a file name, a UUID, one of our run or session ids.
bool jeton_aleatoire(std::string_view texte, size_t debut, size_t fin) noexcept;

// The run [debut, fin) of 32 hexadecimal digits or more is a value to take out: anything but a hash labelled as
// one ("commit 3f2a…", "sha256:…", "etag: …"), which says what was built or fetched and unlocks nothing.
bool valeur_hexadecimale(std::string_view texte, size_t debut, size_t fin) noexcept;

}  // namespace qel::rapport

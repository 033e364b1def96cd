#pragma once
// The prefixes that services put before their keys and tokens: data, one line a prefix in prefixes.cpp, each with
// the public source it comes from. The cleaning builds two rules from them: the prefixes whose first word ends at
// a separator ("glpat-", "sk_live_", "hvs."), found by that separator, and those glued to their token ("EAAA",
// "ATATT3"), found by the engine.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace qel::rapport {

struct PrefixeService {
  std::string_view prefixe;  // as written before the token (the pattern escapes it)
  std::string_view suite;    // the pattern of what follows it
};

std::span<const PrefixeService> prefixes_services();

// Whether the prefix's first word is followed by "_", "-" or "." (the word is then its "head").
bool prefixe_a_separateur(std::string_view prefixe);

// The alternation of every prefix of one kind or the other and its continuation.
std::string motif_prefixes(bool avec_separateur);

// Whether `mot` (the letters and digits before a separator) is the head of a prefix of the first kind; and
// the characters heads end in, by byte (most separators in a log follow a digit that ends none).
bool tete_de_prefixe(std::string_view mot);
const std::array<bool, 256>& fins_de_tetes();
// The longest head, in bytes.
size_t tete_max();
// The prefixes of the second kind.
std::span<const std::string_view> prefixes_colles();

}  // namespace qel::rapport

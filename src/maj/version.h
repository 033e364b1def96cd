#pragma once
// Version texts: the strict semantic versions of the application's releases, the lenient order of the
// assistant's published versions, and the "yes" of a setting's text.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::maj {

// A semantic version (major.minor.patch, an optional pre-release after "-", build metadata after "+"
// ignored in comparisons).
struct VersionSemantique {
  uint64_t majeure = 0, mineure = 0, corrective = 0;
  std::vector<std::string> pre_publication;  // the dot-separated identifiers after "-"; empty for a release

  // Semantic-version precedence: 0.1.10 > 0.1.9, 0.1.6-rc.1 < 0.1.6.
  std::strong_ordering operator<=>(const VersionSemantique& autre) const;
  bool operator==(const VersionSemantique& autre) const { return (*this <=> autre) == 0; }
};

// None when the text is not a semantic version (no leading "v", no leading zeros, no missing part).
std::optional<VersionSemantique> lire_version_semantique(std::string_view texte);

// The assistant's lenient order: each "."-separated piece counts by its leading ASCII digits (0 when it has
// none or they overflow 64 bits); the first differing piece decides, a shorter list is smaller.
std::strong_ordering ordre_versions(std::string_view a, std::string_view b);

// Whether a setting's text says yes: trimmed, quotes at both ends dropped, then "1", "on", "yes", "oui" or
// "true" in any case.
bool valeur_vraie(std::string_view texte);

}  // namespace qel::maj

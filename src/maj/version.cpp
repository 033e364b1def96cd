/*
 * Parses and orders version texts under two separate regimes, and reads yes-or-no settings. The
 * strict side refuses a malformed text while parsing, and its comparison relies on that:
 * identifiers reach it without leading zeros. The lenient side never refuses, and counts what it
 * cannot read as 0. Both cut their text with the same splitter.
 */
#include "maj/version.h"

#include <algorithm>
#include <charconv>

#include "lib/texte.h"

namespace qel::maj {

namespace {

bool chiffres(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes, "01" does not, and a number beyond 64 bits is refused instead of being wrapped or
// capped.
std::optional<uint64_t> nombre_strict(std::string_view s) {
  if (!chiffres(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t n = 0;
  auto [fin, err] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (err != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return n;
}

bool identifiant_valide(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty pieces are kept, so "1..2" gives three and an empty text gives one. Callers count on this
// to notice a missing part. The views lead into `s`.
std::vector<std::string_view> decouper(std::string_view s, char sep) {
  std::vector<std::string_view> morceaux;
  size_t debut = 0;
  for (;;) {
    size_t p = s.find(sep, debut);
    morceaux.push_back(s.substr(debut, p == std::string_view::npos ? std::string_view::npos : p - debut));
    if (p == std::string_view::npos) return morceaux;
    debut = p + 1;
  }
}

// Pre-release identifiers: numeric ones compare as numbers and rank below alphanumeric ones.
std::strong_ordering comparer_identifiants(const std::string& a, const std::string& b) {
  const bool na = chiffres(a), nb = chiffres(b);
  if (na && nb) {
    // Without leading zeros the longer number is the larger, and equal lengths compare as text: 9
    // < 10 by length, 10 < 11 by digits. No conversion means no overflow, however long the
    // identifier.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering VersionSemantique::operator<=>(const VersionSemantique& autre) const {
  if (auto c = majeure <=> autre.majeure; c != 0) return c;
  if (auto c = mineure <=> autre.mineure; c != 0) return c;
  if (auto c = corrective <=> autre.corrective; c != 0) return c;
  // A release outranks its pre-releases.
  if (pre_publication.empty() || autre.pre_publication.empty())
    return pre_publication.empty() <=> autre.pre_publication.empty();
  // The first differing identifier decides; when the shared ones are equal, the longer list ranks
  // higher: rc < rc.1 < rc.1.1.
  const size_t n = std::min(pre_publication.size(), autre.pre_publication.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = comparer_identifiants(pre_publication[i], autre.pre_publication[i]); c != 0) return c;
  return pre_publication.size() <=> autre.pre_publication.size();
}

std::optional<VersionSemantique> lire_version_semantique(std::string_view texte) {
  // The "+" is cut off before the "-" is looked for, because build metadata may itself contain
  // hyphens: 1.0.0+a-b has no pre-release. The metadata is checked, then dropped.
  if (auto plus = texte.find('+'); plus != std::string_view::npos) {
    for (auto id : decouper(texte.substr(plus + 1), '.'))
      if (!identifiant_valide(id)) return std::nullopt;
    texte = texte.substr(0, plus);
  }
  std::string_view pre;
  // Only the first hyphen separates; later ones belong to the identifiers, so 1.0.0-a-b has the
  // single identifier "a-b".
  if (auto tiret = texte.find('-'); tiret != std::string_view::npos) {
    pre = texte.substr(tiret + 1);
    if (pre.empty()) return std::nullopt;
    texte = texte.substr(0, tiret);
  }
  auto parties = decouper(texte, '.');
  if (parties.size() != 3) return std::nullopt;
  VersionSemantique v;
  auto a = nombre_strict(parties[0]), b = nombre_strict(parties[1]), c = nombre_strict(parties[2]);
  if (!a || !b || !c) return std::nullopt;
  v.majeure = *a;
  v.mineure = *b;
  v.corrective = *c;
  if (!pre.empty()) {
    for (auto id : decouper(pre, '.')) {
      // Refusing leading zeros in numeric identifiers is what lets `comparer_identifiants` order
      // them by length.
      if (!identifiant_valide(id) || (chiffres(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre_publication.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering ordre_versions(std::string_view a, std::string_view b) {
  auto nombres = [](std::string_view s) {
    std::vector<uint64_t> v;
    for (auto morceau : decouper(s, '.')) {
      // Only the leading digits count: "1.10-beta" reads as 1, 10 and ranks above "1.9", while
      // "v1.2" reads as 0, 2.
      size_t n = 0;
      while (n < morceau.size() && morceau[n] >= '0' && morceau[n] <= '9') ++n;
      uint64_t valeur = 0;
      auto [fin, err] = std::from_chars(morceau.data(), morceau.data() + n, valeur);
      v.push_back(n > 0 && err == std::errc() ? valeur : 0);
    }
    return v;
  };
  auto va = nombres(a), vb = nombres(b);
  // A missing piece is not a zero: "1.2" ranks below "1.2.0".
  return std::lexicographical_compare_three_way(va.begin(), va.end(), vb.begin(), vb.end());
}

bool valeur_vraie(std::string_view texte) {
  // Blanks go first, since quotes are only dropped at the very ends: ` "Oui" ` becomes `oui`.
  // Blanks inside the quotes stay and make the answer no, as does an empty text.
  std::string_view v = rogner_unicode(texte);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  std::string bas(v);
  std::transform(bas.begin(), bas.end(), bas.begin(), [](unsigned char c) { return std::tolower(c); });
  return bas == "1" || bas == "on" || bas == "yes" || bas == "oui" || bas == "true";
}

}  // namespace qel::maj

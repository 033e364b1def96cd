/*
 * Decodes UTF-8 by hand and builds on that the trimming, cutting and cleaning of text. The decoder
 * reports bad bytes by a zero length, and each caller chooses what that means: stop, count one
 * byte, or put U+FFFD. The functions that prepare text for display first replace invalid bytes,
 * then walk the repaired copy, so their limits count characters rather than bytes. The trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "lib/texte.h"

#include <cstdint>
#include <cstring>

namespace qel {

PointCode point_code(std::string_view s, size_t i) {
  auto o = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = o(i);
  if (c < 0x80) return {c, 1};
  // min is the smallest value that needs n bytes. A lower one is an overlong form: C0 80 decodes
  // to 0, under 0x80, and is refused.
  size_t n;
  char32_t min;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return {};
  // Checked before the loop reads ahead, so that a sequence cut by the end of the text counts as
  // invalid.
  if (i + n > s.size()) return {};
  for (size_t k = 1; k < n; ++k) {
    if ((o(i + k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (o(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

bool blanc_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0.
size_t sequence(std::string_view s, size_t i) { return point_code(s, i).longueur; }
}  // namespace

bool utf8_valide(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = sequence(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

void ajouter_avec_remplacement(std::string& sortie, std::string_view s) {
  // Valid stretches are copied whole, and ASCII is checked eight bytes at a time: this runs over whole logs.
  size_t valide = 0;
  for (size_t i = 0; i < s.size();) {
    uint64_t huit;
    // The copy through memcpy avoids a misaligned read. A set top bit in one of the eight bytes
    // sends the position to the decoder.
    if (i + 8 <= s.size() && (std::memcpy(&huit, s.data() + i, 8), (huit & 0x8080808080808080u) == 0)) {
      i += 8;
    } else if (size_t n = sequence(s, i)) {
      i += n;
    } else {
      // Only the one bad byte is skipped, then decoding resumes on the next: E2 82 41 gives two
      // U+FFFD and "A".
      sortie.append(s, valide, i - valide);
      sortie += "\xEF\xBF\xBD";
      valide = ++i;
    }
  }
  sortie.append(s, valide);
}

std::string texte_avec_remplacement(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  ajouter_avec_remplacement(r, s);
  return r;
}

std::string_view rogner(std::string_view s) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  size_t d = s.find_first_not_of(blancs);
  if (d == std::string_view::npos) return {};
  size_t f = s.find_last_not_of(blancs);
  return s.substr(d, f - d + 1);
}

std::string_view rogner_unicode(std::string_view s) {
  size_t debut = 0;
  while (debut < s.size()) {
    auto [c, n] = point_code(s, debut);
    if (!n || !blanc_unicode(c)) break;
    debut += n;
  }
  size_t fin = s.size();
  while (fin > debut) {
    // Step back to the start of the last sequence (at most 4 bytes).
    size_t d = fin - 1;
    while (d > debut && fin - d < 4 && (static_cast<unsigned char>(s[d]) & 0xC0) == 0x80) --d;
    auto [c, n] = point_code(s, d);
    // A sequence shorter than the span stepped over leaves stray bytes after it, which end the
    // trim: for a space then 80, n is 1 but the span is 2.
    if (n != fin - d || !blanc_unicode(c)) break;
    fin = d;
  }
  return s.substr(debut, fin - debut);
}

std::string_view rogner_debut_unicode(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto [c, n] = point_code(s, i);
    if (!n || !blanc_unicode(c)) break;
    i += n;
  }
  return s.substr(i);
}

std::string premiers_caracteres(std::string_view s, size_t n) {
  size_t i = 0;
  // A byte that does not decode counts as one character, so the loop moves on.
  for (size_t compte = 0; i < s.size() && compte < n; ++compte) {
    size_t l = sequence(s, i);
    i += l ? l : 1;
  }
  return std::string(s.substr(0, i));
}

namespace {

// Control characters (C0, DEL, C1) and the bidirectional marks, embeddings, overrides and isolates.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::string affichable(std::string_view s, size_t n, bool blancs_en_espaces) {
  const std::string propre = texte_avec_remplacement(s);
  std::string sortie;
  size_t compte = 0;
  for (size_t i = 0; i < propre.size() && compte < n;) {
    const PointCode p = point_code(propre, i);
    const size_t l = p.longueur ? p.longueur : 1;
    const char32_t c = p.valeur;
    // Tested before invisible(), which also covers these controls: "a\tb" gives "a b" with the
    // option and "ab" without it. Characters left out do not count towards n.
    const bool blanc = c >= 0x09 && c <= 0x0d;
    if (blanc && blancs_en_espaces) {
      sortie += ' ';
      ++compte;
    } else if (!invisible(c)) {
      sortie.append(propre, i, l);
      ++compte;
    }
    i += l;
  }
  return sortie;
}

}  // namespace

std::string texte_affichable(std::string_view s, size_t n) { return affichable(s, n, false); }

std::string ligne_affichable(std::string_view s, size_t n) { return affichable(s, n, true); }

std::string abreger(std::string_view s, size_t n) {
  const std::string propre = texte_avec_remplacement(s);
  std::string court;
  size_t compte = 0, i = 0;
  for (; i < propre.size() && compte < n; ++compte) {
    const PointCode p = point_code(propre, i);
    const size_t l = p.longueur ? p.longueur : 1;
    // Shown, not left out: a value that differs from a valid one by an invisible character must not read as it.
    if (invisible(p.valeur))
      court += "\uFFFD";
    else
      court.append(propre, i, l);
    i += l;
  }
  // Added beyond the n characters, so a cut result has n + 1.
  if (i < propre.size()) court += "…";
  return court;
}

std::string citer(std::string_view s, size_t n) { return "« " + abreger(s, n) + " »"; }

std::string extrait_recu(std::string_view s, size_t n) {
  // A body of megabytes is never copied whole: its first kilobytes hold more than an excerpt shows.
  constexpr size_t LU = 16u << 10;
  bool coupe = s.size() > LU;
  const std::string propre = texte_avec_remplacement(s.substr(0, LU));
  std::string sortie;
  size_t compte = 0, repetes = 0;
  char32_t precedent = 0;
  bool blanc = false;
  for (size_t i = 0; i < propre.size();) {
    const PointCode p = point_code(propre, i);
    const size_t l = p.longueur ? p.longueur : 1;
    const char32_t c = p.valeur;
    const size_t debut = i;
    i += l;
    if (blanc_unicode(c) || (c >= 0x09 && c <= 0x0d)) {
      // A run of blanks is only remembered, and written with the next visible character; leading
      // and trailing blanks therefore vanish.
      blanc = compte > 0;
      precedent = 0;
      continue;
    }
    if (invisible(c)) continue;
    if (c == precedent && !blanc) {
      // Counts repeats after the first: in "aaaaa" the second and third are written, the fourth
      // brings it to 3 and writes "…", the fifth adds nothing. The result is "aaa…".
      if (++repetes == 3) {
        if (compte + 1 > n) {
          coupe = true;
          break;
        }
        sortie += "…";
        ++compte;
      }
      if (repetes >= 3) continue;
    } else {
      precedent = c;
      repetes = 0;
    }
    // A pending blank needs room for itself and for the character after it; with room for one
    // only, neither is written.
    if (compte + (blanc ? 2 : 1) > n) {
      coupe = true;
      break;
    }
    if (blanc) {
      sortie += ' ';
      ++compte;
      blanc = false;
    }
    sortie.append(propre, debut, l);
    ++compte;
  }
  if (coupe && !sortie.ends_with("…")) {
    // The mark takes the last character's place when the excerpt is full.
    if (compte >= n && !sortie.empty()) {
      // With n = 3, "abcd" fills up at "abc" and becomes "ab…"; stepping back over continuation
      // bytes removes a whole character.
      size_t d = sortie.size() - 1;
      while (d > 0 && suite_utf8(sortie[d])) --d;
      sortie.resize(d);
    }
    sortie += "…";
  }
  return sortie;
}

}  // namespace qel

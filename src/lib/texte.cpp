#include "lib/texte.h"

namespace qel {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0.
size_t sequence(std::string_view s, size_t i) {
  auto o = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = o(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((o(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (o(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

bool utf8_valide(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = sequence(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string texte_avec_remplacement(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = sequence(s, i);
    if (n) {
      r.append(s.substr(i, n));
      i += n;
    } else {
      r += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return r;
}

std::string_view rogner(std::string_view s) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  size_t d = s.find_first_not_of(blancs);
  if (d == std::string_view::npos) return {};
  size_t f = s.find_last_not_of(blancs);
  return s.substr(d, f - d + 1);
}

std::string premiers_caracteres(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t compte = 0; i < s.size() && compte < n; ++compte) {
    size_t l = sequence(s, i);
    i += l ? l : 1;
  }
  return std::string(s.substr(0, i));
}

}  // namespace qel

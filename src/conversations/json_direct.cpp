#include "conversations/json_direct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/json.h"

namespace qel::conversations::json_direct {

bool commencer(od::parser& parseur, const std::string& texte, od::document& document) {
  if (texte.capacity() < texte.size() + simdjson::SIMDJSON_PADDING) return false;
  if (parseur.allocate(texte.size(), PROFONDEUR_PARSEUR)) return false;
  return !parseur.iterate(simdjson::padded_string_view(texte.data(), texte.size(), texte.capacity())).get(document);
}

bool tout_lu(od::document& document) {
  // Past the root's end there is no place left to read.
  return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

bool cle_lue(od::field& champ, std::string_view& cle) {
  // The parser's first pass found the closing quote: the scan ends there, or at an escape.
  const char* debut = champ.key().raw();
  const char* fin = debut;
  while (*fin != '"' && *fin != '\\') ++fin;
  if (*fin == '"') {
    cle = std::string_view(debut, size_t(fin - debut));
    return true;
  }
  return !champ.unescaped_key().get(cle);
}

bool cle_egale(od::field& champ, std::string_view attendue) {
  // The text has the parser's padding after it: reading one byte past a shorter key stays inside.
  const char* debut = champ.key().raw();
  return std::memcmp(debut, attendue.data(), attendue.size()) == 0 && debut[attendue.size()] == '"';
}

bool texte_lu(od::value v, Texte& t) {
  // The token runs from its opening quote to the next one the parser marked, white space included.
  std::string_view brut = v.raw_json_token();
  if (brut.empty() || brut.front() != '"') return false;
  const size_t fin = brut.find_last_not_of(" \t\n\r");
  if (fin != std::string_view::npos && fin > 0 && brut[fin] == '"') {
    std::string_view dedans = brut.substr(1, fin - 1);
    if (dedans.find('\\') == std::string_view::npos) {
      t = {dedans, true};
      return true;
    }
  }
  t.tel_quel = false;
  return !v.get_string().get(t.texte);
}

bool valeur_verifiee(od::value v, int ouverts, bool cles_uniques) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if ((type == od::json_type::object || type == od::json_type::array) && ouverts >= PROFONDEUR_JSON_MAX) return false;
  switch (type) {
    case od::json_type::object: {
      od::object o;
      if (v.get_object().get(o)) return false;
      std::vector<std::string_view> cles;
      for (auto resultat : o) {
        od::field champ;
        std::string_view cle;
        if (std::move(resultat).get(champ) || !cle_lue(champ, cle) ||
            !valeur_verifiee(champ.value(), ouverts + 1, cles_uniques))
          return false;
        if (cles_uniques) cles.push_back(cle);
      }
      std::sort(cles.begin(), cles.end());
      return std::adjacent_find(cles.begin(), cles.end()) == cles.end();
    }
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a)) return false;
      for (auto element : a) {
        od::value e;
        if (std::move(element).get(e) || !valeur_verifiee(e, ouverts + 1, cles_uniques)) return false;
      }
      return true;
    }
    case od::json_type::string: return !v.get_string().error();
    case od::json_type::boolean: return !v.get_bool().error();
    case od::json_type::null: return v.is_null().value_unsafe();
    case od::json_type::number: return !v.get_number().error();
  }
  return false;
}

bool huit_a_echapper(const char* p) {
  constexpr uint64_t un = 0x0101010101010101u, haut = 0x8080808080808080u;
  uint64_t v;
  std::memcpy(&v, p, 8);
  auto nul = [&](uint64_t x) { return (x - un) & ~x & haut; };
  return ((v - 0x20 * un) & ~v & haut) | nul(v ^ ('"' * un)) | nul(v ^ ('\\' * un));
}

void ajouter_texte(std::string& s, std::string_view t) {
  if (!simdjson::validate_utf8(t.data(), t.size())) {
    // What is not UTF-8 becomes replacement characters, where the JSON printer puts them.
    s += nlohmann::json(std::string(t)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  s += '"';
  size_t debut = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    // Eight bytes at a time while none of them needs an escape.
    while (i + 8 <= t.size() && !huit_a_echapper(t.data() + i)) i += 8;
    if (i == t.size()) break;
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    s.append(t.substr(debut, i - debut));
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\b': s += "\\b"; break;
      case '\f': s += "\\f"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default: {
        char u[8];
        std::snprintf(u, sizeof u, "\\u%04x", c);
        s += u;
      }
    }
    debut = i + 1;
  }
  s.append(t.substr(debut));
  s += '"';
}

void ajouter_texte(std::string& s, const Texte& t) {
  if (!t.tel_quel) return ajouter_texte(s, t.texte);
  s += '"';
  s.append(t.texte);
  s += '"';
}

void ajouter_nombre(std::string& s, const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) {
    s += "null";
    return;
  }
  // The digits of nlohmann's printer, as every other number the program writes.
  std::array<char, 64> tampon;
  char* fin = nlohmann::detail::to_chars(tampon.data(), tampon.data() + tampon.size(), *v);
  s.append(tampon.data(), fin);
}

void ajouter_valeur(std::string& s, std::string_view t) { ajouter_texte(s, t); }
void ajouter_valeur(std::string& s, const std::optional<std::string_view>& t) {
  if (t)
    ajouter_texte(s, *t);
  else
    s += "null";
}
void ajouter_valeur(std::string& s, const std::optional<double>& v) { ajouter_nombre(s, v); }
void ajouter_valeur(std::string& s, const std::optional<int64_t>& n) { s += n ? std::to_string(*n) : "null"; }
void ajouter_valeur(std::string& s, bool b) { s += b ? "true" : "false"; }

}  // namespace qel::conversations::json_direct

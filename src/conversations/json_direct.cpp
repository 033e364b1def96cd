#include "conversations/json_direct.h"

#include <algorithm>
#include <array>
#include <charconv>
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

namespace {

// A number as the exact reader holds it: an integer when its text has neither fraction nor exponent, else a double.
// Anything simdjson reads otherwise (minus zero, an integer past 64 bits) is left to it.
bool nombre_imprime(std::string& s, od::value& v) {
  const bool entier = v.raw_json_token().find_first_of(".eE") == std::string_view::npos;
  od::number n;
  if (v.get_number().get(n)) return false;
  std::array<char, 24> tampon;
  std::to_chars_result fin{};
  switch (n.get_number_type()) {
    case od::number_type::signed_integer:
      if (!entier) return false;
      fin = std::to_chars(tampon.data(), tampon.data() + tampon.size(), n.get_int64());
      break;
    case od::number_type::unsigned_integer:
      if (!entier) return false;
      fin = std::to_chars(tampon.data(), tampon.data() + tampon.size(), n.get_uint64());
      break;
    case od::number_type::floating_point_number:
      if (entier || !std::isfinite(n.get_double())) return false;
      ajouter_nombre(s, n.get_double());
      return true;
  }
  s.append(tampon.data(), fin.ptr);
  return true;
}

// A member of an object being printed: its key and where its text (key and value) lies in the output.
struct MembreImprime {
  std::string_view cle;
  size_t debut = 0, fin = 0;
};

// A container being printed, its elements read one after the other.
struct CadreImprime {
  bool objet = false;
  od::object_iterator membre, fin_membres;
  od::array_iterator element, fin_elements;
  int ouverts = 0;        // the containers around its elements, itself included
  int niveau = 0;         // its own depth in the output; negative when compact
  size_t nombre = 0;      // its elements printed so far
  size_t premier = 0;     // its first member in the list of members
  bool en_cours = false;  // its last element is being printed
};

void aller_a_la_ligne(std::string& s, int niveau) {
  s += '\n';
  s.append(2 * size_t(niveau), ' ');
}

// The members of an object put in the order of their keys, as the exact reader's value holds them; false for a key
// given twice (that value keeps only one of them).
bool membres_ranges(std::string& s, std::vector<MembreImprime>& membres, size_t premier, int niveau,
                    std::string& tampon) {
  const auto debut = membres.begin() + ptrdiff_t(premier);
  bool range = true;
  for (auto it = debut + 1; it < membres.end(); ++it) {
    const int ordre = (it - 1)->cle.compare(it->cle);
    if (ordre == 0) return false;
    range = range && ordre < 0;
  }
  if (range) return true;
  const size_t zone = debut->debut;
  tampon.assign(s, zone, std::string::npos);
  std::sort(debut, membres.end(), [](const auto& a, const auto& b) { return a.cle < b.cle; });
  if (std::adjacent_find(debut, membres.end(), [](const auto& a, const auto& b) { return a.cle == b.cle; }) !=
      membres.end())
    return false;
  s.resize(zone);
  for (auto it = debut; it < membres.end(); ++it) {
    if (it != debut) {
      s += ',';
      if (niveau >= 0) aller_a_la_ligne(s, niveau + 1);
    }
    s.append(tampon, it->debut - zone, it->fin - it->debut);
  }
  return true;
}

}  // namespace

bool valeur_imprimee(std::string& s, od::value v, int ouverts, int niveau) {
  // Walked with a stack of its own: a deep value costs memory, never the thread's stack.
  thread_local std::vector<CadreImprime> pile;
  thread_local std::vector<MembreImprime> membres;
  thread_local std::string tampon;
  pile.clear();
  membres.clear();
  // A scalar printed, or a container opened onto the stack.
  auto commencer_valeur = [&](od::value& x, int autour, int niv) {
    od::json_type type;
    if (x.type().get(type)) return false;
    switch (type) {
      case od::json_type::object:
      case od::json_type::array: {
        if (autour >= PROFONDEUR_JSON_MAX) return false;
        CadreImprime c;
        c.objet = type == od::json_type::object;
        c.ouverts = autour + 1;
        c.niveau = niv;
        c.premier = membres.size();
        if (c.objet) {
          od::object o;
          if (x.get_object().get(o) || o.begin().get(c.membre) || o.end().get(c.fin_membres)) return false;
        } else {
          od::array a;
          if (x.get_array().get(a) || a.begin().get(c.element) || a.end().get(c.fin_elements)) return false;
        }
        s += c.objet ? '{' : '[';
        pile.push_back(c);
        return true;
      }
      case od::json_type::string: {
        Texte t;
        if (!texte_lu(x, t)) return false;
        ajouter_texte(s, t);
        return true;
      }
      case od::json_type::boolean: {
        bool b = false;
        if (x.get_bool().get(b)) return false;
        s += b ? "true" : "false";
        return true;
      }
      case od::json_type::null:
        if (!x.is_null().value_unsafe()) return false;
        s += "null";
        return true;
      case od::json_type::number: return nombre_imprime(s, x);
    }
    return false;
  };
  if (!commencer_valeur(v, ouverts, niveau)) return false;
  while (!pile.empty()) {
    CadreImprime& c = pile.back();
    if (c.en_cours) {
      c.en_cours = false;
      if (c.objet) {
        membres.back().fin = s.size();
        ++c.membre;
      } else {
        ++c.element;
      }
    }
    if (c.objet ? c.membre == c.fin_membres : c.element == c.fin_elements) {
      if (c.nombre > 0) {
        if (c.objet && !membres_ranges(s, membres, c.premier, c.niveau, tampon)) return false;
        if (c.niveau >= 0) aller_a_la_ligne(s, c.niveau);
      }
      s += c.objet ? '}' : ']';
      membres.resize(c.premier);
      pile.pop_back();
      continue;
    }
    if (c.nombre++) s += ',';
    const int interieur = c.niveau < 0 ? -1 : c.niveau + 1;
    if (interieur >= 0) aller_a_la_ligne(s, interieur);
    od::value x;
    if (c.objet) {
      od::field champ;
      std::string_view cle;
      if ((*c.membre).get(champ) || !cle_lue(champ, cle)) return false;
      membres.push_back({cle, s.size(), 0});
      ajouter_texte(s, cle);
      s += interieur >= 0 ? ": " : ":";
      x = champ.value();
    } else if ((*c.element).get(x)) {
      return false;
    }
    c.en_cours = true;
    // `c` is not used past here: an opened container moves the stack.
    if (!commencer_valeur(x, c.ouverts, interieur)) return false;
  }
  return true;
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

/*
 * Turns parsed JSON values into typed C++ fields, and converts 32-bit floats to and from short
 * decimal forms. `valeurs` finds a record's fields by key or by array position and returns
 * pointers into the document, which must outlive them; a `lire` overload then checks one value and
 * stores it. Each reader writes its destination only after its checks pass, so a refused value
 * leaves the destination as it was. Refusals of a single field name its key and struct, while
 * those of `valeurs` name the struct alone.
 */
#include "lib/lecture_contrat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lib/json.h"

namespace qel {

// Takes the shortest digits that give the same float back, from `std::to_chars`, then lays them
// out again by magnitude. Zero comes out as "0.0", and a non-finite value as "null", since JSON
// has no number for it.
std::string texte_f32(float f) {
  if (!std::isfinite(f)) return "null";
  char tampon[64];
  auto r = std::to_chars(tampon, tampon + sizeof tampon, f, std::chars_format::scientific);
  std::string_view s(tampon, static_cast<size_t>(r.ptr - tampon));
  std::string signe;
  if (s.front() == '-') {
    signe = "-";
    s.remove_prefix(1);
  }
  auto e = s.find('e');
  std::string chiffres;
  for (char c : s.substr(0, e))
    if (c != '.') chiffres += c;
  int exposant = 0;
  std::string_view texte_exposant = s.substr(e + 1);
  // `std::from_chars` accepts a minus sign but not a plus, so "+03" would leave the exponent at 0.
  if (texte_exposant.front() == '+') texte_exposant.remove_prefix(1);
  std::from_chars(texte_exposant.data(), texte_exposant.data() + texte_exposant.size(), exposant);
  // The value is 0.chiffres × 10^point; the layout is that of the usual shortest-float printers.
  const int n = static_cast<int>(chiffres.size());
  // Scientific form has one digit before its point, so moving the point ahead of all the digits
  // adds one to the exponent: 1.5e+03 gives digits "15" and point 4.
  const int point = exposant + 1;
  std::string sortie = signe;
  if (point >= n && point <= 13) {
    // Whole number: "15" with point 4 becomes "1500.0".
    sortie += chiffres + std::string(static_cast<size_t>(point - n), '0') + ".0";
  } else if (point > 0 && point <= 13) {
    // The point falls among the digits: "125" with point 2 becomes "12.5".
    sortie += chiffres.substr(0, static_cast<size_t>(point)) + "." + chiffres.substr(static_cast<size_t>(point));
  } else if (point > -6 && point <= 0) {
    // Small value: "1" with point -4 becomes "0.00001".
    sortie += "0." + std::string(static_cast<size_t>(-point), '0') + chiffres;
  } else if (n == 1) {
    sortie += chiffres + "e" + std::to_string(point - 1);
  } else {
    // Outside those ranges, 1.5e-07 (point -6) becomes "1.5e-7"; a lone digit, above, takes no
    // decimal point, as in "1e20".
    sortie += chiffres.substr(0, 1) + "." + chiffres.substr(1) + "e" + std::to_string(point - 1);
  }
  return sortie;
}

// Goes through the short text so that 0.1f is stored as 0.1 and not as its exact widening,
// 0.10000000149011612.
nlohmann::ordered_json valeur_f32(float f) {
  if (!std::isfinite(f)) return nullptr;
  const double d = std::strtod(texte_f32(f).c_str(), nullptr);
  // Read back as the float it came from, always (a decimal on the edge between two floats could round away).
  return static_cast<float>(d) == f ? d : static_cast<double>(f);
}

float vers_f32(double d) {
  // From here on the nearest 32-bit float is infinite (converting such a value directly is undefined).
  constexpr double limite = 3.4028235677973366e38;
  // The limit lies halfway between the largest float and the next power of two; a tie rounds to
  // infinity, hence `>=`. NaN and infinities skip this test and go through the cast.
  if (std::isfinite(d) && std::fabs(d) >= limite)
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

namespace lecture_contrat {

namespace {

std::string a_la_cle(Lieu l) { return " at key `" + std::string(l.cle) + "` of struct " + std::string(l.record); }

Erreur valeur_invalide(const nlohmann::json& v, std::string_view attendu, Lieu l) {
  return Erreur("invalid value: " + description_json(v) + ", expected " + std::string(attendu) + a_la_cle(l));
}

}  // namespace

// Result slots follow the order of `cles`. An absent field is a null pointer, whereas a field
// holding JSON null has a pointer to that null; unknown keys of an object are ignored. Arrays are
// accepted only when `tableau` is set, and it gives the fewest elements allowed.
Resultat<std::vector<const nlohmann::json*>> valeurs(const nlohmann::json& j, std::string_view record,
                                                     std::span<const std::string_view> cles,
                                                     std::optional<size_t> tableau) {
  std::vector<const nlohmann::json*> v(cles.size(), nullptr);
  if (j.is_object()) {
    for (size_t i = 0; i < cles.size(); ++i)
      if (auto it = j.find(std::string(cles[i])); it != j.end()) v[i] = &*it;
    return v;
  }
  if (tableau && j.is_array()) {
    if (j.size() < *tableau || j.size() > cles.size()) {
      // With five keys and a minimum of three the message says "3 to 5"; a minimum of zero or of
      // all the keys gives a single number.
      const std::string combien = *tableau == 0 || *tableau == cles.size()
                                      ? std::to_string(cles.size())
                                      : std::to_string(*tableau) + " to " + std::to_string(cles.size());
      return Erreur("invalid length " + std::to_string(j.size()) + ", expected struct " + std::string(record) +
                    " with " + combien + " elements");
    }
    // A shorter array fills the first slots only; the trailing ones stay null, as absent fields.
    for (size_t i = 0; i < j.size(); ++i) v[i] = &j[i];
    return v;
  }
  return Erreur("invalid type: " + description_json(j) + ", expected struct " + std::string(record));
}

// The order of `anciens` decides when several are present: the first one found wins.
const nlohmann::json* sous_un_ancien_nom(const nlohmann::json& j, std::span<const std::string_view> anciens) {
  if (!j.is_object()) return nullptr;
  for (auto nom : anciens)
    if (auto it = j.find(std::string(nom)); it != j.end()) return &*it;
  return nullptr;
}

Erreur manquante(Lieu l) {
  return Erreur("missing field `" + std::string(l.cle) + "` of struct " + std::string(l.record));
}

Erreur mauvais_type(const nlohmann::json& v, std::string_view attendu, Lieu l) {
  return Erreur("invalid type: " + description_json(v) + ", expected " + std::string(attendu) + a_la_cle(l));
}

Vide lire(const nlohmann::json& v, std::string& d, Lieu l, const LectureContrat&) {
  if (!v.is_string()) return mauvais_type(v, "a string", l);
  d = v.get<std::string>();
  return {};
}

Vide lire(const nlohmann::json& v, bool& d, Lieu l, const LectureContrat&) {
  if (!v.is_boolean()) return mauvais_type(v, "a boolean", l);
  d = v.get<bool>();
  return {};
}

Vide lire(const nlohmann::json& v, int64_t& d, Lieu l, const LectureContrat&) {
  // The unsigned case comes first because a value above the int64 maximum, such as
  // 9223372036854775808, would wrap to a negative if read as signed.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return valeur_invalide(v, "i64", l);
    d = static_cast<int64_t>(v.get<uint64_t>());
    return {};
  }
  if (!v.is_number_integer()) return mauvais_type(v, "i64", l);
  d = v.get<int64_t>();
  return {};
}

// Both -1 and 4294967296 are refused as invalid values, but 1.0 as a wrong type, since it is held
// as a floating point number.
Vide lire(const nlohmann::json& v, uint32_t& d, Lieu l, const LectureContrat&) {
  if (!v.is_number_integer()) return mauvais_type(v, "u32", l);
  if (v.is_number_unsigned() ? v.get<uint64_t>() > UINT32_MAX : v.get<int64_t>() < 0)
    return valeur_invalide(v, "u32", l);
  d = static_cast<uint32_t>(v.get<uint64_t>());
  return {};
}

Vide lire(const nlohmann::json& v, uint64_t& d, Lieu l, const LectureContrat&) {
  if (!v.is_number_integer()) return mauvais_type(v, "u64", l);
  if (!v.is_number_unsigned() && v.get<int64_t>() < 0) return valeur_invalide(v, "u64", l);
  d = v.get<uint64_t>();
  return {};
}

Vide lire(const nlohmann::json& v, double& d, Lieu l, const LectureContrat&) {
  if (!v.is_number()) return mauvais_type(v, "f64", l);
  d = v.get<double>();
  return {};
}

// A number too large for a float, such as 1e39, becomes infinite in `vers_f32`; it is refused only
// when `reels_finis` is set, and otherwise stored as infinity.
Vide lire(const nlohmann::json& v, float& d, Lieu l, const LectureContrat& o) {
  if (!v.is_number()) return mauvais_type(v, "f32", l);
  const float f = vers_f32(v.get<double>());
  if (o.reels_finis && !std::isfinite(f)) return valeur_invalide(v, "a finite f32", l);
  d = f;
  return {};
}

Vide lire(const nlohmann::json& v, nlohmann::json& d, Lieu, const LectureContrat&) {
  d = v;
  return {};
}

// The match is exact, case included.
Vide lire_mot(const nlohmann::json& v, std::string& d, std::span<const std::string_view> mots, Lieu l) {
  if (!v.is_string()) return mauvais_type(v, "a string", l);
  const auto& t = v.get_ref<const std::string&>();
  for (auto m : mots)
    if (t == m) {
      d = t;
      return {};
    }
  // Three words read "`a`, `b` or `c`": the last separator is " or ", the earlier ones commas.
  std::string attendus;
  for (size_t i = 0; i < mots.size(); ++i)
    attendus += (i == 0 ? "" : i + 1 == mots.size() ? " or " : ", ") + ("`" + std::string(mots[i]) + "`");
  return Erreur("unknown variant `" + t + "`, expected " + attendus + a_la_cle(l));
}

}  // namespace lecture_contrat
}  // namespace qel

#pragma once
// Reading a record of the page's contract from JSON. The readers are generated with the records
// (lib/contrat_types.h): they find the record's keys, then read each field by its rule; these are the rules.
// - An object, its keys in any order, unknown keys skipped; a record that says so takes an array of its values
//   in field order too, at least its required ones and at most all of them.
// - A required key must be there; a key with a default keeps it when absent; a key that may be absent, or
//   whose value may be null, is none when absent or null. Null is a wrong type for anything else.
// - Wrong types and values are refused in the page's shell wording, which names the record and the key:
//   "invalid type: integer `1`, expected a string at key `theme` of struct Reglages".
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/erreur.h"

namespace qel {

// What a reader accepts beyond the JSON types.
struct LectureContrat {
  // A 32-bit float that is not finite is refused: a value the page sends to be kept, which a file could not hold.
  bool reels_finis = false;
};

// The words of a closed set the contract declares (an enum class, its enumerators in the words' order);
// specialised for each one in lib/contrat_types.h, with `static constexpr std::array<std::string_view, N> mots`
// and, for a set whose words were renamed, `anciens`: each earlier word with the value it stands for now.
template <class E>
struct MotsContrat;

template <class E>
concept MotContrat = std::is_enum_v<E> && requires {
  MotsContrat<E>::mots;
};

// The word that stands for `v` in the contract.
template <MotContrat E>
constexpr std::string_view en_texte(E v) {
  return MotsContrat<E>::mots[static_cast<size_t>(v)];
}

template <class E>
concept AAnciensMots = MotContrat<E> && requires {
  MotsContrat<E>::anciens;
};

// The value a word stands for, an earlier word of the set included; none for a word outside the set.
template <MotContrat E>
constexpr std::optional<E> mot_depuis(std::string_view t) {
  for (size_t i = 0; i < MotsContrat<E>::mots.size(); ++i)
    if (MotsContrat<E>::mots[i] == t) return static_cast<E>(i);
  if constexpr (AAnciensMots<E>)
    for (const auto& [ancien, v] : MotsContrat<E>::anciens)
      if (ancien == t) return v;
  return std::nullopt;
}

// A text that holds one of the set's words as a file stored it: an earlier word gives the word that replaced it,
// any other text stays as it is.
template <MotContrat E>
constexpr std::string_view texte_actuel(std::string_view t) {
  if constexpr (AAnciensMots<E>)
    for (const auto& [ancien, v] : MotsContrat<E>::anciens)
      if (ancien == t) return en_texte(v);
  return t;
}

// The record T read from `j`; specialised for each record the program reads (lib/contrat_types.h).
template <class T>
Resultat<T> depuis_json(const nlohmann::json& j, const LectureContrat& o = {});

// The shortest text that reads back as the same 32-bit float ("1.0", "1.1", "1e-7"); "null" when it is not finite.
std::string texte_f32(float f);
// The number that text gives, as JSON: a float is written as it was read. Null when it is not finite.
nlohmann::ordered_json valeur_f32(float f);
// A JSON number as the nearest 32-bit float; infinite beyond the largest one.
float vers_f32(double d);

namespace lecture_contrat {

// Where a value sits: its record and its key.
struct Lieu {
  std::string_view record;
  std::string_view cle;
};

// The values of the record's keys in field order, null for a key that is absent. `tableau`: how many values an
// array of them must give at least, when the record may be one.
Resultat<std::vector<const nlohmann::json*>> valeurs(const nlohmann::json& j, std::string_view record,
                                                     std::span<const std::string_view> cles,
                                                     std::optional<size_t> tableau);

// The value of an object's key under the first of the names it had before that is there; null otherwise.
const nlohmann::json* sous_un_ancien_nom(const nlohmann::json& j, std::span<const std::string_view> anciens);

Erreur manquante(Lieu l);
Erreur mauvais_type(const nlohmann::json& v, std::string_view attendu, Lieu l);

Vide lire(const nlohmann::json& v, std::string& d, Lieu l, const LectureContrat& o);
Vide lire(const nlohmann::json& v, bool& d, Lieu l, const LectureContrat& o);
// Any integer a signed 64-bit value holds.
Vide lire(const nlohmann::json& v, int64_t& d, Lieu l, const LectureContrat& o);
Vide lire(const nlohmann::json& v, uint32_t& d, Lieu l, const LectureContrat& o);
Vide lire(const nlohmann::json& v, uint64_t& d, Lieu l, const LectureContrat& o);
Vide lire(const nlohmann::json& v, double& d, Lieu l, const LectureContrat& o);
Vide lire(const nlohmann::json& v, float& d, Lieu l, const LectureContrat& o);
Vide lire(const nlohmann::json& v, nlohmann::json& d, Lieu l, const LectureContrat& o);
// One of the words.
Vide lire_mot(const nlohmann::json& v, std::string& d, std::span<const std::string_view> mots, Lieu l);

template <MotContrat E>
Vide lire(const nlohmann::json& v, E& d, Lieu l, const LectureContrat&) {
  if (v.is_string())
    if (auto mot = mot_depuis<E>(v.get_ref<const std::string&>())) {
      d = *mot;
      return {};
    }
  // Refused in the words of a record's other readers.
  std::string mot;
  QEL_ESSAYER_VIDE(lire_mot(v, mot, MotsContrat<E>::mots, l));
  d = *mot_depuis<E>(mot);
  return {};
}

template <class T>
Vide lire(const nlohmann::json& v, std::optional<T>& d, Lieu l, const LectureContrat& o) {
  if (v.is_null()) {
    d.reset();
    return {};
  }
  return lire(v, d.emplace(), l, o);
}

template <class T>
Vide lire(const nlohmann::json& v, std::vector<T>& d, Lieu l, const LectureContrat& o) {
  if (!v.is_array()) return mauvais_type(v, "a sequence", l);
  d.clear();
  for (const auto& e : v) QEL_ESSAYER_VIDE(lire(e, d.emplace_back(), l, o));
  return {};
}

// A text field holding a set's word ("texte:Mots"): any text, an earlier word of the set read as its new one.
template <MotContrat E, class T>
Vide lire_texte_mot(const nlohmann::json& v, T& d, Lieu l, const LectureContrat& o) {
  QEL_ESSAYER_VIDE(lire(v, d, l, o));
  if constexpr (AAnciensMots<E>) {
    if constexpr (requires(const T& t) { t.has_value(); }) {
      if (d) *d = std::string(texte_actuel<E>(*d));
    } else {
      d = std::string(texte_actuel<E>(d));
    }
  }
  return {};
}

// A record inside a record: its own reader, which names it in its errors.
template <class T>
Vide lire(const nlohmann::json& v, T& d, Lieu, const LectureContrat& o) {
  QEL_ESSAYER(r, depuis_json<T>(v, o));
  d = std::move(r);
  return {};
}

}  // namespace lecture_contrat
}  // namespace qel

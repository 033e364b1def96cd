#pragma once
// JSON from outside the program (the page's calls, the driver's lines), and what readers say of a value of the
// wrong type, in the wording the page's argument errors use.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/erreur.h"

namespace qel {

// Copying, printing or comparing a value recurses once per level: anything deeper could overflow the stack.
inline constexpr int PROFONDEUR_JSON_MAX = 512;

// `valeur` is discarded when the text is not JSON (`erreur` is then the parser's English message). Levels beyond
// PROFONDEUR_JSON_MAX are never built: they are left out of `valeur` and `erreur` says so, so that the caller refuses
// the whole text but can still read its shallow parts (a call's id).
// `cles_doublees` lists each key given twice in one object, as the object keys leading to it (array levels left
// out) with that key last: the parsed value kept only one of its values, and a reader that must refuse repeated
// keys learns it here.
struct LectureJson {
  nlohmann::json valeur;
  std::optional<std::string> erreur;
  std::vector<std::vector<std::string>> cles_doublees;
};
LectureJson lire_json(std::string_view texte);

// The value of a JSON text read from outside (a file, a reply, a record), or a discarded value when the text
// is not JSON or nests deeper than PROFONDEUR_JSON_MAX: every such text goes through here or `lire_json`,
// never through the unbounded parser, so that no later copy, print or comparison can overflow the stack.
// Defined for nlohmann::json and nlohmann::ordered_json.
template <class Json = nlohmann::json>
Json valeur_json(std::string_view texte);

// JSON text as our records' readers take it: one value with only white space around it, no key twice in one
// object, no level deeper than PROFONDEUR_JSON_MAX. The failure is the parser's explanation, or names the key
// given twice.
Resultat<nlohmann::json> lire_json_strict(std::string_view texte);

// The value at a JSON pointer ("/a/b"), or none when the document has nothing there.
const nlohmann::json* valeur_au_chemin(const nlohmann::json& document, const char* chemin);

// The boolean under `cle` of an object, or `defaut` when it has none there or another type.
template <class Json>
bool booleen_ou(const Json& objet, const char* cle, bool defaut) {
  auto it = objet.find(cle);
  return it != objet.end() && it->is_boolean() ? it->template get<bool>() : defaut;
}

// "integer `42`", "string \"x\"", "null"…
std::string description_json(const nlohmann::json& v);

}  // namespace qel

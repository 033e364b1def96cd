#include "lib/json.h"

namespace qel {

LectureJson lire_json(std::string_view texte) {
  using json = nlohmann::json;
  LectureJson l;
  bool trop_profond = false;
  // The parser itself keeps its levels on the heap; the callback stops deep values from being built at all.
  json::parser_callback_t rappel = [&trop_profond](int profondeur, json::parse_event_t e, json&) {
    if ((e == json::parse_event_t::object_start || e == json::parse_event_t::array_start) &&
        profondeur >= PROFONDEUR_JSON_MAX) {
      trop_profond = true;
      return false;
    }
    return true;
  };
  try {
    l.valeur = json::parse(texte.begin(), texte.end(), rappel);
  } catch (const json::exception& e) {
    l.valeur = json(json::value_t::discarded);
    l.erreur = e.what();
    return l;
  }
  if (trop_profond) l.erreur = "le JSON est imbriqué sur plus de " + std::to_string(PROFONDEUR_JSON_MAX) + " niveaux";
  return l;
}

std::string description_json(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace qel

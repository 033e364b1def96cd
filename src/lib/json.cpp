#include "lib/json.h"

#include <set>

#include "lib/texte.h"

namespace qel {

LectureJson lire_json(std::string_view texte) {
  using json = nlohmann::json;
  LectureJson l;
  bool trop_profond = false;
  // One entry per open container, indexed by the parser's depth (a skipped container never reports its end).
  struct Niveau {
    std::set<std::string> cles;
    std::string cle;
  };
  std::vector<Niveau> niveaux;
  // The parser itself keeps its levels on the heap; the callback stops deep values from being built at all.
  json::parser_callback_t rappel = [&](int profondeur, json::parse_event_t e, json& lu) {
    if (e == json::parse_event_t::object_start || e == json::parse_event_t::array_start) {
      if (profondeur >= PROFONDEUR_JSON_MAX) {
        trop_profond = true;
        return false;
      }
      niveaux.resize(static_cast<size_t>(profondeur));
      niveaux.emplace_back();
    } else if (e == json::parse_event_t::key && !trop_profond && profondeur >= 1 &&
               static_cast<size_t>(profondeur) <= niveaux.size()) {
      auto& n = niveaux[static_cast<size_t>(profondeur) - 1];
      n.cle = lu.get<std::string>();
      if (!n.cles.insert(n.cle).second) {
        std::vector<std::string> chemin;
        for (size_t i = 0; i + 1 < static_cast<size_t>(profondeur); ++i)
          if (!niveaux[i].cles.empty()) chemin.push_back(niveaux[i].cle);
        chemin.push_back(n.cle);
        l.cles_doublees.push_back(std::move(chemin));
      }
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
    // A value the caller sent: quoted short, as every error quotes what came from outside.
    case nlohmann::json::value_t::string:
      return "string " + nlohmann::json(abreger(v.get_ref<const std::string&>())).dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace qel

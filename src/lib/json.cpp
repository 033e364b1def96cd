#include "lib/json.h"

#include "lib/texte.h"

namespace qel {

namespace {

// Builds the value from the parser's events, as nlohmann's own builder does, and on top of it counts the levels
// and notes the keys given twice. Each event costs the same whatever was read before it, so reading is linear in
// the text (nlohmann's builder with a callback rescans a whole container each time one of its children closes).
template <class Json>
class Constructeur {
 public:
  using string_t = typename Json::string_t;
  using object_t = typename Json::object_t;
  using array_t = typename Json::array_t;

  // `strict`: the first key given twice, or the first level too deep, ends the reading.
  Constructeur(Json& racine, bool strict) : racine_(racine), strict_(strict) {}

  bool null() { return valeur(Json(nullptr)); }
  bool boolean(bool v) { return valeur(Json(v)); }
  bool number_integer(typename Json::number_integer_t v) { return valeur(Json(v)); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return valeur(Json(v)); }
  bool number_float(typename Json::number_float_t v, const string_t&) { return valeur(Json(v)); }
  // The parser clears its buffer before the next token: the text can be taken rather than copied.
  bool string(string_t& v) { return valeur(Json(std::move(v))); }
  // Only binary formats produce these; the text parser never does.
  bool binary(typename Json::binary_t&) { return valeur(Json()); }

  bool start_object(std::size_t) { return ouvrir(true); }
  bool start_array(std::size_t) { return ouvrir(false); }
  bool end_object() { return fermer(); }
  bool end_array() { return fermer(); }

  bool key(string_t& cle) {
    if (sautes_ > 0) return true;
    Niveau& n = niveaux_[ouverts_ - 1];
    n.cle.assign(cle);
    auto [it, nouvelle] = n.valeur->template get_ptr<object_t*>()->emplace(std::move(cle), Json());
    // A key given twice keeps its last value, as the plain parser does.
    n.element = &it->second;
    if (!nouvelle) {
      std::vector<std::string> chemin;
      for (size_t i = 0; i + 1 < ouverts_; ++i)
        if (niveaux_[i].objet) chemin.push_back(niveaux_[i].cle);
      chemin.push_back(n.cle);
      cles_doublees.push_back(std::move(chemin));
      if (strict_) return false;
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    erreur = e.what();
    return false;
  }

  std::optional<std::string> erreur;
  bool trop_profond = false;
  std::vector<std::vector<std::string>> cles_doublees;

 private:
  struct Niveau {
    Json* valeur = nullptr;
    bool objet = false;
    std::string cle;  // the object's key being read, for the path of a repeated key
    Json* element = nullptr;
  };

  // Where the next value goes: the root, the key just read, or the end of the array.
  Json* placer(Json&& v) {
    if (ouverts_ == 0) {
      racine_ = std::move(v);
      return &racine_;
    }
    Niveau& n = niveaux_[ouverts_ - 1];
    if (n.objet) {
      *n.element = std::move(v);
      return n.element;
    }
    auto* tableau = n.valeur->template get_ptr<array_t*>();
    tableau->push_back(std::move(v));
    return &tableau->back();
  }

  bool valeur(Json&& v) {
    if (sautes_ == 0) placer(std::move(v));
    return true;
  }

  bool ouvrir(bool objet) {
    if (sautes_ > 0) {
      ++sautes_;
      return true;
    }
    if (ouverts_ >= static_cast<size_t>(PROFONDEUR_JSON_MAX)) {
      // The level is read through but never built; the key that led to it leaves its object.
      trop_profond = true;
      if (strict_) return false;
      sautes_ = 1;
      if (ouverts_ > 0 && niveaux_[ouverts_ - 1].objet) {
        Niveau& parent = niveaux_[ouverts_ - 1];
        parent.valeur->template get_ptr<object_t*>()->erase(parent.cle);
      }
      return true;
    }
    Json* v = placer(Json(objet ? Json::value_t::object : Json::value_t::array));
    // Levels are kept once opened: their key buffers are reused by every later container at that depth.
    if (niveaux_.size() == ouverts_) niveaux_.emplace_back();
    Niveau& n = niveaux_[ouverts_++];
    n.valeur = v;
    n.objet = objet;
    n.cle.clear();
    n.element = nullptr;
    return true;
  }

  bool fermer() {
    if (sautes_ > 0)
      --sautes_;
    else
      --ouverts_;
    return true;
  }

  Json& racine_;
  const bool strict_;
  std::vector<Niveau> niveaux_;
  size_t ouverts_ = 0;
  size_t sautes_ = 0;  // levels open inside one too deep, read through without building anything
};

}  // namespace

LectureJson lire_json(std::string_view texte) {
  LectureJson l;
  Constructeur<nlohmann::json> c(l.valeur, false);
  nlohmann::json::sax_parse(texte.begin(), texte.end(), &c);
  l.cles_doublees = std::move(c.cles_doublees);
  if (c.erreur) {
    l.valeur = nlohmann::json(nlohmann::json::value_t::discarded);
    l.erreur = std::move(c.erreur);
  } else if (c.trop_profond) {
    l.erreur = "le JSON est imbriqué sur plus de " + std::to_string(PROFONDEUR_JSON_MAX) + " niveaux";
  }
  return l;
}

template <class Json>
Json valeur_json(std::string_view texte) {
  Json j;
  Constructeur<Json> c(j, false);
  Json::sax_parse(texte.begin(), texte.end(), &c);
  return c.erreur || c.trop_profond ? Json(Json::value_t::discarded) : j;
}
template nlohmann::json valeur_json<nlohmann::json>(std::string_view);
template nlohmann::ordered_json valeur_json<nlohmann::ordered_json>(std::string_view);

Resultat<nlohmann::json> lire_json_strict(std::string_view texte) {
  nlohmann::json v;
  Constructeur<nlohmann::json> c(v, true);
  nlohmann::json::sax_parse(texte.begin(), texte.end(), &c);
  if (c.erreur) return Erreur(*c.erreur);
  if (c.trop_profond) return Erreur("JSON imbriqué trop profondément");
  if (!c.cles_doublees.empty()) return Erreur("clé « " + c.cles_doublees.front().back() + " » en double");
  return v;
}

const nlohmann::json* valeur_au_chemin(const nlohmann::json& document, const char* chemin) {
  nlohmann::json::json_pointer p(chemin);
  return document.contains(p) ? &document.at(p) : nullptr;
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

#pragma once
// One call of the page (or of a driver): a name with a JSON object of arguments, answered once with JSON, raw
// bytes or an error text. Whoever receives calls and whoever carries them out meet here and nowhere else.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::appel {

// A call's answer: JSON text (records in field order, generic objects with sorted keys) or raw bytes.
struct Reponse {
  std::variant<std::string, std::vector<uint8_t>> contenu;

  static Reponse nul() { return {std::string("null")}; }
  static Reponse json(const nlohmann::json& j);
  static Reponse json(const nlohmann::ordered_json& j);
  static Reponse texte_json(std::string deja_ecrit) { return {std::move(deja_ecrit)}; }
  static Reponse octets(std::vector<uint8_t> o) { return {std::move(o)}; }
};

// The answering handle: thread-safe, answers once.
class Repondeur {
 public:
  virtual ~Repondeur() = default;
  virtual void repondre(Resultat<Reponse> r) = 0;
};

struct Appel {
  std::string nom;
  // The argument object, or the raw bytes a call carried instead.
  std::variant<nlohmann::json, std::vector<uint8_t>> arguments = nlohmann::json::object();
  // Keys the call's JSON text gave twice inside its arguments (`LectureJson::cles_doublees`, from the argument's
  // name down): `arguments` kept one value of each, and a named record refuses them. The page's objects never
  // repeat a key; a driver's line can.
  std::vector<std::vector<std::string>> cles_doublees;
  std::string fenetre = "principale";
  std::shared_ptr<Repondeur> repondeur;
  // Arrival order, numbered on the main thread before any task starts (tasks may then run out of order): lets a
  // command tell which of two overlapping calls the page sent last.
  uint64_t ordre = 0;
};

}  // namespace qel::appel

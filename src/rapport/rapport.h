#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/erreur.h"

namespace qel::rapport {

// A problem report, fields in their JSON order.
struct Rapport {
  std::string source;
  bool consentement = false;
  std::string version;
  nlohmann::ordered_json systeme = nlohmann::ordered_json::object();
  std::string etape;
  std::string message;
  std::string journal;
  std::optional<std::string> contact;
  std::optional<bool> automatique;
  std::optional<uint32_t> occurrences;
};

// Compact JSON in field order; absent optional fields left out.
std::string ecrire_rapport_json(const Rapport& r);
nlohmann::ordered_json rapport_en_json(const Rapport& r);
Resultat<Rapport> lire_rapport_json(std::string_view octets);

}  // namespace qel::rapport

#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/api_locale.h"
#include "processus/enfant.h"

namespace qel {

enum class StatutPasserelle { arretee, demarrage, prete, erreur, externe };

constexpr std::string_view nom_statut(StatutPasserelle s) {
  switch (s) {
    case StatutPasserelle::arretee: return "arretee";
    case StatutPasserelle::demarrage: return "demarrage";
    case StatutPasserelle::prete: return "prete";
    case StatutPasserelle::erreur: return "erreur";
    case StatutPasserelle::externe: return "externe";
  }
  return "arretee";
}

// The gateway the application manages.
struct PasserelleGeree {
  std::unique_ptr<processus::Enfant> processus;
  std::optional<std::string> message;
  std::optional<ApiLocale> api_lancement;
  std::optional<uint32_t> pid;
  bool par_service = false;
  StatutPasserelle statut = StatutPasserelle::arretee;
};

}  // namespace qel

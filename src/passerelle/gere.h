#pragma once
// The gateway the application manages: its record, and what its starts, stops and restarts share.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/api_locale.h"
#include "lib/chemins.h"
#include "lib/runtime.h"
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

namespace qel::passerelle {

// The local gateway feature, one per process: the record behind its lock (taken only for short sections,
// never across a probe or a wait), and the serialisation of starts, stops and restarts.
class Passerelle : public Verrouille<PasserelleGeree> {
 public:
  explicit Passerelle(Chemins c) : chemins(std::move(c)) {}
  Passerelle(const Passerelle&) = delete;
  Passerelle& operator=(const Passerelle&) = delete;

  const Chemins chemins;

 private:
  friend struct Interne;
  // Held for the whole of a start, a stop or a restart: two of them never interleave.
  VerrouAsync operations_;
  // Counts the stops asked for: a start under way gives up its readiness wait when a stop is waiting for it,
  // instead of holding that stop for up to two minutes.
  std::atomic<uint64_t> arrets_demandes_{0};
};

}  // namespace qel::passerelle

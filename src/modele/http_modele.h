#pragma once
// The HTTP client of the provider checks: a new client per request, 8 s to connect, 20 s in all, the
// application's User-Agent, GET only, no redirect followed (a key header must never travel elsewhere).
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/erreur.h"

namespace qel::modele {

struct LimitesHttp {
  std::chrono::milliseconds connexion{8000};
  std::chrono::milliseconds totale{20000};
  size_t corps_max = 32u << 20;
};

struct ReponseHttp {
  uint16_t statut = 0;
  std::string corps;
};

using EnTete = std::pair<std::string, std::string>;

// Blocking. An error carries the client's description of the transport failure.
Resultat<ReponseHttp> requete_get(const std::string& url, const std::vector<EnTete>& en_tetes,
                                  const LimitesHttp& limites = {});

}  // namespace qel::modele

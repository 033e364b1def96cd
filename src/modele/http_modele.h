#pragma once
// The requests of the provider checks, through the HTTP layer: GET only, 8 s to connect, 20 s in all, the
// application's User-Agent, the environment's proxy (never for this computer), no redirect followed (a key
// header must never travel elsewhere).
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "http/http.h"
#include "lib/delais_test.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::modele {

struct DelaisModele {
  std::chrono::milliseconds connexion{8000};
  std::chrono::milliseconds totale{20000};
};
inline constexpr TableDelais<DelaisModele, 2> DELAIS_MODELE{
    "The provider checks",
    {{
        {"verification_connexion", &DelaisModele::connexion, "connect limit of a provider check's request"},
        {"verification_totale", &DelaisModele::totale, "a provider check's request in all"},
    }}};

struct LimitesHttp {
  std::chrono::milliseconds connexion = delais_du_processus(DELAIS_MODELE).connexion;
  std::chrono::milliseconds totale = delais_du_processus(DELAIS_MODELE).totale;
  size_t corps_max = 32u << 20;
};

using http::EnTete;

// The detail of a failure whose reply came but was past `corps_max`: the service answered, so it is not
// unreachable.
struct ReponseTropVolumineuse : DetailErreur {};

// The checks' client, new for each request: the limits, the application's User-Agent, the environment's proxy,
// compressed replies accepted.
http::Requete client_http_modele(const LimitesHttp& limites = {});

// A GET through `client_http_modele`. An error carries the client's description of the transport failure ("réponse trop
// volumineuse" past `corps_max`).
awaitable<Resultat<http::Reponse>> requete_get(std::string url, std::vector<EnTete> en_tetes, LimitesHttp limites = {});

}  // namespace qel::modele

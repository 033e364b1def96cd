#pragma once
// The proof that a remote gateway answers with a key, before a connection is recorded or re-established.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/delais_test.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "ssh/ssh.h"

namespace qel::distant {

// The limits of the probe's requests; tests lengthen them through QEL_DESKTOP_TEST_DELAIS, so that a probe they
// expect to be still pending is, however long a loaded machine takes to ask.
struct DelaisApi {
  std::chrono::milliseconds connexion{8'000};
  std::chrono::milliseconds totale{10'000};
};
inline constexpr TableDelais<DelaisApi, 2> DELAIS_DISTANT{
    "A remote server's probe",
    {{
        {"distant_connexion", &DelaisApi::connexion, "connect limit of each request"},
        {"distant_totale", &DelaisApi::totale, "the whole of each request"},
    }}};

// "/health" without authentication, then "/v1/capabilities" with the key and the session key: the version
// that "/health" reports (when a JSON string), or the French text of the first failure.
awaitable<Resultat<std::optional<std::string>>> verifier_api_distante(std::string url_base, std::string cle,
                                                                      std::string cle_session);

}  // namespace qel::distant

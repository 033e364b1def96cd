#pragma once
// The proof that a remote gateway answers with a key, before a connection is recorded or re-established.
#include <optional>
#include <string>
#include <string_view>

#include "lib/erreur.h"
#include "lib/runtime.h"
#include "ssh/ssh.h"

namespace qel::distant {

// "/health" without authentication, then "/v1/capabilities" with the key and the session key: the version
// that "/health" reports (when a JSON string), or the French text of the first failure.
awaitable<Resultat<std::optional<std::string>>> verifier_api_distante(std::string url_base, std::string cle,
                                                                      std::string cle_session);

// The engine's phrase for a connection failure serves the API check too.
using ssh::message_erreur_connexion;

}  // namespace qel::distant

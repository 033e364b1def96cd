#pragma once
// The proof that a remote gateway answers with a key, before a connection is recorded or re-established.
#include <optional>
#include <string>
#include <string_view>

#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::distant {

// "/health" without authentication, then "/v1/capabilities" with the key and the session key: the version
// that "/health" reports (when a JSON string), or the French text of the first failure.
awaitable<Resultat<std::optional<std::string>>> verifier_api_distante(std::string url_base, std::string cle,
                                                                      std::string cle_session);

// A French phrase for a connection failure from the client's plain (English) text; any other text unchanged.
std::string message_erreur_connexion(std::string_view texte);

}  // namespace qel::distant

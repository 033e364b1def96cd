#pragma once
// A gateway reached at a direct address with its API key. Over plain http the key travels in clear: only to
// hosts whose every address is private, VPN or loopback.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "distant/connexion.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"

namespace qel::distant {

// The IP addresses of a host name (as for port 80), or none when it does not resolve. Blocking.
using Resolveur = std::function<std::optional<std::vector<std::string>>(const std::string& hote)>;
// The system's resolver (one object for the process).
const Resolveur& resolveur_systeme();

// The typed address without white space at its ends nor trailing '/'.
std::string nettoyer_adresse(std::string_view url);
// The checks of a cleaned address: a complete address, scheme exactly http or https, no user information, and
// over http a host (as the HTTP client reads it) whose every address is private. Blocking (resolution).
Vide verifier_adresse_directe(const std::string& url, const Resolveur& resoudre);
// The cleaned key: at least 16 characters, no control character (it goes into a header).
Resultat<std::string> verifier_cle_directe(std::string_view cle);

// Checks, proves the gateway answers, records the server, stores its key, switches the live connection.
// Nothing is changed when it fails.
awaitable<Vide> connecter_direct(Connexion& connexion, passerelle::Passerelle& passerelle, std::string url,
                                 std::string cle, const Resolveur& resoudre = resolveur_systeme());

}  // namespace qel::distant

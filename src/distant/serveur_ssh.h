#pragma once
// A server reached over SSH: its address, the secrets offered to its login, the connection command and the
// reconnection from what is stored.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "distant/changement.h"
#include "distant/connexion.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"
#include "ssh/ssh.h"
#include "ssh/tunnel.h"

namespace qel::distant {

// The `params` of the connection command, a record of the page's contract; its optional texts are used trimmed,
// an empty one as absent (`connecter_ssh`).
using qel::ParamsServeur;

// "utilisateur@serveur[:port]", optionally after "ssh://", an IPv6 host between brackets.
Resultat<CibleSsh> lire_adresse_ssh(std::string_view adresse);

// The typed password, else the stored one; the stored passphrase of each default key file, the typed one for
// `clePhrase` replacing it.
awaitable<ssh::SecretsSsh> lire_secrets_ssh(const CibleSsh& cible, const ParamsServeur* p = nullptr);

// The SSH liaison as the live connection holds it.
std::unique_ptr<Liaison> liaison_depuis(ssh::LiaisonSsh l);

// Connects, pairs, opens the tunnel, checks the API, records the server and its secrets, then switches the
// live connection. Nothing is written when it fails or stops at what the user must give.
awaitable<Resultat<std::optional<ObstacleConnexion>>> connecter_ssh(Connexion& connexion,
                                                                    passerelle::Passerelle& passerelle,
                                                                    ParamsServeur p);

// The reconnection of a record in mode ssh, with the API key already read: never asks the user anything.
awaitable<Resultat<NouvelleConnexion>> reconnecter_ssh(const Reglage& r, std::string cle);

}  // namespace qel::distant

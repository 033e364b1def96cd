#pragma once
// The gateway's voice: whether it has one, and a text turned into audio bytes.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::conversations {

// `qel`: the gateway names a speech endpoint; `fournisseur`: its voice provider; `disponible`: only an explicit
// "available": false says no.
CapacitesVoix capacites_voix(const std::optional<nlohmann::json>& document);

// The compact request body, keys sorted; "speed" only for a finite speed above 0, rounded to the hundredth and
// held within 0.25-4.
std::string corps_synthese(const std::string& texte, std::optional<float> vitesse, std::string_view format);

// The audio of `texte` in "wav", or in "mp3" for a gateway known to lack what "wav" needs (remembered for the
// life of the process, by its label `source`).
awaitable<Resultat<std::string>> synthetiser_voix(const api::CibleApi& cible, const std::string& source,
                                                  const std::string& texte, std::optional<float> vitesse);

}  // namespace qel::conversations

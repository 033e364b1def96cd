#pragma once
#include <nlohmann/json.hpp>

#include "commandes/etat.h"
#include "lib/runtime.h"

namespace qel::commandes {

// The status snapshot EtatQel, keys in their declared order. Never fails.
awaitable<nlohmann::ordered_json> calculer_etat(Etat& etat);
// Computes the snapshot and pushes it as "qel://etat"; returns what it pushed.
awaitable<nlohmann::ordered_json> emettre_etat(Etat& etat);

}  // namespace qel::commandes

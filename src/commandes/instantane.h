#pragma once
#include "commandes/contrat.h"
#include "commandes/etat.h"
#include "lib/runtime.h"

namespace qel::commandes {

// The status snapshot. Never fails.
awaitable<EtatQel> calculer_etat(Etat& etat);
// Computes the snapshot and pushes it as "qel://etat"; returns what it pushed.
awaitable<EtatQel> emettre_etat(Etat& etat);

}  // namespace qel::commandes

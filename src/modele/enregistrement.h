#pragma once
#include <functional>

#include "lib/chemins.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "modele/config_modele.h"
#include "passerelle/gere.h"

namespace qel::modele {

// Writes the choice through the assistant's tool, then restarts the local gateway when it is ready
// (`avant_redemarrage` runs first, only when it does). A refused write puts back the earlier values of the settings
// already changed, so the assistant keeps a coherent configuration (a provider never stays paired with another
// provider's model).
awaitable<Vide> enregistrer_modele(const Chemins& chemins, passerelle::Passerelle& passerelle,
                                   const ConfigModele& config, const std::function<void()>& avant_redemarrage);

}  // namespace qel::modele

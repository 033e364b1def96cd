#pragma once
// The remote connection's steps that end with the status snapshot, shared by the connection commands, the
// gateway commands and the start-up task.
#include "commandes/instantane.h"
#include "distant/connexion.h"
#include "lib/contrat_types.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::commandes {

// Reconnects to the recorded server: the page sees the connection cleared, then its outcome. The final
// snapshot, or the failure's text.
awaitable<Resultat<EtatQel>> reconnecter(distant::Connexion& connexion, const Instantane& instantane);

}  // namespace qel::commandes

#pragma once
// The remote connection's steps that end with the status snapshot, shared by the connection commands, the
// gateway commands and the start-up task.
#include "commandes/contrat.h"
#include "commandes/etat.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::commandes {

// Reconnects to the recorded server: the page sees the connection cleared, then its outcome. The final
// snapshot, or the failure's text.
awaitable<Resultat<EtatQel>> reconnecter(Etat& etat);

}  // namespace qel::commandes

#pragma once
// Reaching the recorded server again from what is stored, and the way back to the local assistant.
#include <functional>

#include "distant/connexion.h"
#include "distant/direct.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::distant {

// Computes and pushes the status snapshot (the caller's: the snapshot is above this module).
using Publication = std::function<awaitable<void>()>;

// Clears the live connection and publishes it, then re-establishes it from serveur.json and the keyring; the
// outcome goes into the live connection (reachable, or the failure's text) before it is returned. The caller
// publishes the final snapshot. Never asks the user anything.
awaitable<Vide> reconnecter(Connexion& connexion, const Publication& publier,
                            const Resolveur& resoudre = resolveur_systeme());

// Drops the live connection, records the local assistant, then forgets the server's key and password. When the
// record cannot be written, nothing is deleted and the error is returned.
awaitable<Vide> utiliser_qel_local(Connexion& connexion);

}  // namespace qel::distant

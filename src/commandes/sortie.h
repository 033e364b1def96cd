#pragma once

namespace qel::commandes {

enum class EvenementApplication { pret, demande_sortie, sortie };

// The run-event callback: on the final exit event, cancels a running installation and stops the managed
// gateway (unless it is to stay active). Runs on the main-loop thread and never waits for a lock.
void sur_evenement_application(EvenementApplication e);

}  // namespace qel::commandes

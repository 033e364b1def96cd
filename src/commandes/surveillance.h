#pragma once
#include "lib/runtime.h"

namespace qel::commandes {

// Endless: every 3 s, refreshes the gateway's status and tells the page when it changed.
awaitable<void> surveiller_passerelle();
// Once at start-up with a recorded remote server: one reconnection, outcome dropped.
awaitable<void> demarrage_auto();

}  // namespace qel::commandes

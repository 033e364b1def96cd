#pragma once
#include "lib/runtime.h"

namespace qel::maj {
// The update trial: checks for an application update, installs it, records the outcome and ends the app.
awaitable<void> essai_maj();
}  // namespace qel::maj

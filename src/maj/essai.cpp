#include "maj/essai.h"

namespace qel::maj {
// Self-update is not part of this version: the trial has nothing to try.
awaitable<void> essai_maj() { co_return; }
}  // namespace qel::maj

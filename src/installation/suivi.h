#pragma once
#include <memory>

#include "lib/runtime.h"

namespace qel {

// The sender side of the running installation's one-shot cancellation; the task holds the same signal.
using Annulation = std::shared_ptr<Signal>;

inline Annulation nouvelle_annulation() { return std::make_shared<Signal>(/*definitif=*/true); }

// The running installation.
struct SuiviInstallation {
  std::optional<Annulation> annulation;
  bool en_cours = false;
};

}  // namespace qel

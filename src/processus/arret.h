#pragma once
// The one way a process (or its group) is stopped: a series of signals, each followed by a bounded wait with
// looks at a fixed pace, and the caller's last resort when the series has run out.
#include <chrono>
#include <functional>
#include <vector>

#include "lib/runtime.h"

namespace qel::processus {

struct EtapeArret {
  int signal;
  std::chrono::milliseconds attente;
};

struct PlanArret {
  std::vector<EtapeArret> etapes;
  std::chrono::milliseconds pas{100};
};

enum class IssueArret {
  fini,       // the target was gone within a step's wait
  abandonne,  // `signaler` refused before a step (the target is no longer ours: nothing may be sent to it)
  epuise,     // every step passed with the target still there: the caller decides the last resort
};

// `signaler` sends a step's signal, or answers false to stop the series; `fini` looks whether the target is
// gone. Both run on the runtime's threads and must not block.
awaitable<IssueArret> executer_plan(const PlanArret& plan, std::function<bool(int)> signaler,
                                    std::function<bool()> fini);

}  // namespace qel::processus

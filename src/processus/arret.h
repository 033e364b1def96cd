#pragma once
// The one way a process (or its group) is stopped: a series of signals, each followed by a bounded wait with
// looks at a fixed pace, then, when the plan has one, the last resort.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "lib/runtime.h"

namespace qel::processus {

class Enfant;

struct EtapeArret {
  int signal;
  std::chrono::milliseconds attente;
};

struct PlanArret {
  std::vector<EtapeArret> etapes;
  std::chrono::milliseconds pas{100};
  // Once every step has passed with the target still there: the caller's `tuer` (SIGKILL), then this long for
  // the target to go, looked at with the same pace. Unset, the series ends with the steps.
  std::optional<std::chrono::milliseconds> final{};
};

enum class IssueArret {
  fini,       // the target was gone within a step's wait (or the last resort's)
  abandonne,  // `signaler` refused before a step (the target is no longer ours: nothing may be sent to it)
  epuise,     // every step passed with the target still there (and the last resort too, when there was one)
};

// `signaler` sends a step's signal, or answers false to stop the series; `fini` looks whether the target is
// gone; `tuer` is the last resort. They run on the runtime's threads and must not block.
awaitable<IssueArret> executer_plan(const PlanArret& plan, std::function<bool(int)> signaler,
                                    std::function<bool()> fini, std::function<void()> tuer = {});

// The plan for a child started in a group of its own: each step's signal to the whole group; the last resort
// SIGKILL to the group, then to the child itself, which may have left it.
awaitable<IssueArret> arreter_groupe(Enfant& enfant, const PlanArret& plan, std::function<bool()> fini);

}  // namespace qel::processus

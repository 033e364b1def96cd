#pragma once
// For the programs' ends only: the runtime's tasks and threads stopped before the process goes.
#include <chrono>

namespace qel {

// The runtime's end, for a program about to exit once its exit handling has run: the root token is cancelled, the
// tasks started by `lancer` get up to `delai_taches` to end at their next wait, then the io_context stops and its
// threads are joined within `delai_fils`. True when they were: from then on no task resumes and no handler runs, so
// that static destructors (Asio's error categories among them) cannot be pulled from under a task. False when a
// handler still held a thread at the deadline, or when called from a thread of the runtime: the threads are then
// left running. Nothing may wait on the runtime afterwards (`attendre_sur` would never return).
bool arreter_runtime(std::chrono::steady_clock::duration delai_taches = std::chrono::seconds(1),
                     std::chrono::steady_clock::duration delai_fils = std::chrono::seconds(2));

}  // namespace qel

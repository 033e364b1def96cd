// Preloaded into a program under test (LD_PRELOAD): sends the process SIGTERM from the first library initialiser
// the loader runs, or QEL_ESSAI_SIGNAL_PRECOCE microseconds after it, from a thread of its own. A signal that
// comes while the program is still starting, as early as anything but the loader itself can send one.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

void* plus_tard(void* attente) {
  const auto us = static_cast<long>(reinterpret_cast<intptr_t>(attente));
  timespec t{us / 1'000'000, (us % 1'000'000) * 1'000};
  while (nanosleep(&t, &t) != 0) {
  }
  kill(getpid(), SIGTERM);
  return nullptr;
}

[[gnu::constructor]] void signal_precoce() {
  // Not for the processes the program starts.
  unsetenv("LD_PRELOAD");
  const char* valeur = std::getenv("QEL_ESSAI_SIGNAL_PRECOCE");
  if (!valeur) return;
  const long us = std::strtol(valeur, nullptr, 10);
  if (us <= 0) {
    kill(getpid(), SIGTERM);
    return;
  }
  pthread_t fil;
  if (pthread_create(&fil, nullptr, plus_tard, reinterpret_cast<void*>(static_cast<intptr_t>(us))) == 0)
    pthread_detach(fil);
}

}  // namespace

#include "lib/evenements.h"

#include <mutex>

namespace qel {

namespace {
std::mutex verrou;
Emetteur& emetteur() {
  static Emetteur e;
  return e;
}
}  // namespace

void definir_emetteur(Emetteur e) {
  std::lock_guard l(verrou);
  emetteur() = std::move(e);
}

void emettre(std::string_view nom, std::string charge_json) {
  // Held across the call so that two threads' events keep one order from here to the page.
  std::lock_guard l(verrou);
  if (emetteur()) emetteur()(std::string(nom), charge_json);
}

}  // namespace qel

#include "lib/evenements.h"

#include <mutex>

namespace qel {

namespace {
std::mutex verrou_emetteur;
Emetteur& emetteur() {
  static Emetteur e;
  return e;
}
}  // namespace

void definir_emetteur(Emetteur e) {
  std::lock_guard l(verrou_emetteur);
  emetteur() = std::move(e);
}

void emettre_nom_libre(std::string_view nom, std::string charge_json) {
  // Held across the call so that two threads' events keep one order from here to the page.
  std::lock_guard l(verrou_emetteur);
  if (emetteur()) emetteur()(std::string(nom), charge_json);
}

void emettre(CanalPage canal, std::string charge_json) { emettre_nom_libre(canal.nom(), std::move(charge_json)); }

}  // namespace qel

/*
 * Keeps one Etat for the whole process behind an atomic pointer: registered once, then read
 * through etat_enregistre or etat_application.
 */
#include "commandes/etat.h"

#include <atomic>

#include "lib/plantage.h"

namespace qel::commandes {

namespace {
std::atomic<Etat*> registre{nullptr};
}

bool enregistrer_etat(std::unique_ptr<Etat> etat) {
  Etat* attendu = nullptr;
  // Only the first registration succeeds; on a later one `etat` still owns its object, which is
  // destroyed with it.
  if (!registre.compare_exchange_strong(attendu, etat.get())) return false;
  etat.release();  // owned by the registry for the life of the process
  return true;
}

Etat* etat_enregistre() { return registre.load(); }

Etat& etat_application() {
  Etat* e = registre.load();
  if (!e) panique_etat_non_gere();
  return *e;
}

void panique_etat_non_gere() {
  panique(
      "state not managed for field `etat` on command: the state `qel_desktop_lib::commandes::Etat` was "
      "read before it was registered");
}

}  // namespace qel::commandes

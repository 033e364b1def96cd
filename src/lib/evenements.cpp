/*
 * Passes each event, under one lock, to the single registered emitter, and writes JSON payloads as
 * text on request.
 */
#include "lib/evenements.h"

#include <mutex>
#include <utility>

namespace qel {

namespace {
std::mutex verrou_emetteur;
Emetteur& emetteur() {
  static Emetteur e;
  return e;
}

void emettre_charge(std::string_view nom, ChargePage charge) {
  // Held across the call so that two threads' events keep one order from here to the page.
  std::lock_guard l(verrou_emetteur);
  // Without an emitter the event is dropped. An emitter must not emit or register from inside this
  // call: the mutex is not recursive.
  if (emetteur()) emetteur()(std::string(nom), std::move(charge));
}
}  // namespace

std::string texte_charge(const ChargePage& charge) {
  if (const auto* texte = std::get_if<std::string>(&charge)) return *texte;
  // Invalid UTF-8 becomes a replacement character, where the default handler would throw.
  return std::get<nlohmann::json>(charge).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void definir_emetteur(Emetteur e) {
  std::lock_guard l(verrou_emetteur);
  emetteur() = std::move(e);
}

void emettre_nom_libre(std::string_view nom, std::string charge_json) { emettre_charge(nom, std::move(charge_json)); }

void emettre(CanalPage canal, std::string charge_json) { emettre_charge(canal.nom(), std::move(charge_json)); }

void emettre(CanalPage canal, nlohmann::json charge) { emettre_charge(canal.nom(), std::move(charge)); }

}  // namespace qel

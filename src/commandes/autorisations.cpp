/*
 * Sorts a command name into application, shell or refused, and words the two error texts.
 */
#include "commandes/autorisations.h"

#include <array>

namespace qel::commandes {

Destination destination_commande(std::string_view nom) {
  static constexpr std::array<std::string_view, 4> coquille = {
      "plugin:event|listen", "plugin:event|unlisten", "plugin:window|start_dragging", "plugin:window|set_focus"};
  // A name without the prefix counts as the application's, with no check here that such a command
  // exists; `plugin:window|close` is refused.
  if (!nom.starts_with("plugin:")) return Destination::application;
  for (auto c : coquille)
    if (nom == c) return Destination::coquille;
  return Destination::refusee;
}

std::string texte_refus(std::string_view nom) { return std::string(nom) + " not allowed"; }
std::string texte_introuvable(std::string_view nom) { return "command " + std::string(nom) + " not found"; }

}  // namespace qel::commandes

#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qel::commandes {

enum class Destination { application, coquille, refusee };

// The page may call the 43 commands and, of the window shell's own, only event subscription and window
// dragging and focus; the notification, opener, updater and window-geometry components' commands are refused.
Destination destination_commande(std::string_view nom);
std::string texte_refus(std::string_view nom);       // "<nom> not allowed"
std::string texte_introuvable(std::string_view nom);  // "command <nom> not found"

}  // namespace qel::commandes

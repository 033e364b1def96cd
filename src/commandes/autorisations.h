#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commandes/dispatcher.h"

namespace qel::commandes {

enum class Destination { application, coquille, refusee };

// The page may call the 43 commands and, of the window shell's own, only event subscription and window
// dragging and focus; the notification, opener, updater and window-geometry components' commands are refused.
Destination destination_commande(std::string_view nom);
std::string texte_refus(std::string_view nom);        // "<nom> not allowed"
std::string texte_introuvable(std::string_view nom);  // "command <nom> not found"

// One call of the page, whichever front end received it: refused, answered by the shell itself once
// `action_coquille` (when given) has acted on it, or handed to the dispatcher. A call without a responder
// is still carried out but answered to no one.
void acheminer_appel(Appel appel, const std::function<void(const std::string& nom)>& action_coquille = nullptr);

}  // namespace qel::commandes

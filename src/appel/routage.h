#pragma once
// Where a call goes, whichever front end received it (the window's page or the headless driver).
#include <functional>
#include <string>
#include <string_view>

#include "appel/appel.h"

namespace qel::appel {

enum class Destination { application, coquille, refusee };

// The page may call the application's commands and, of the window shell's own, only event subscription and
// window dragging and focus; the notification, opener, updater and window-geometry components' commands are
// refused.
Destination destination_commande(std::string_view nom);
std::string texte_refus(std::string_view nom);        // "<nom> not allowed"
std::string texte_introuvable(std::string_view nom);  // "command <nom> not found"

// The application's commands, given by the program above the front ends: false for a name it does not know
// (the call is then answered as not found); otherwise it answers through the call's responder.
using Distributeur = std::function<bool(Appel)>;

// One call: refused, answered by the shell itself once `action_coquille` (when given) has acted on it, or handed
// to `distribuer`. A call without a responder is still carried out but answered to no one.
void acheminer_appel(Appel appel, const Distributeur& distribuer,
                     const std::function<void(const std::string& nom)>& action_coquille = nullptr);

}  // namespace qel::appel

#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace qel {

// Pushes one event to the page (or to the headless driver's output). Callable from any thread; events
// reach their listeners in emission order; a failure to deliver is ignored.
using Emetteur = std::function<void(const std::string& nom, const std::string& charge_json)>;
void definir_emetteur(Emetteur e);
void emettre(std::string_view nom, std::string charge_json);

}  // namespace qel

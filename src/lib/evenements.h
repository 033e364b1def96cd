#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace qel {

// A channel of the page's events. Only the generated contract makes one (`CanauxPage`, lib/contrat_page.h), so
// an event can only go out under a name the page subscribes to.
class CanalPage {
 public:
  constexpr std::string_view nom() const { return nom_; }

 private:
  friend struct CanauxPage;
  constexpr explicit CanalPage(std::string_view nom) : nom_(nom) {}
  std::string_view nom_;
};

// An event's payload: its JSON text, or the value itself when the program holds it already read (a run's events,
// as the gateway streams them), which whoever delivers it writes once, where it leaves.
using ChargePage = std::variant<std::string, nlohmann::json>;

// The payload as JSON text (a value written here).
std::string texte_charge(const ChargePage& charge);

// Pushes one event to the page (or to the headless driver's output). Callable from any thread; events
// reach their listeners in emission order; a failure to deliver is ignored. The features call the generated
// emitters (`emettre_page_…`), which give the payload's record as text, or a forwarded value as it is.
using Emetteur = std::function<void(const std::string& nom, ChargePage charge)>;
void definir_emetteur(Emetteur e);
void emettre(CanalPage canal, std::string charge_json);
void emettre(CanalPage canal, nlohmann::json charge);
// Under any name: only for the test automation, which checks the bridge's delivery with names of its own.
void emettre_nom_libre(std::string_view nom, std::string charge_json);

}  // namespace qel

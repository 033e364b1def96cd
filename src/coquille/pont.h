#pragma once
// The page's command channel and event hub. The page posts {cmd, args} to the message handler "qel" and gets
// a promise of the answer; events reach the listeners registered with window.__QEL_IPC__.listen.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "appel/appel.h"
#include "appel/routage.h"
#include "coquille/services_page.h"
#include "lib/contrat_page.h"
#include "lib/erreur.h"

namespace qel::coquille {

inline constexpr const char* NOM_CANAL = "qel";
// Raw bytes cross the channel as {"$octets": "<base64>"}; the page script turns them back into an ArrayBuffer.
inline constexpr const char* CLE_OCTETS = "$octets";
// Every message of the top frame's script carries the view's secret under this key; see installer_pont.
inline constexpr const char* CLE_JETON = "$jeton";

// What the window itself does for the shell's own commands.
struct ActionsFenetre {
  std::function<void()> commencer_deplacement;
  std::function<void()> prendre_focus;
  // Find in the page: answers through the responder once the engine has looked (coquille/recherche.h).
  std::function<void(const nlohmann::json& arguments, std::shared_ptr<appel::Repondeur>)> chercher;
  std::function<void()> finir_recherche;
};

// A call's argument object: null or undefined give an empty object, {"$octets": base64} (or an ArrayBuffer or
// typed array) its raw bytes, anything else its JSON form.
Resultat<std::variant<nlohmann::json, std::vector<uint8_t>>> arguments_depuis_js(JSCValue* args);

// A reply's JSON text with every character past ASCII written as its JSON escape, in place. The engine holds a
// text that is all ASCII one byte a character and any other two, converted from UTF-8 then copied several times
// on its way to the page's heap: a thread in French, mostly ASCII, then crosses at half the size and without the
// conversion. Left as it is when it is ASCII already, when its escapes would outweigh two bytes a character (a
// text mostly in other scripts), or when it is not valid UTF-8 (which the engine refuses as before).
void reponse_en_ascii(std::string& json);

// One call of the page, answered through its responder: the shell's own commands here, the application's
// through `distribuer`, the rest refused.
void router_appel(appel::Appel appel, const ActionsFenetre& actions, const appel::Distributeur& distribuer);

// The script installed in the top frame before any of the page's own: the event hub window.__QEL_IPC__, the
// raw-bytes encoding of the channel, the secret `jeton` added to each message, and the window-drag areas
// (coquille/script_page.js, embedded, with the channel's secret, name and keys filled in).
std::string script_page(std::string_view jeton);

// Registers the channel and the hub on the view's content manager; calls are accepted only from this view's
// main frame while it shows a page of our own scheme, and the application's go to `distribuer`.
void installer_pont(WebKitWebView* vue, WebKitUserContentManager* contenu, ActionsFenetre actions,
                    appel::Distributeur distribuer);

using EvenementPage = std::pair<std::string, std::string>;  // name, JSON payload already checked
// Name, and a payload checked or held as a value: as it waits for the main loop.
using EvenementEnAttente = std::pair<std::string, ChargePage>;

// The script that hands events to the page's hub, in this order.
std::string script_evenements(const std::vector<EvenementPage>& evenements);

// Events waiting for the main loop, and when to hand them over. Run events come in floods (thousands a second
// while an answer streams): they reach the page at most once per `INTERVALLE`, all those waiting in one
// script, so that the page keeps time between two deliveries to draw. Any other event, and a run event the rule
// says does not wait (a run's end), goes at the next turn of the loop and takes the waiting run events with it:
// the order of emission holds for all.
// Consecutive run events waiting together become one where the rule joins them (a run's text pieces): the
// page parses and hands over a few events instead of thousands in the frame where an answer arrives.
class FileEvenements {
 public:
  using Horloge = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds INTERVALLE{16};
  static constexpr std::string_view EN_RAFALE = CanauxPage::EVENEMENT.nom();

  explicit FileEvenements(RegleJointure regle = {}) : regle_(std::move(regle)) {}

  // What the caller schedules after adding an event: nothing (a delivery already will take it), a delivery at
  // the next turn of the loop, or one after `delai`.
  struct Livraison {
    enum { deja_prevue, maintenant, plus_tard } quand;
    std::chrono::milliseconds delai{0};
  };
  Livraison ajouter(EvenementEnAttente e, Horloge::time_point t);
  // Everything waiting, in emission order; a scheduled delivery that finds nothing sends nothing.
  std::vector<EvenementEnAttente> prendre(Horloge::time_point t);

 private:
  void joindre_ou_ajouter(EvenementEnAttente e, bool piece);

  const RegleJointure regle_;
  std::mutex verrou_;
  std::vector<EvenementEnAttente> attente_;
  // Whether the last waiting event may take the next ones in: joined into it as they come.
  bool ouvert_ = false;
  bool prevue_ = false;      // a delivery is scheduled…
  bool prevue_tot_ = false;  // …for the next turn of the loop
  std::optional<Horloge::time_point> derniere_;
};

// Events from any thread go to the page in emission order, paced and joined as FileEvenements says.
void installer_emetteur(WebKitWebView* vue, RegleJointure jointure);

}  // namespace qel::coquille

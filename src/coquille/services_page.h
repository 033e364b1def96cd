#pragma once
// What the program above the window shell lends the page's channel: the shell carries calls and events, the
// program knows what they mean.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "appel/routage.h"

namespace qel::coquille {

// How waiting run events join, given by the program above the shell: `lire` reads a payload that may take
// others in (or nothing), outside the queue's lock; `joindre` joins the next one into it when they belong
// together, and leaves it as it was otherwise. Without a rule nothing joins. `sans_attendre`, asked of a run event
// `lire` did not take, says it goes at the next turn of the loop as other channels' events do, not with the next
// burst (the end of a run: what a user waits for once the run's pieces have stopped).
struct RegleJointure {
  std::function<std::optional<nlohmann::json>(const std::string& charge)> lire;
  std::function<bool(nlohmann::json& joint, const nlohmann::json& suite)> joindre;
  std::function<bool(const std::string& charge)> sans_attendre;
};

// What the program above the shell gives the page: its commands, behind the routing of the page's calls, and
// the rule by which its run events join on their way.
struct ServicesPage {
  appel::Distributeur distribuer;
  RegleJointure jointure;
};

}  // namespace qel::coquille

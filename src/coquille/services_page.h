#pragma once
// What the program above the window shell lends the page's channel: the shell carries calls and events, the
// program knows what they mean.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "appel/routage.h"

namespace qel::coquille {

// How waiting run events join, given by the program above the shell, on the values the program holds read (a
// text is neither parsed nor joined again): `prend` says whether one may take the next ones in; `joindre` joins
// the next one into it when they belong together, and leaves it as it was otherwise. Without a rule nothing
// joins. `sans_attendre`, asked of a run event `prend` refused, says it goes at the next turn of the loop as other
// channels' events do, not with the next burst (the end of a run: what a user waits for once the run's pieces
// have stopped).
struct RegleJointure {
  std::function<bool(const nlohmann::json& evenement)> prend;
  std::function<bool(nlohmann::json& joint, const nlohmann::json& suite)> joindre;
  std::function<bool(const nlohmann::json& evenement)> sans_attendre;
};

// What the program above the shell gives the page: its commands, behind the routing of the page's calls, and
// the rule by which its run events join on their way.
struct ServicesPage {
  appel::Distributeur distribuer;
  RegleJointure jointure;
};

}  // namespace qel::coquille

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
// together, and leaves it as it was otherwise. Without a rule nothing joins.
struct RegleJointure {
  std::function<std::optional<nlohmann::json>(const std::string& charge)> lire;
  std::function<bool(nlohmann::json& joint, const nlohmann::json& suite)> joindre;
};

// What the program above the shell gives the page: its commands, behind the routing of the page's calls, and
// the rule by which its run events join on their way.
struct ServicesPage {
  appel::Distributeur distribuer;
  RegleJointure jointure;
};

}  // namespace qel::coquille

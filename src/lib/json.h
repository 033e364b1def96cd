#pragma once
// What JSON readers say of a value of the wrong type, in the wording the page's argument errors use.
#include <string>

#include <nlohmann/json.hpp>

namespace qel {

// "integer `42`", "string \"x\"", "null"…
std::string description_json(const nlohmann::json& v);

}  // namespace qel

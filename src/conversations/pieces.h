#pragma once
// The text pieces of a run (its `message.delta` events), as the page folds them: the fold of each only appends
// its text, so consecutive pieces of one run joined into the first one fold to the same state. Whatever carries
// them to the page in bursts joins them by this rule, on the events as the stream's reader parsed them, and the
// page parses and folds a few events instead of thousands.
#include <cstddef>

#include <nlohmann/json.hpp>

namespace qel::conversations {

// A joined text stops growing at this size, so that a burst still reaches the page in pieces of bounded size.
inline constexpr size_t TEXTE_JOINT_MAX = 256 * 1024;

// Whether the event is a text piece of a run named by a string or a number.
bool piece_de_texte(const nlohmann::json& evenement);

// Whether the event ends a run (its terminal events): carried to the page without waiting for the next burst of
// pieces.
bool fin_de_tache(const nlohmann::json& evenement);

// Appends `suite`'s text to `piece` when both are pieces of the same run (same id, of the same type) and the
// joined text stays within TEXTE_JOINT_MAX; a text that is not a string counts as empty. Otherwise false, and
// `piece` is left as it was.
bool joindre_pieces(nlohmann::json& piece, const nlohmann::json& suite);

}  // namespace qel::conversations

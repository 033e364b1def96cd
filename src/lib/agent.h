#pragma once

namespace qel {
// Identifies the program to the project site and the model providers (never used for the gateway's API).
inline constexpr const char* AGENT_UTILISATEUR = "qel-desktop/" QEL_VERSION;
}  // namespace qel

#pragma once
// The secrets this process has handled (a server's API key, an SSH password or passphrase), kept so that a
// problem report can remove them word for word wherever they appear, whatever their shape. Only in memory.
#include <string>
#include <vector>

namespace qel {

// Too short a value would be found inside ordinary words: it is not kept.
inline constexpr size_t TAILLE_MIN_SECRET_RETENU = 6;

void retenir_secret(const std::string& secret);
std::vector<std::string> secrets_retenus();

}  // namespace qel

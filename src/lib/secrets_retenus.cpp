#include "lib/secrets_retenus.h"

#include <mutex>
#include <set>

namespace qel {

namespace {

std::mutex verrou_retenus;
std::set<std::string>& retenus() {
  // Never freed: a report may be built while the process ends.
  static auto* s = new std::set<std::string>();
  return *s;
}

}  // namespace

void retenir_secret(const std::string& secret) {
  if (secret.size() < TAILLE_MIN_SECRET_RETENU) return;
  std::lock_guard l(verrou_retenus);
  retenus().insert(secret);
}

std::vector<std::string> secrets_retenus() {
  std::lock_guard l(verrou_retenus);
  return {retenus().begin(), retenus().end()};
}

}  // namespace qel

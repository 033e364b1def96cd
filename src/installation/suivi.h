#pragma once
#include <memory>
#include <optional>

#include "lib/chemins.h"
#include "lib/jeton.h"
#include "lib/runtime.h"

namespace qel::installation {

// The running installation's own stop, a child of the root: the task holds the same token.
inline Jeton nouvelle_annulation() { return jeton_racine().enfant(); }

// The running installation.
struct SuiviInstallation {
  std::optional<Jeton> annulation;
  bool en_cours = false;
};

// The installation feature, one per process: its record behind its lock, shared with the running task (which
// may outlive a caller's borrow of this object).
struct Installation {
  explicit Installation(Chemins c) : chemins(std::move(c)) {}
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const Chemins chemins;
  const std::shared_ptr<Verrouille<SuiviInstallation>> suivi = std::make_shared<Verrouille<SuiviInstallation>>();

  Verrouille<SuiviInstallation>* operator->() const { return suivi.get(); }
};

}  // namespace qel::installation

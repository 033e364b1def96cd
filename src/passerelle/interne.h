#pragma once
// Shared between the gateway's start, stop and the exit handler; not for other modules.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/runtime.h"
#include "passerelle/gere.h"
#include "processus/enfant.h"

namespace qel::passerelle {

// The private parts of the feature, for its own files only.
struct Interne {
  static VerrouAsync& operations(Passerelle& p) { return p.operations_; }
  static std::atomic<uint64_t>& arrets_demandes(Passerelle& p) { return p.arrets_demandes_; }
};

}  // namespace qel::passerelle

namespace qel::passerelle::interne {

void retirer_fichier_pid(const std::filesystem::path& dossier_app);

// The tool's arguments "gateway <action>" (built outside coroutines: g++ 12 cannot keep a braced list in
// a coroutine frame).
std::vector<std::string> arguments_gateway(const char* action);

// The stop's signal plan for our child, then passerelle.pid removed.
awaitable<void> arreter_enfant(std::unique_ptr<processus::Enfant> enfant, const std::filesystem::path& dossier_app);

// The stop, for a caller that already holds the operations lock.
awaitable<void> arreter_sans_verrou(Passerelle& p);

// The process still exists (the null signal reaches it).
bool processus_vivant(uint32_t pid);
// A plausible id that names no process any more (a stale passerelle.pid).
bool processus_disparu(uint32_t pid);

}  // namespace qel::passerelle::interne

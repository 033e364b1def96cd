#pragma once
// Shared between the gateway's start, stop and the exit handler; not for other modules.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/fichier.h"
#include "lib/jeton.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"
#include "processus/enfant.h"

namespace qel::passerelle {

// The private parts of the feature, for its own files only.
struct Interne {
  static VerrouAsync& operations(Passerelle& p) { return p.operations_; }
  // What a start asked for now watches: raised by any later stop.
  static Jeton arret_a_venir(Passerelle& p) {
    std::lock_guard l(p.m_arret_);
    return p.arret_;
  }
  // A stop is asked for: the starts under way or queued before it give up.
  static void demander_arret(Passerelle& p) {
    std::optional<Jeton> leve;
    {
      std::lock_guard l(p.m_arret_);
      leve = std::exchange(p.arret_, jeton_racine().enfant());
    }
    leve->annuler();
  }
};

}  // namespace qel::passerelle

namespace qel::passerelle::interne {

void retirer_fichier_pid(const std::filesystem::path& dossier_app);

// Locks in the data folder, shared by every copy of the application that uses it (each a `VerrouFichier` on
// the name, ".verrou" added): one start at a time among them, the users of the gateway (shared holds), and a
// stop under way (the others then take their gateway's end for that stop, not a fault).
inline constexpr const char* VERROU_DEMARRAGE = "passerelle";
inline constexpr const char* VERROU_USAGE = "passerelle-utilisateurs";
inline constexpr const char* VERROU_ARRET = "passerelle-arret";

// The lock in `mode`, looked at again every 50 ms until it is held, or none once `arret` is cancelled. A lock
// that cannot be taken at all (its file cannot be created) is not waited for: none then too, `arret` untouched,
// and the caller goes on as one copy alone would.
awaitable<std::optional<VerrouFichier>> attendre_verrou(std::filesystem::path chemin, VerrouFichier::Mode mode,
                                                        Jeton arret);

// `pid` (or none) recorded as the gateway known by its id, held by a pidfd from now on.
void noter_pid(PasserelleGeree& p, std::optional<uint32_t> pid);

// A gateway of ours that ended was stopped on purpose by another copy: a stop is under way, or passerelle.pid
// no longer names it (a stop removes it, a restart names the new one). Otherwise it ended by itself.
bool arretee_ailleurs(const std::filesystem::path& dossier_app, uint32_t pid);

// The tool's arguments "gateway <action>" (built outside coroutines: g++ 12 cannot keep a braced list in
// a coroutine frame).
std::vector<std::string> arguments_gateway(const char* action);

// The stop's signal plan for our child, then passerelle.pid removed.
awaitable<void> arreter_enfant(std::unique_ptr<processus::Enfant> enfant, const std::filesystem::path& dossier_app);

// The stop's signal plan for a gateway of ours known only by its id, then passerelle.pid removed.
awaitable<void> arreter_laissee(uint32_t pid, const std::filesystem::path& dossier_app);

// `tache` unless the stop comes first (then nothing, and `tache` is cancelled: a tool run's child is killed, a
// request dropped).
template <class T>
awaitable<std::optional<T>> sauf_arret(awaitable<T> tache, Jeton arret) {
  using namespace asio::experimental::awaitable_operators;
  if (arret.annule()) co_return std::nullopt;
  auto issue = co_await (std::move(tache) || arret.attendre());
  if (issue.index() == 0) co_return std::get<0>(std::move(issue));
  co_return std::nullopt;
}

// The stop, for a caller that already holds the operations lock.
awaitable<void> arreter_sans_verrou(Passerelle& p);

// The process still exists (the null signal reaches it).
bool processus_vivant(uint32_t pid);
// A plausible id that names no process any more (a stale passerelle.pid).
bool processus_disparu(uint32_t pid);

}  // namespace qel::passerelle::interne

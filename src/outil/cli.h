#pragma once
// Runs of the assistant's command-line tool: the children's environment and PATH, and one run to its end
// with both outputs captured and a time limit. Never through a shell: the arguments go to the tool as they are.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/chemins.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "processus/enfant.h"

namespace qel::outil {

using processus::Flux;
using processus::OptionsEnfant;
namespace fs = std::filesystem;

// Time limits of the tool's runs.
inline constexpr std::chrono::seconds DELAI_GATEWAY_STOP{60};
inline constexpr std::chrono::seconds DELAI_GATEWAY_RESTART{120};
inline constexpr std::chrono::seconds DELAI_CONFIG_SET{60};
// The login shell's PATH query: its limit and the pause between looks.
inline constexpr std::chrono::milliseconds DELAI_SHELL_CONNEXION{3000};
inline constexpr std::chrono::milliseconds PAS_SHELL_CONNEXION{30};

// A finished run: both outputs whole (UTF-8, invalid bytes replaced), and whether it exited with status 0.
struct SortieCli {
  std::string stdout;
  std::string stderr;
  bool reussi = false;
};

// The PATH children get: the login shell's entries (asked only when this process's PATH is unset or at most
// 40 bytes), then home/.local/bin and the fixed system folders, then this process's entries; computed once
// per process (concurrent first callers wait for the one computation), then copies.
std::string path_shell_connexion(const Chemins& chemins);

// The same computation without the per-process memory, every input given: for tests.
struct SourcesPath {
  std::optional<std::string> path;   // this process's PATH
  std::optional<std::string> shell;  // SHELL
  fs::path home;
  std::chrono::milliseconds delai_shell = DELAI_SHELL_CONNEXION;
  std::chrono::milliseconds pas_shell = PAS_SHELL_CONNEXION;
};
std::string calculer_path_shell(const SourcesPath& sources);
// Only the assembly (steps after the shell): `sortie_shell` is the shell's printed PATH, already checked.
std::string assembler_path(const std::optional<std::string>& sortie_shell, const fs::path& home,
                           const std::optional<std::string>& path_propre);

// A child of the assistant, not started: this process's environment with QEL_HOME, PATH (the login shell's),
// NO_COLOR=1, TERM=dumb, PYTHONIOENCODING=utf-8, PYTHONUTF8=1 and QEL_DESKTOP=1; standard input from the
// null device; killed when its handle is dropped before it was waited for. The caller sets the outputs.
OptionsEnfant environnement_enfant(const fs::path& programme, std::vector<std::string> arguments,
                                   const Chemins& chemins);

// One run of the tool to its end, with QEL_NO_UPDATE_CHECK=1 added. A non-zero exit is no error (see
// `reussi`); the errors are the start failure ("Impossible de lancer Qel (…) : …"), the time limit
// ("Qel n’a pas répondu en N s (…)." — the value of a "config set" is never named) and read or wait failures.
// Cancelled (a cancellation slot, an awaitable operator), it kills the tool at once.
awaitable<Resultat<SortieCli>> lancer_cli(fs::path programme, std::vector<std::string> arguments, Chemins chemins,
                                          std::chrono::seconds delai);

}  // namespace qel::outil

#pragma once
// One running instance per user session: the first launch owns a well-known name on the session bus; a
// later launch hands its arguments and working folder to it and ends.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace qel::coquille {

inline constexpr const char* NOM_BUS_INSTANCE = "fr.mervale.qel.SingleInstance";
inline constexpr const char* CHEMIN_BUS_INSTANCE = "/fr/mervale/qel/SingleInstance";
inline constexpr const char* INTERFACE_INSTANCE = "org.SingleInstance.DBus";

enum class IssueInstance { premiere, deja_lancee, sans_bus };

// Claims the name. `premiere`: this process now owns it and `sur_relance` runs on the main loop at each later
// launch; `deja_lancee`: the running instance was called and this process must end with status 0;
// `sans_bus`: no session bus, the program runs without the check.
IssueInstance revendiquer_instance(const std::vector<std::string>& arguments, const std::string& dossier,
                                   std::function<void()> sur_relance);

// Gives the name up and makes sure the bus has seen it, so that a process started right after owns it.
void liberer_instance();
// Takes it again (after a restart that could not start the new process).
void reprendre_instance();

// The session bus of this process, or null.
GDBusConnection* bus_session();

}  // namespace qel::coquille
